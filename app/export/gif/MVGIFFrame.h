#pragma once

#include "platform/PixelBuffer.h"

#include <cstdint>
#include <memory>

// A picture as the GIF writer works on it: R, G, B, A bytes per pixel, rows of exactly width × 4 bytes, as the
// quantizer takes them. Frames are made from composited pixel buffers and compared with each other here.
//
// Plain functions and a plain value type; any thread, one frame per thread at a time.
class MVGIFFrame
{
public:
    // Null when the memory cannot be had.
    static std::unique_ptr<MVGIFFrame> create(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    std::uint8_t* bytes() { return m_bytes.get(); }
    const std::uint8_t* bytes() const { return m_bytes.get(); }
    std::size_t byteCount() const { return std::size_t(m_width) * std::size_t(m_height) * 4; }

private:
    MVGIFFrame(int width, int height, std::unique_ptr<std::uint8_t[]> bytes)
        : m_width(width), m_height(height), m_bytes(std::move(bytes))
    {
    }
    int m_width;
    int m_height;
    std::unique_ptr<std::uint8_t[]> m_bytes;
};

namespace gif {

// The RGBA copy of a pixel buffer: 'ARGB' (A, R, G, B) and 'BGRA' (B, G, R, A) sources are reordered. Any other
// pixel format is a broken invariant (our compositor makes only those two). Null when the memory cannot be had.
std::unique_ptr<MVGIFFrame> makeRGBAFrame(const platform::PixelBuffer& source);

// Two pixels are the same when red, green and blue agree without their value-2 bit: the three low bytes of the
// little-endian RGBA word under this mask. Alpha is not compared.
inline constexpr std::uint32_t kSamePixelMask = 0xFDFDFD;

// The index of the first pixel of `b` that differs from `a` (same size), or -1 when none does.
std::int64_t firstDifference(const MVGIFFrame& a, const MVGIFFrame& b);

// A copy of `current` in which, from pixel `from` on, every pixel that is the same as in `previous` becomes
// transparent black; pixels before `from` keep their values. Null when the memory cannot be had.
std::unique_ptr<MVGIFFrame> makeDiffFrame(const MVGIFFrame& previous, const MVGIFFrame& current, std::int64_t from);

}  // namespace gif
