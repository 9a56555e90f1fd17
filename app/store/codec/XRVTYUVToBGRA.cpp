#include "app/store/codec/XRVTYUVToBGRA.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace xrvt {

namespace {

constexpr int kShift = 16;
constexpr std::int32_t kRound = 1 << (kShift - 1);
constexpr std::int32_t kChromaZero = 128 * 16;  // the chroma zero in sixteenths of a level

// The cubic's weights, in 64ths, for a sample a quarter of a chroma sample away from the nearest one: the nearest,
// the other neighbour, and the next two out, each on the side of the one before it. libswscale's bicubic (B 0,
// C 0.6) at the same distances, rounded; they sum to 64.
constexpr std::int32_t kNearest = 56, kNeighbour = 15, kBeyondNearest = -5, kBeyondNeighbour = -2;
constexpr int kMargin = 2;  // chroma samples the filter reaches past an edge, repeating the edge sample

// Scratch rows of the calling thread, grown to the widest picture seen: no allocation per picture.
struct Scratch {
    std::vector<std::int16_t> vertical;  // one chroma row filtered vertically, in 64ths, with margins each side
    std::vector<std::int16_t> u, v;      // the chroma of every pixel of the row, in sixteenths
    std::vector<std::uint32_t> pixels;
};

// The chroma rows around output row y: chroma samples sit halfway between two luma rows, so each row lies a
// quarter of a chroma row from its nearest one. Filled as [nearest, neighbour, beyond nearest, beyond neighbour].
void chromaRowsFor(int y, int chromaRows, int rows[4])
{
    const int nearest = std::min(y / 2, chromaRows - 1);
    const int toward = y % 2 == 0 ? -1 : 1;
    rows[0] = nearest;
    rows[1] = std::clamp(nearest + toward, 0, chromaRows - 1);
    rows[2] = std::clamp(nearest - toward, 0, chromaRows - 1);
    rows[3] = std::clamp(nearest + 2 * toward, 0, chromaRows - 1);
}

__attribute__((target_clones("avx2", "default"))) void filterChroma(
    const std::uint8_t* __restrict nearest, const std::uint8_t* __restrict neighbour,
    const std::uint8_t* __restrict beyondNearest, const std::uint8_t* __restrict beyondNeighbour, int chromaWidth,
    int width, std::int16_t* __restrict vertical, std::int16_t* __restrict horizontal)
{
    for (int k = 0; k < chromaWidth; ++k)
        vertical[k + kMargin] = std::int16_t(kNearest * nearest[k] + kNeighbour * neighbour[k] +
                                             kBeyondNearest * beyondNearest[k] + kBeyondNeighbour * beyondNeighbour[k]);
    for (int m = 0; m < kMargin; ++m) {
        vertical[m] = vertical[kMargin];
        vertical[chromaWidth + kMargin + m] = vertical[chromaWidth + kMargin - 1];
    }
    // From 64ths squared to sixteenths, rounded.
    const std::int16_t* c = vertical + kMargin;
    const int pairs = width / 2;
    for (int k = 0; k < pairs; ++k) {
        const std::int32_t even = kNearest * c[k] + kNeighbour * c[k - 1] + kBeyondNearest * c[k + 1] +
                                  kBeyondNeighbour * c[k - 2];
        const std::int32_t odd = kNearest * c[k] + kNeighbour * c[k + 1] + kBeyondNearest * c[k - 1] +
                                 kBeyondNeighbour * c[k + 2];
        horizontal[2 * k] = std::int16_t((even + 128) >> 8);
        horizontal[2 * k + 1] = std::int16_t((odd + 128) >> 8);
    }
    if (width % 2 != 0) {
        const int k = pairs;
        const std::int32_t even = kNearest * c[k] + kNeighbour * c[k - 1] + kBeyondNearest * c[k + 1] +
                                  kBeyondNeighbour * c[k - 2];
        horizontal[width - 1] = std::int16_t((even + 128) >> 8);
    }
}

__attribute__((target_clones("avx2", "default"))) void convertRow(
    const std::uint8_t* __restrict luma, const std::int16_t* __restrict u, const std::int16_t* __restrict v, int width,
    YUVToBGRA::Coefficients k, std::uint32_t* __restrict pixels)
{
    for (int x = 0; x < width; ++x) {
        const std::int32_t y = (std::int32_t(luma[x]) - k.lumaOffset) * k.luma + kRound;
        const std::int32_t cb = std::int32_t(u[x]) - kChromaZero;
        const std::int32_t cr = std::int32_t(v[x]) - kChromaZero;
        const std::int32_t r = std::clamp((y + k.crToR * cr) >> kShift, 0, 255);
        const std::int32_t g = std::clamp((y - k.cbToG * cb - k.crToG * cr) >> kShift, 0, 255);
        const std::int32_t b = std::clamp((y + k.cbToB * cb) >> kShift, 0, 255);
        pixels[x] = 0xff000000u | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
    }
}

}  // namespace

