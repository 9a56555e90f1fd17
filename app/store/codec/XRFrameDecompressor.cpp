#include "app/store/codec/XRFrameDecompressor.h"

#include "platform/Assert.h"

XRFrameDecompressor::XRFrameDecompressor(const QVariantMap& options, std::uint32_t width, std::uint32_t height)
    : m_options(options), m_width(width), m_height(height)
{
}

XRFrameDecompressor::~XRFrameDecompressor() = default;

int XRFrameDecompressor::decompress(const std::uint8_t*, std::uint64_t, int, int, std::uint8_t*, std::size_t,
                                    platform::PixelFormat)
{
    MV_ASSERT(!"decompress:width:height:into:bytesPerRow:format: is not implemented by this decompressor");
}

platform::PixelBufferRef XRFrameDecompressor::decompress(const std::shared_ptr<platform::SampleBuffer>&)
{
    MV_ASSERT(!"decompress: is not implemented by this decompressor");
}

std::uint64_t XRFrameDecompressor::maxCompressedLengthForWidth(int, int) const
{
    return 0;
}
