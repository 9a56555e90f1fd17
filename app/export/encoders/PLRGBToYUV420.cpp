#include "app/export/encoders/PLRGBToYUV420.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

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

// The loader calls the clones' resolver before ThreadSanitizer is set up, and an instrumented resolver crashes
// the process: a ThreadSanitizer build keeps the default code only.
#if defined(__SANITIZE_THREAD__)
#define TESSARO_VECTOR_CLONES
#else
#define TESSARO_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif

TESSARO_VECTOR_CLONES void lumaRow(const std::uint8_t* __restrict pixels, int width,
                                                                std::uint8_t* __restrict y)
{
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = pixels + 4 * x;
        const std::int32_t value = (kYR * p[R] + kYG * p[G] + kYB * p[B] + (16 << kShift) + (1 << (kShift - 1))) >> kShift;
        y[x] = std::uint8_t(std::min(value, 255));
    }
}

// Each channel of one row summed over the four pixels around each pair (2j, 2j + 1), weighted 1, 3, 3, 1: eight
// times the mean. The edge pixels stand in for those past them.
TESSARO_VECTOR_CLONES void pairSums(const std::uint8_t* __restrict row, int width,
                                                                 std::int16_t* __restrict r, std::int16_t* __restrict g,
                                                                 std::int16_t* __restrict b)
{
    const int chromaWidth = width / 2;
    const auto edge = [&](int j, int left, int right) {
        const std::uint8_t* l = row + 4 * left;
        const std::uint8_t* p = row + 8 * j;
        const std::uint8_t* q = row + 4 * right;
        r[j] = std::int16_t(l[R] + 3 * p[R] + 3 * p[4 + R] + q[R]);
        g[j] = std::int16_t(l[G] + 3 * p[G] + 3 * p[4 + G] + q[G]);
        b[j] = std::int16_t(l[B] + 3 * p[B] + 3 * p[4 + B] + q[B]);
    };
    edge(0, 0, std::min(2, width - 1));
    for (int j = 1; j + 1 < chromaWidth; ++j) {
        const std::uint8_t* p = row + 8 * j;
        r[j] = std::int16_t(p[R - 4] + 3 * p[R] + 3 * p[R + 4] + p[R + 8]);
        g[j] = std::int16_t(p[G - 4] + 3 * p[G] + 3 * p[G + 4] + p[G + 8]);
        b[j] = std::int16_t(p[B - 4] + 3 * p[B] + 3 * p[B + 4] + p[B + 8]);
    }
    if (chromaWidth > 1)
        edge(chromaWidth - 1, 2 * chromaWidth - 3, width - 1);
}

// One row of chroma from the pair sums of the four rows around it, weighted 1, 3, 3, 1: 64 times the mean.
TESSARO_VECTOR_CLONES void chromaRow(const std::int16_t* const* __restrict sums,
                                                                  int chromaWidth, std::uint8_t* __restrict u,
                                                                  std::uint8_t* __restrict v)
{
    constexpr int shift = kShift + 6;
    constexpr std::int32_t offset = (128 << shift) + (1 << (shift - 1));
    const std::int16_t *r0 = sums[0], *g0 = sums[1], *b0 = sums[2], *r1 = sums[3], *g1 = sums[4], *b1 = sums[5],
                       *r2 = sums[6], *g2 = sums[7], *b2 = sums[8], *r3 = sums[9], *g3 = sums[10], *b3 = sums[11];
    for (int k = 0; k < chromaWidth; ++k) {
        const std::int32_t r = r0[k] + 3 * (r1[k] + r2[k]) + r3[k];
        const std::int32_t g = g0[k] + 3 * (g1[k] + g2[k]) + g3[k];
        const std::int32_t bl = b0[k] + 3 * (b1[k] + b2[k]) + b3[k];
        u[k] = std::uint8_t(std::clamp((kUR * r + kUG * g + kUB * bl + offset) >> shift, 0, 255));
        v[k] = std::uint8_t(std::clamp((kVR * r + kVG * g + kVB * bl + offset) >> shift, 0, 255));
    }
}

// Scratch rows of the calling thread, grown to the widest picture seen: no allocation per picture.
struct Scratch {
    std::vector<std::int16_t> sums[4];  // pair sums of red, green and blue of four rows, one after another
    int rows[4] = {-1, -1, -1, -1};     // the picture rows whose sums they hold
};

}  // namespace

void PLRGBToYUV420::convert(const std::uint8_t* pixels, std::ptrdiff_t bytesPerRow, int width, int height,
                            std::uint8_t* y, std::ptrdiff_t yStride, std::uint8_t* u, std::ptrdiff_t uStride,
                            std::uint8_t* v, std::ptrdiff_t vStride)
{
    const int chromaWidth = width / 2;
    thread_local Scratch scratch;
    for (auto& sums : scratch.sums)
        if (sums.size() < std::size_t(chromaWidth) * 3)
            sums.resize(std::size_t(chromaWidth) * 3);
    std::fill(std::begin(scratch.rows), std::end(scratch.rows), -1);
    // The sums of a picture row, from the slot that holds them or computed into the slot of a row no longer used.
    const auto sumsOf = [&](int row, int slotForNew) -> std::int16_t* {
        for (int slot = 0; slot < 4; ++slot)
            if (scratch.rows[slot] == row)
                return scratch.sums[slot].data();
        std::int16_t* sums = scratch.sums[slotForNew].data();
        pairSums(pixels + row * bytesPerRow, width, sums, sums + chromaWidth, sums + 2 * chromaWidth);
        scratch.rows[slotForNew] = row;
        return sums;
    };
    for (int row = 0; row < height; ++row)
        lumaRow(pixels + row * bytesPerRow, width, y + row * yStride);
    for (int k = 0; k < height / 2; ++k) {
        const int rows[4] = {std::max(2 * k - 1, 0), 2 * k, 2 * k + 1, std::min(2 * k + 2, height - 1)};
        const std::int16_t* channels[12];
        for (int i = 0; i < 4; ++i) {
            // Rows 2k - 1 and 2k + 2 recur for the next chroma row as 2k + 1 and 2k + 3: slot by row, modulo 4.
            const std::int16_t* sums = sumsOf(rows[i], rows[i] % 4);
            channels[3 * i] = sums;
            channels[3 * i + 1] = sums + chromaWidth;
            channels[3 * i + 2] = sums + 2 * chromaWidth;
        }
        chromaRow(channels, chromaWidth, u + k * uStride, v + k * vStride);
    }
}
