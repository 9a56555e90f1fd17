#include "CompositingTestSupport.h"

#include "app/compositing/visualizers/XRCanvas.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// The blur as first written, one byte at a time with the edges clamped: the visualizers' sheets and the goldens
// were drawn with it, so the faster passes must give the same bytes.
void referenceBlur(QImage& image, double radius)
{
    const double sigma = radius / 2.0;
    const int r = std::max(1, int(std::lround(std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0) / 2.0)));
    const int w = image.width();
    const int h = image.height();
    std::vector<std::uint8_t> scratch(std::size_t(w) * std::size_t(h) * 4);
    const auto pass = [r](const std::uint8_t* in, std::uint8_t* out, int w, int h, std::size_t inStride,
                          std::size_t outStride, bool vertical) {
        const int length = vertical ? h : w;
        const int lines = vertical ? w : h;
        for (int line = 0; line < lines; ++line)
            for (int i = 0; i < length; ++i)
                for (int c = 0; c < 4; ++c) {
                    int sum = 0;
                    for (int k = i - r; k <= i + r; ++k) {
                        const int at = std::clamp(k, 0, length - 1);
                        sum += vertical ? in[std::size_t(at) * inStride + std::size_t(line) * 4 + std::size_t(c)]
                                        : in[std::size_t(line) * inStride + std::size_t(at) * 4 + std::size_t(c)];
                    }
                    std::uint8_t* dst = vertical ? out + std::size_t(i) * outStride + std::size_t(line) * 4
                                                 : out + std::size_t(line) * outStride + std::size_t(i) * 4;
                    dst[c] = std::uint8_t(sum / (2 * r + 1));
                }
    };
    for (int i = 0; i < 3; ++i) {
        pass(image.constBits(), scratch.data(), w, h, std::size_t(image.bytesPerLine()), std::size_t(w) * 4, false);
        pass(scratch.data(), image.bits(), w, h, std::size_t(w) * 4, std::size_t(image.bytesPerLine()), true);
    }
}

struct BlurCase {
    int width;
    int height;
    double radius;
};

class CanvasBlur : public testing::TestWithParam<BlurCase>
{
};

}  // namespace

// Random premultiplied pixels, including images narrower or shorter than the box, the sizes the sheets use, and
// boxes at and past the widest that divides by multiplying.
TEST_P(CanvasBlur, GivesTheBytesOfTheBoxPassesItApproximatesAGaussianWith)
{
    compositingtest::setUpEnvironment();
    const BlurCase c = GetParam();
    QImage image(c.width, c.height, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 random(std::uint32_t(c.width * 7919 + c.height));
    for (int y = 0; y < c.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < c.width; ++x) {
            const int a = int(random() % 256);
            row[x] = qRgba(int(random() % std::uint32_t(a + 1)), int(random() % std::uint32_t(a + 1)),
                           int(random() % std::uint32_t(a + 1)), a);
        }
    }
    QImage expected = image.copy();
    referenceBlur(expected, c.radius);
    XRBlurImage(image, c.radius);
    ASSERT_EQ(image.size(), expected.size());
    for (int y = 0; y < c.height; ++y)
        ASSERT_EQ(std::memcmp(image.constScanLine(y), expected.constScanLine(y), std::size_t(c.width) * 4), 0)
            << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(Sizes, CanvasBlur,
                         testing::Values(BlurCase{1, 1, 4.0}, BlurCase{3, 40, 12.0}, BlurCase{40, 2, 12.0},
                                         BlurCase{116, 116, 2.0}, BlurCase{116, 116, 10.0}, BlurCase{57, 31, 30.0},
                                         BlurCase{232, 232, 20.0}, BlurCase{300, 20, 254.0},
                                         BlurCase{20, 300, 520.0}));
