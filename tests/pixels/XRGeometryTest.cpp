#include "app/pixels/XRGeometry.h"
#include "app/pixels/XRPixelBufferUtilities.h"

#include <gtest/gtest.h>

namespace {

struct ScaleCase {
    QSizeF size;
    double scale;
    QSizeF expected;
};

class SizeScaledLikeAVFoundation : public testing::TestWithParam<ScaleCase> {};

TEST_P(SizeScaledLikeAVFoundation, HeightFollowsTheRoundedWidth)
{
    EXPECT_EQ(XRSizeScaledLikeAVFoundation(GetParam().size, GetParam().scale), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizeScaledLikeAVFoundation,
                         testing::Values(ScaleCase{{1440, 900}, 0.5, {720, 450}},
                                         ScaleCase{{1366, 768}, 0.75, {1025, 576}},  // 1024.5 rounds up
                                         ScaleCase{{1000, 3}, 0.5, {500, 2}},        // 1.5 rounds up
                                         ScaleCase{{2560, 1600}, 1.0, {2560, 1600}}));

struct PositionCase {
    int position;
    double padding;
    QRectF rect;
    QRectF container;
    QPointF origin;
};

class RectPositionedInRect : public testing::TestWithParam<PositionCase> {};

TEST_P(RectPositionedInRect, PlacesTheOriginAndKeepsTheSize)
{
    const PositionCase& c = GetParam();
    const QRectF placed = XRRectPositionedInRect(c.position, c.padding, c.rect, c.container);
    EXPECT_EQ(placed.topLeft(), c.origin);
    EXPECT_EQ(placed.size(), c.rect.size());
}

const QRectF kBox(10, 20, 100, 50);
const QRectF kScreen(0, 0, 1920, 1080);

INSTANTIATE_TEST_SUITE_P(
    Codes, RectPositionedInRect,
    testing::Values(PositionCase{7, 20, kBox, kScreen, {1800, 20}},
                    PositionCase{0, 0, {0, 0, 101, 51}, {0, 0, 1001, 1001}, {450.5, 475.5}},
                    PositionCase{1, 20, kBox, kScreen, {910, 1010}},
                    PositionCase{2, 20, kBox, kScreen, {1800, 515}},
                    PositionCase{3, 20, kBox, kScreen, {910, 20}},
                    PositionCase{4, 20, kBox, kScreen, {20, 515}},
                    PositionCase{5, 20, kBox, kScreen, {20, 1010}},
                    PositionCase{6, 20, kBox, kScreen, {1800, 1010}},
                    PositionCase{8, 20, kBox, {100, 200, 500, 500}, {120, 220}},
                    PositionCase{9, 20, kBox, kScreen, {10, 20}}));  // unknown: unchanged

struct LetterboxCase {
    unsigned sw, sh, dw, dh;
    QRectF expected;
};

class LetterboxRect : public testing::TestWithParam<LetterboxCase> {};

TEST_P(LetterboxRect, LowerOrLeftBarTakesTheRoundedDownHalf)
{
    const LetterboxCase& c = GetParam();
    EXPECT_EQ(XRResizePixelBuffer_Letterbox_Rect(c.sw, c.sh, c.dw, c.dh), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LetterboxRect,
                         testing::Values(LetterboxCase{1440, 900, 1280, 720, {64, 0, 1152, 720}},
                                         LetterboxCase{1280, 720, 1920, 1080, {0, 0, 1920, 1080}},
                                         LetterboxCase{1280, 720, 1280, 1025, {0, 152, 1280, 720}},
                                         LetterboxCase{100, 100, 301, 100, {100, 0, 100, 100}}));

}  // namespace
