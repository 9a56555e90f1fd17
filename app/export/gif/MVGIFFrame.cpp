#include "app/export/gif/MVGIFFrame.h"

#include "platform/Assert.h"

#include <algorithm>
#include <cstring>
#include <new>

std::unique_ptr<MVGIFFrame> MVGIFFrame::create(int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[std::size_t(width) * std::size_t(height) * 4]);
    if (!bytes)
        return nullptr;
    return std::unique_ptr<MVGIFFrame>(new MVGIFFrame(width, height, std::move(bytes)));
}

namespace gif {

namespace {

inline std::uint32_t load(const std::uint8_t* pixel)
{
    std::uint32_t word;
    std::memcpy(&word, pixel, 4);
    return word;
}

}  // namespace

std::unique_ptr<MVGIFFrame> makeRGBAFrame(const platform::PixelBuffer& source)
{
    const platform::PixelFormat format = source.pixelFormat();
    MV_ASSERT(format == platform::PixelFormat::ARGB32 || format == platform::PixelFormat::BGRA32);
    auto frame = MVGIFFrame::create(source.width(), source.height());
    if (!frame)
        return nullptr;
    const int width = source.width();
    // The byte that lands in R, G, B and A of each pixel.
    const int r = format == platform::PixelFormat::ARGB32 ? 1 : 2;
    const int g = format == platform::PixelFormat::ARGB32 ? 2 : 1;
    const int b = format == platform::PixelFormat::ARGB32 ? 3 : 0;
    const int a = format == platform::PixelFormat::ARGB32 ? 0 : 3;
    for (int y = 0; y < source.height(); ++y) {
        const std::uint8_t* in = source.baseAddress() + std::size_t(y) * source.bytesPerRow();
        std::uint8_t* out = frame->bytes() + std::size_t(y) * std::size_t(width) * 4;
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = in[r];
            out[1] = in[g];
            out[2] = in[b];
            out[3] = in[a];
        }
    }
    return frame;
}

std::int64_t firstDifference(const MVGIFFrame& a, const MVGIFFrame& b)
{
    MV_ASSERT(a.width() == b.width() && a.height() == b.height());
    const std::int64_t count = std::int64_t(a.width()) * a.height();
    const std::uint8_t* pa = a.bytes();
    const std::uint8_t* pb = b.bytes();
    for (std::int64_t i = 0; i < count; ++i)
        if ((load(pa + 4 * i) ^ load(pb + 4 * i)) & kSamePixelMask)
            return i;
    return -1;
}

std::unique_ptr<MVGIFFrame> makeDiffFrame(const MVGIFFrame& previous, const MVGIFFrame& current, std::int64_t from)
{
    MV_ASSERT(previous.width() == current.width() && previous.height() == current.height());
    const int width = current.width();
    const std::size_t rowBytes = std::size_t(width) * 4;
    const auto differs = [](const std::uint8_t* a, const std::uint8_t* b) {
        return ((load(a) ^ load(b)) & kSamePixelMask) != 0;
    };
    // The rows from the first difference to the last, and the columns any of them changes.
    const int top = int(std::max<std::int64_t>(from, 0) / width);
    int bottom = top, left = width, right = -1;
    for (int y = top; y < current.height(); ++y) {
        const std::uint8_t* a = previous.bytes() + std::size_t(y) * rowBytes;
        const std::uint8_t* b = current.bytes() + std::size_t(y) * rowBytes;
        if (std::memcmp(a, b, rowBytes) == 0)
            continue;
        int x0 = 0;
        while (x0 < width && !differs(a + 4 * x0, b + 4 * x0))
            ++x0;
        if (x0 == width)
            continue;
        int x1 = width - 1;
        while (!differs(a + 4 * x1, b + 4 * x1))
            --x1;
        left = std::min(left, x0);
        right = std::max(right, x1);
        bottom = y;
    }
    if (right < 0) {
        // Nothing differs beyond the masked bits: one transparent pixel keeps the frame's place and delay.
        left = right = std::min(int(std::max<std::int64_t>(from, 0) % width), width - 1);
    }
    auto diff = MVGIFFrame::create(right - left + 1, bottom - top + 1);
    if (!diff)
        return nullptr;
    diff->setOrigin(left, top);
    const std::size_t cropBytes = std::size_t(diff->width()) * 4;
    for (int y = 0; y < diff->height(); ++y) {
        const std::uint8_t* a = previous.bytes() + std::size_t(top + y) * rowBytes + std::size_t(left) * 4;
        const std::uint8_t* b = current.bytes() + std::size_t(top + y) * rowBytes + std::size_t(left) * 4;
        std::uint8_t* out = diff->bytes() + std::size_t(y) * cropBytes;
        std::memcpy(out, b, cropBytes);
        for (int x = 0; x < diff->width(); ++x)
            if (!differs(a + 4 * x, b + 4 * x))
                std::memset(out + 4 * x, 0, 4);
    }
    return diff;
}

}  // namespace gif
