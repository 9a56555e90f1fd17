#include "app/store/codec/XRFrameCompressor.h"

#include "platform/Assert.h"

XRFrameCompressor::XRFrameCompressor(const QVariantMap& options, std::uint32_t width, std::uint32_t height,
                                     double targetFrameRate)
    : m_options(options), m_width(width), m_height(height), m_targetFrameRate(targetFrameRate)
{
}

XRFrameCompressor::~XRFrameCompressor() = default;

XRCompressedFrameRef XRFrameCompressor::compressFrame(const XRRawVideoFrame&, bool)
{
    return nullptr;
}

void XRFrameCompressor::compressFrame(const std::shared_ptr<XRRawVideoFrame>&, bool, CompletionHandler)
{
    MV_ASSERT(!"compressFrame:includeVideo:completionHandler: is not implemented by this compressor");
}

void XRFrameCompressor::completeFrames()
{
}
