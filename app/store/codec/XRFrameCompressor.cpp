#include "app/store/codec/XRFrameCompressor.h"

XRFrameCompressor::XRFrameCompressor(const QVariantMap& options, std::uint32_t width, std::uint32_t height,
                                     double targetFrameRate)
    : m_options(options), m_width(width), m_height(height), m_targetFrameRate(targetFrameRate)
{
}

XRFrameCompressor::~XRFrameCompressor() = default;

void XRFrameCompressor::completeFrames()
{
}

void XRFrameCompressor::setFailureHandler(FailureHandler)
{
}
