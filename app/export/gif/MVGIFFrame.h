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
    // Where the picture's top left pixel lies in the animation: 0, 0 for a whole frame, the changed rectangle's
    // corner for a difference image.
    int left() const { return m_left; }
    int top() const { return m_top; }
    void setOrigin(int left, int top) { m_left = left, m_top = top; }

private:
    MVGIFFrame(int width, int height, std::unique_ptr<std::uint8_t[]> bytes)
        : m_width(width), m_height(height), m_bytes(std::move(bytes))
    {
    }
    int m_width;
    int m_height;
    int m_left = 0;
    int m_top = 0;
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

// The difference image of `current` over `previous`: the smallest rectangle holding every pixel that differs
// (`from`, the first of them, gives its top row), placed at its origin, in which every pixel that is the same as in
// `previous` is transparent black. A viewer that lays it over the previous picture shows `current`, and the
// unchanged area costs one colour and almost no bytes. Null when the memory cannot be had.
std::unique_ptr<MVGIFFrame> makeDiffFrame(const MVGIFFrame& previous, const MVGIFFrame& current, std::int64_t from);

}  // namespace gif