YUVToBGRA::YUVToBGRA(Matrix matrix, bool fullRange)
{
    const double kr = matrix == Matrix::BT601 ? 0.299 : 0.2126;
    const double kb = matrix == Matrix::BT601 ? 0.114 : 0.0722;
    const double kg = 1.0 - kr - kb;
    const double lumaScale = fullRange ? 1.0 : 255.0 / 219.0;
    const double chromaScale = (fullRange ? 1.0 : 255.0 / 224.0) / 16.0;
    const auto fixed = [](double value) { return std::int32_t(std::lround(value * (1 << kShift))); };
    m_coefficients.luma = fixed(lumaScale);
    m_coefficients.lumaOffset = fullRange ? 0 : 16;
    m_coefficients.crToR = fixed(2.0 * (1.0 - kr) * chromaScale);
    m_coefficients.cbToB = fixed(2.0 * (1.0 - kb) * chromaScale);
    m_coefficients.cbToG = fixed(2.0 * kb * (1.0 - kb) / kg * chromaScale);
    m_coefficients.crToG = fixed(2.0 * kr * (1.0 - kr) / kg * chromaScale);
}

void YUVToBGRA::convertRows(const std::uint8_t* y, std::ptrdiff_t yStride, const std::uint8_t* u,
                            std::ptrdiff_t uStride, const std::uint8_t* v, std::ptrdiff_t vStride, int width,
                            int height, int top, int bottom, std::uint8_t* output, std::size_t outputBytesPerRow) const
{
    if (width <= 0 || height <= 0)
        return;
    top = std::max(top, 0);
    bottom = std::min(bottom, height);
    const int chromaWidth = (width + 1) / 2;
    const int chromaRows = (height + 1) / 2;
    thread_local Scratch scratch;
    if (scratch.u.size() < std::size_t(width)) {
        scratch.vertical.resize(std::size_t(width) + 2 * kMargin);
        scratch.u.resize(std::size_t(width));
        scratch.v.resize(std::size_t(width));
        scratch.pixels.resize(std::size_t(width));
    }
    for (int row = top; row < bottom; ++row) {
        int rows[4];
        chromaRowsFor(row, chromaRows, rows);
        filterChroma(u + rows[0] * uStride, u + rows[1] * uStride, u + rows[2] * uStride, u + rows[3] * uStride,
                     chromaWidth, width, scratch.vertical.data(), scratch.u.data());
        filterChroma(v + rows[0] * vStride, v + rows[1] * vStride, v + rows[2] * vStride, v + rows[3] * vStride,
                     chromaWidth, width, scratch.vertical.data(), scratch.v.data());
        convertRow(y + row * yStride, scratch.u.data(), scratch.v.data(), width, m_coefficients, scratch.pixels.data());
        std::memcpy(output + std::size_t(row) * outputBytesPerRow, scratch.pixels.data(), std::size_t(width) * 4);
    }
}

}  // namespace xrvt
