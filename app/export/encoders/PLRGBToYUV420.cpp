#include "app/export/encoders/PLRGBToYUV420.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1.0 - kKr - kKb;
constexpr int kShift = 16;

constexpr std::int32_t fixed(double value)
{
    return std::int32_t(value * (1 << kShift) + (value < 0 ? -0.5 : 0.5));
}

// Luma: 16 + 219/255 of the weighted sum. Chroma: 128 + 224/255 of the scaled colour differences.
constexpr std::int32_t kYR = fixed(219.0 / 255.0 * kKr), kYG = fixed(219.0 / 255.0 * kKg), kYB = fixed(219.0 / 255.0 * kKb);
constexpr double kChroma = 224.0 / 255.0;
constexpr std::int32_t kUR = fixed(-kChroma * kKr / (2 * (1 - kKb))), kUG = fixed(-kChroma * kKg / (2 * (1 - kKb))),
                       kUB = fixed(kChroma * 0.5);
constexpr std::int32_t kVR = fixed(kChroma * 0.5), kVG = fixed(-kChroma * kKg / (2 * (1 - kKr))),
                       kVB = fixed(-kChroma * kKb / (2 * (1 - kKr)));

constexpr int R = 2, G = 1, B = 0;  // BGRA bytes

__attribute__((target_clones("avx2", "default"))) void lumaRow(const std::uint8_t* __restrict pixels, int width,
                                                                std::uint8_t* __restrict y)
{
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = pixels + 4 * x;
        const std::int32_t value = (kYR * p[R] + kYG * p[G] + kYB * p[B] + (16 << kShift) + (1 << (kShift - 1))) >> kShift;
        y[x] = std::uint8_t(std::min(value, 255));
    }
}

// One row of chroma from two rows of pixels: sums of four, so two more bits of fraction.
__attribute__((target_clones("avx2", "default"))) void chromaRow(const std::uint8_t* __restrict top,
                                                                  const std::uint8_t* __restrict bottom,
                                                                  int chromaWidth, std::uint8_t* __restrict u,
                                                                  std::uint8_t* __restrict v)
{
    constexpr int shift = kShift + 2;
    constexpr std::int32_t offset = (128 << shift) + (1 << (shift - 1));
    for (int k = 0; k < chromaWidth; ++k) {
        const std::uint8_t* a = top + 8 * k;
        const std::uint8_t* b = bottom + 8 * k;
        const std::int32_t r = a[R] + a[R + 4] + b[R] + b[R + 4];
        const std::int32_t g = a[G] + a[G + 4] + b[G] + b[G + 4];
        const std::int32_t bl = a[B] + a[B + 4] + b[B] + b[B + 4];
        u[k] = std::uint8_t(std::clamp((kUR * r + kUG * g + kUB * bl + offset) >> shift, 0, 255));
        v[k] = std::uint8_t(std::clamp((kVR * r + kVG * g + kVB * bl + offset) >> shift, 0, 255));
    }
}

}  // namespace

void PLRGBToYUV420::convert(const std::uint8_t* pixels, std::ptrdiff_t bytesPerRow, int width, int height,
                            std::uint8_t* y, std::ptrdiff_t yStride, std::uint8_t* u, std::ptrdiff_t uStride,
                            std::uint8_t* v, std::ptrdiff_t vStride)
{
    for (int row = 0; row + 1 < height; row += 2) {
        const std::uint8_t* top = pixels + row * bytesPerRow;
        const std::uint8_t* bottom = top + bytesPerRow;
        lumaRow(top, width, y + row * yStride);
        lumaRow(bottom, width, y + (row + 1) * yStride);
        chromaRow(top, bottom, width / 2, u + (row / 2) * uStride, v + (row / 2) * vStride);
    }
}
