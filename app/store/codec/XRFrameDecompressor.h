#pragma once

#include "platform/PixelBuffer.h"
#include "platform/SampleBuffer.h"

#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <memory>

// A decoder of recorded frame data: the JPEG rectangles of version-3 video files (XRTJDecompressor) or the
// compressed samples of version-4 files. Each subclass implements the one form its files need; reaching the
// other is a broken invariant.
class XRFrameDecompressor
{
public:
    virtual ~XRFrameDecompressor();
    XRFrameDecompressor(const XRFrameDecompressor&) = delete;
    XRFrameDecompressor& operator=(const XRFrameDecompressor&) = delete;

    // Decodes one rectangle as stored in a record (a u32 length followed by the coded bytes, `dataLength` bytes
    // in all) of `width` × `height` pixels into `into`, whose rows are `bytesPerRow` apart. Returns 0.
    virtual int decompress(const std::uint8_t* data, std::uint64_t dataLength, int width, int height,
                           std::uint8_t* into, std::size_t bytesPerRow, platform::PixelFormat format);
    // Decodes one compressed sample into a new pixel buffer; null on failure.
    virtual platform::PixelBufferRef decompress(const std::shared_ptr<platform::SampleBuffer>& sample);
    // The largest coded size of a rectangle of that size; 0 when the decoder sets no bound.
    virtual std::uint64_t maxCompressedLengthForWidth(int width, int height) const;

    const QVariantMap& options() const { return m_options; }
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }

protected:
    // initWithOptions:width:height:
    XRFrameDecompressor(const QVariantMap& options, std::uint32_t width, std::uint32_t height);

private:
    QVariantMap m_options;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
};
