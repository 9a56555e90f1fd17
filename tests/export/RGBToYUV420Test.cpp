// The encoders' 4:2:0 conversion: every luma sample and every chroma sample (from the 4 x 4 pixels around its
// 2 x 2 block, weighted 1, 3, 3, 1 each way, the edge pixels standing in for those past them) within a level of
// the exact BT.709 studio-range matrix, over flat colours, blocks of two colours and pictures whose rows are
// padded.

#include "app/export/encoders/PLRGBToYUV420.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1 - kKr - kKb;

struct Exact {
    double y, cb, cr;
};

Exact exact(double r, double g, double b)
{
    const double luma = kKr * r + kKg * g + kKb * b;
    return {16 + 219.0 / 255.0 * luma, 128 + 224.0 / 255.0 * (b - luma) / (2 * (1 - kKb)),
            128 + 224.0 / 255.0 * (r - luma) / (2 * (1 - kKr))};
}

struct PictureCase {
    const char* name;
    int width, height, paddingBytes;
    int colours;  // 0: white, black and saturated colours in blocks; else that many random colours per block
};

class RGBToYUV420 : public testing::TestWithParam<PictureCase> {};

TEST_P(RGBToYUV420, EverySampleIsWithinALevelOfTheExactMatrix)
{
    const PictureCase& c = GetParam();
    const std::ptrdiff_t bytesPerRow = std::ptrdiff_t(c.width) * 4 + c.paddingBytes;
    std::vector<std::uint8_t> pixels(std::size_t(bytesPerRow) * c.height, 0x5a);
    const std::uint32_t fixedColours[] = {0xffffff, 0x000000, 0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0x808080, 0x3366cc};
    std::mt19937 random(3);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const std::uint32_t rgb = c.colours == 0 ? fixedColours[((y / 2) * 3 + x / 2) % 8] : std::uint32_t(random());
            std::uint8_t* p = pixels.data() + y * bytesPerRow + x * 4;
            p[0] = std::uint8_t(rgb), p[1] = std::uint8_t(rgb >> 8), p[2] = std::uint8_t(rgb >> 16), p[3] = 0xff;
        }
    const int chromaWidth = c.width / 2, chromaHeight = c.height / 2;
    const int yStride = c.width + 16, cStride = chromaWidth + 8;
    std::vector<std::uint8_t> luma(std::size_t(yStride) * c.height), u(std::size_t(cStride) * chromaHeight),
        v(u.size());
    PLRGBToYUV420::convert(pixels.data(), bytesPerRow, c.width, c.height, luma.data(), yStride, u.data(), cStride,
                           v.data(), cStride);

    const auto at = [&](int x, int y, int channel) { return double(pixels[std::size_t(y * bytesPerRow + x * 4 + channel)]); };
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            ASSERT_LE(std::abs(luma[std::size_t(y * yStride + x)] - exact(at(x, y, 2), at(x, y, 1), at(x, y, 0)).y), 1.0)
                << x << ", " << y;
    for (int k = 0; k < chromaHeight; ++k)
        for (int j = 0; j < chromaWidth; ++j) {
            constexpr double kWeights[4] = {1, 3, 3, 1};
            double r = 0, g = 0, b = 0;
            for (int dy = -1; dy < 3; ++dy)
                for (int dx = -1; dx < 3; ++dx) {
                    const int x = std::clamp(2 * j + dx, 0, c.width - 1), y = std::clamp(2 * k + dy, 0, c.height - 1);
                    const double weight = kWeights[dx + 1] * kWeights[dy + 1] / 64;
                    r += at(x, y, 2) * weight;
                    g += at(x, y, 1) * weight;
                    b += at(x, y, 0) * weight;
                }
            const Exact expected = exact(r, g, b);
            ASSERT_LE(std::abs(u[std::size_t(k * cStride + j)] - expected.cb), 1.0) << j << ", " << k;
            ASSERT_LE(std::abs(v[std::size_t(k * cStride + j)] - expected.cr), 1.0) << j << ", " << k;
        }
}

INSTANTIATE_TEST_SUITE_P(Pictures, RGBToYUV420,
                         testing::Values(PictureCase{"FlatBlocks", 64, 32, 0, 0},
                                         PictureCase{"RandomColours", 96, 40, 0, 1},
                                         PictureCase{"PaddedRowsAndAnUnevenWidthInBlocks", 70, 18, 24, 1}),
                         [](const testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

}  // namespace
