// The decoded pictures' own colour conversion: flat colours within a level of the exact matrix (limited and full
// range, both matrices, colours past the gamut clamped), and a chroma change that reaches only the rows and columns
// the filter spans, nearest the most, so that any run of rows converts to the bytes of the whole picture.

#include "app/store/codec/XRVTYUVToBGRA.h"
#include "TestCaseNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

using xrvt::YUVToBGRA;

namespace {

struct Planes {
    int width, height;
    std::vector<std::uint8_t> y, u, v;
    Planes(int w, int h, std::uint8_t luma, std::uint8_t cb, std::uint8_t cr)
        : width(w), height(h), y(std::size_t(w) * h, luma), u(std::size_t(w / 2) * (h / 2), cb), v(u.size(), cr)
    {
    }
    std::uint8_t& cb(int x, int c) { return u[std::size_t(c) * (width / 2) + x]; }
};

std::vector<std::uint8_t> convert(const YUVToBGRA& converter, const Planes& p, int top, int bottom,
                                  std::vector<std::uint8_t> into = {})
{
    if (into.empty())
        into.assign(std::size_t(p.width) * 4 * p.height, 0);
    converter.convertRows(p.y.data(), p.width, p.u.data(), p.width / 2, p.v.data(), p.width / 2, p.width, p.height,
                          top, bottom, into.data(), std::size_t(p.width) * 4);
    return into;
}

struct ColourCase {
    const char* name;
    YUVToBGRA::Matrix matrix;
    bool fullRange;
    int y, cb, cr;
};

class XRVTYUVToBGRAColours : public testing::TestWithParam<ColourCase> {};

TEST_P(XRVTYUVToBGRAColours, AreWithinALevelOfTheExactMatrix)
{
    const ColourCase& c = GetParam();
    const double kr = c.matrix == YUVToBGRA::Matrix::BT601 ? 0.299 : 0.2126;
    const double kb = c.matrix == YUVToBGRA::Matrix::BT601 ? 0.114 : 0.0722;
    const double kg = 1 - kr - kb;
    const double luma = c.fullRange ? c.y : (c.y - 16) * 255.0 / 219.0;
    const double chroma = c.fullRange ? 1.0 : 255.0 / 224.0;
    const double cb = (c.cb - 128) * chroma, cr = (c.cr - 128) * chroma;
    const double exact[3] = {luma + 2 * (1 - kb) * cb,  // blue, green, red: the bytes' order
                             luma - 2 * kb * (1 - kb) / kg * cb - 2 * kr * (1 - kr) / kg * cr,
                             luma + 2 * (1 - kr) * cr};

    const Planes planes(16, 8, std::uint8_t(c.y), std::uint8_t(c.cb), std::uint8_t(c.cr));
    const std::vector<std::uint8_t> bgra = convert(YUVToBGRA(c.matrix, c.fullRange), planes, 0, planes.height);
    for (std::size_t pixel = 0; pixel < bgra.size(); pixel += 4) {
        for (int channel = 0; channel < 3; ++channel)
            ASSERT_LE(std::abs(bgra[pixel + channel] - std::clamp(std::lround(exact[channel]), 0L, 255L)), 1)
                << "channel " << channel << " of pixel " << pixel / 4;
        ASSERT_EQ(bgra[pixel + 3], 255);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flat, XRVTYUVToBGRAColours,
    testing::Values(ColourCase{"709 black", YUVToBGRA::Matrix::BT709, false, 16, 128, 128},
                    ColourCase{"709 white", YUVToBGRA::Matrix::BT709, false, 235, 128, 128},
                    ColourCase{"709 grey", YUVToBGRA::Matrix::BT709, false, 126, 128, 128},
                    ColourCase{"709 red", YUVToBGRA::Matrix::BT709, false, 63, 102, 240},
                    ColourCase{"709 green", YUVToBGRA::Matrix::BT709, false, 173, 42, 26},
                    ColourCase{"709 blue", YUVToBGRA::Matrix::BT709, false, 32, 240, 118},
                    ColourCase{"709 a muted teal", YUVToBGRA::Matrix::BT709, false, 120, 140, 100},
                    ColourCase{"709 past the gamut", YUVToBGRA::Matrix::BT709, false, 235, 16, 240},
                    ColourCase{"709 below black", YUVToBGRA::Matrix::BT709, false, 4, 128, 128},
                    ColourCase{"601 red", YUVToBGRA::Matrix::BT601, false, 81, 90, 240},
                    ColourCase{"601 blue", YUVToBGRA::Matrix::BT601, false, 41, 240, 110},
                    ColourCase{"709 full range white", YUVToBGRA::Matrix::BT709, true, 255, 128, 128},
                    ColourCase{"709 full range orange", YUVToBGRA::Matrix::BT709, true, 150, 60, 200},
                    ColourCase{"601 full range purple", YUVToBGRA::Matrix::BT601, true, 80, 190, 170}),
    storetest::caseName<ColourCase>);

// The largest change of any channel between two pictures, in the pixel at (x, y).
int changeAt(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int width, int x, int y)
{
    int change = 0;
    for (int channel = 0; channel < 4; ++channel) {
        const std::size_t at = (std::size_t(y) * width + x) * 4 + channel;
        change = std::max(change, std::abs(int(a[at]) - int(b[at])));
    }
    return change;
}

TEST(XRVTYUVToBGRA, AChromaSampleReachesTwoSamplesEachWayAndRowsConvertAsInTheWholePicture)
{
    constexpr int kWidth = 48, kHeight = 40;
    Planes planes(kWidth, kHeight, 120, 128, 128);
    std::mt19937 random(7);
    for (auto* plane : {&planes.y, &planes.u, &planes.v})
        for (std::uint8_t& value : *plane)
            value = std::uint8_t(40 + random() % 170);
    const YUVToBGRA converter(YUVToBGRA::Matrix::BT709, false);
    const std::vector<std::uint8_t> before = convert(converter, planes, 0, kHeight);

    // Any run of rows, converted alone into a picture of zeros, holds those rows of the whole and nothing else.
    for (const auto& [top, bottom] : std::initializer_list<std::pair<int, int>>{{0, 1}, {0, 7}, {13, 14}, {9, 31}, {38, 40}}) {
        const std::vector<std::uint8_t> rows = convert(converter, planes, top, bottom);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (y >= top && y < bottom)
                    ASSERT_EQ(changeAt(rows, before, kWidth, x, y), 0) << x << ", " << y;
                else
                    ASSERT_EQ(changeAt(rows, std::vector<std::uint8_t>(rows.size(), 0), kWidth, x, y), 0);
    }

    // One chroma sample, in the middle and at the corners: pixels within the filter's reach change, the nearest
    // (the sample's own 2 x 2 block) the most, and nothing past it.
    for (const auto& [sx, sy] : std::initializer_list<std::pair<int, int>>{{11, 9}, {0, 0}, {kWidth / 2 - 1, kHeight / 2 - 1}}) {
        SCOPED_TRACE(testing::Message() << "chroma sample " << sx << ", " << sy);
        Planes changed = planes;
        changed.cb(sx, sy) = changed.cb(sx, sy) > 128 ? 16 : 240;
        const std::vector<std::uint8_t> after = convert(converter, changed, 0, kHeight);
        int nearestLeast = 255, nearestMost = 0;
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
                const int change = changeAt(before, after, kWidth, 2 * sx + dx, 2 * sy + dy);
                nearestLeast = std::min(nearestLeast, change);
                nearestMost = std::max(nearestMost, change);
            }
        EXPECT_GT(nearestLeast, 20);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int change = changeAt(before, after, kWidth, x, y);
                const bool inReach = x >= 2 * sx - 3 && x <= 2 * sx + 4 && y >= 2 * sy - 3 && y <= 2 * sy + 4;
                if (!inReach)
                    ASSERT_EQ(change, 0) << x << ", " << y;
                else
                    ASSERT_LE(change, nearestMost) << x << ", " << y;
            }
    }
}

}  // namespace
