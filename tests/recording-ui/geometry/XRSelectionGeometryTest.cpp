#include "app/recording-ui/geometry/XRResizeRect.h"
#include "app/recording-ui/geometry/XRSelectionGeometry.h"

#include <gtest/gtest.h>

using namespace xrselection;

namespace {

const QRectF kScreen(0, 0, 1920, 1080);

struct NormaliseCase {
    const char* name;
    QRectF rect;
    std::int32_t sizing;
    bool dragging;
    QRectF expected;
};

class SelectionNormalisation : public testing::TestWithParam<NormaliseCase> {};

TEST_P(SelectionNormalisation, KeepsTheAreaWholeInsideAndAboveTheMinimum)
{
    const NormaliseCase& c = GetParam();
    EXPECT_EQ(normalizedSelection(c.rect, QSizeF(16, 9), c.sizing, kScreen, c.dragging), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SelectionNormalisation,
    testing::Values(NormaliseCase{"originFlooredSizeCeiled", {10.4, 20.6, 100.2, 50.1}, 0, false, {10, 20, 101, 51}},
                    NormaliseCase{"tinyWhileDragging", {100, 100, 10, 10}, 0, true, {100, 100, 10, 10}},
                    NormaliseCase{"tinyOnRelease", {100, 100, 10, 10}, 0, false, {100, 100, 40, 40}},
                    NormaliseCase{"largerThanTheScreen", {-50, -50, 3000, 2000}, 0, false, kScreen},
                    NormaliseCase{"pushedBackInside", {1900, 1000, 100, 100}, 0, false, {1820, 980, 100, 100}},
                    NormaliseCase{"snapsWithinSixPoints", {5, 5, 1912, 1072}, 0, false, kScreen},
                    NormaliseCase{"sixPointsAwayDoesNotSnap", {6, 5, 1910, 1072}, 0, false, {6, 5, 1910, 1072}},
                    NormaliseCase{"aspectFitsInside", {0, 0, 1000, 1000}, 1, false, {0, 0, 1000, 563}}),
    [](const testing::TestParamInfo<NormaliseCase>& info) { return std::string(info.param.name); });

TEST(SelectionPress, GrabsHandlesInOrderThenMovesOrDraws)
{
    // On a tiny selection every square overlaps: top-left comes first, measured from the opposite corner.
    const PressTarget tiny = pressTarget({105, 105}, {100, 100, 10, 10}, false);
    EXPECT_EQ(tiny.mode, XRSelectionModeResize);
    EXPECT_EQ(tiny.handle, std::uint32_t(XRRectHandleTopLeft));
    EXPECT_EQ(tiny.initialPoint, QPointF(110, 100));

    const QRectF selection(100, 100, 400, 300);
    for (const std::uint32_t handle : kHandleHitOrder) {
        const PressTarget target = pressTarget(CGRectPointForHandle(handle, selection) + QPointF(3, -3), selection, false);
        EXPECT_EQ(target.handle, handle);
        EXPECT_EQ(target.mode, XRSelectionModeResize);
    }
    // A top edge press keeps the press point; only corners measure from the opposite corner.
    EXPECT_EQ(pressTarget({300, 400}, selection, false).initialPoint, QPointF(300, 400));
    EXPECT_EQ(pressTarget({300, 250}, selection, false).mode, XRSelectionModeMove);
    EXPECT_EQ(pressTarget({300, 250}, selection, true).mode, XRSelectionModeDraw);
    EXPECT_EQ(pressTarget({700, 700}, selection, false).mode, XRSelectionModeDraw);
    EXPECT_EQ(pressTarget({700, 700}, selection, false).handle, 0u);
}

TEST(SelectionPress, DragStartsBeyondTwentyPointsOrAfterASecond)
{
    EXPECT_FALSE(dragHasStarted({115, 100}, {100, 100}, 0.5));
    EXPECT_TRUE(dragHasStarted({115, 100}, {100, 100}, 1.1));
    EXPECT_FALSE(dragHasStarted({120, 100}, {100, 100}, 0.0));
    EXPECT_TRUE(dragHasStarted({121, 100}, {100, 100}, 0.0));
    EXPECT_TRUE(dragHasStarted({100, 79}, {100, 100}, 0.0));
}

struct DrawCase {
    const char* name;
    QPointF press, pointer;
    QRectF expected;
};

class SelectionDrawingToAnAspect : public testing::TestWithParam<DrawCase> {};

TEST_P(SelectionDrawingToAnAspect, KeepsThePressCornerAndRoundsAsTheDirectionSays)
{
    const DrawCase& c = GetParam();
    EXPECT_EQ(drawnSelection(c.press, c.pointer, XRSelectionSizingAspectRatio, QSizeF(16, 9)), c.expected);
}

// A box 106 wide is 59.625 high at 16:9: the height rounds to 60 and, only where the press lies right of the
// pointer (above it, or below it for this taller box), the width comes back as 107.
INSTANTIATE_TEST_SUITE_P(
    FourDirections, SelectionDrawingToAnAspect,
    testing::Values(DrawCase{"wideFromAboveRight", {500, 500}, {100, 400}, {322, 400, 178, 100}},
                    DrawCase{"wideFromBelowLeft", {100, 400}, {500, 500}, {100, 400, 178, 100}},
                    DrawCase{"wideFromBelowRight", {500, 400}, {100, 500}, {322, 400, 178, 100}},
                    DrawCase{"wideFromAboveLeft", {100, 500}, {500, 400}, {100, 400, 178, 100}},
                    DrawCase{"tallFromAboveRight", {500, 500}, {394, 100}, {393, 440, 107, 60}},
                    DrawCase{"tallFromBelowLeft", {394, 100}, {500, 500}, {394, 100, 106, 60}},
                    DrawCase{"tallFromBelowRight", {500, 100}, {394, 500}, {393, 100, 107, 60}},
                    DrawCase{"tallFromAboveLeft", {394, 500}, {500, 100}, {394, 440, 106, 60}},
                    DrawCase{"sameVerticalLine", {100, 100}, {100, 300}, {100, 100, 0, 200}}),
    [](const testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

TEST(SelectionDrawing, FreeSizingSpansPressAndPointer)
{
    EXPECT_EQ(drawnSelection({500, 500}, {100, 400}, XRSelectionSizingFree, QSizeF(16, 9)), QRectF(100, 400, 400, 100));
}

struct InfoCase {
    const char* name;
    QRectF selection;
    QSizeF view;
    QRectF expected;
    QRectF covered = {};  // the control window
};

class InfoBoxPlacement : public testing::TestWithParam<InfoCase> {};

// Labels 60 × 80 and values 40 wide give a box of 128 × 80, 144 × 96 with its margins; outside the selection its
// frame keeps 10 points clear of the edge, past the border and the handles.
TEST_P(InfoBoxPlacement, TriesInsideRightLeftAboveBelowThenTheCorner)
{
    const InfoCase& c = GetParam();
    EXPECT_EQ(infoBoxFrame(c.selection, c.view, QSizeF(60, 80), 40, c.covered), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Chain, InfoBoxPlacement,
    testing::Values(InfoCase{"inside", {100, 100, 400, 300}, {1920, 1080}, {228, 202, 144, 96}},
                    InfoCase{"rightOfANarrowOneAtTheLeftEdge", {0, 500, 150, 80}, {1920, 1080}, {160, 492, 144, 96}},
                    InfoCase{"leftOfATinyOneTopRight", {1880, 1040, 40, 40}, {1920, 1080}, {1726, 1012, 144, 96}},
                    InfoCase{"above", {0, 0, 1920, 100}, {1920, 1080}, {888, 110, 144, 96}},
                    InfoCase{"below", {0, 980, 1920, 100}, {1920, 1080}, {888, 874, 144, 96}},
                    InfoCase{"noRoomAnywhere", {0, 0, 1920, 100}, {1920, 180}, {-72, -48, 144, 96}},
                    InfoCase{"leftWhereTheControlWindowCoversTheRight", {900, 500, 100, 60}, {1920, 1080},
                             {746, 482, 144, 96}, {1000, 400, 300, 280}},
                    InfoCase{"belowWhereItCoversRightLeftAndAbove", {900, 500, 100, 60}, {1920, 1080},
                             {878, 394, 144, 96}, {600, 540, 700, 200}},
                    InfoCase{"coveredEverywhereTakesTheFirstWithRoom", {900, 500, 100, 60}, {1920, 1080},
                             {1010, 482, 144, 96}, {0, 0, 1920, 1080}}),
    [](const testing::TestParamInfo<InfoCase>& info) { return std::string(info.param.name); });

TEST(SelectionHandles, InsideForTheFullScreenOutsideBelowAHundredCentredElse)
{
    EXPECT_EQ(handleRect(XRRectHandleTopLeft, {100, 100, 200, 90}, false), QRectF(84, 190, 16, 16));
    EXPECT_EQ(handleRect(XRRectHandleBottomRight, {100, 100, 200, 90}, false), QRectF(300, 84, 16, 16));
    EXPECT_EQ(handleRect(XRRectHandleTopLeft, {100, 100, 200, 100}, false), QRectF(92, 192, 16, 16));
    EXPECT_EQ(handleRect(XRRectHandleTopLeft, kScreen, true), QRectF(0, 1064, 16, 16));
    EXPECT_EQ(handleRect(XRRectHandleBottomRight, kScreen, true), QRectF(1904, 0, 16, 16));
    EXPECT_EQ(handleRect(XRRectHandleTop, kScreen, true), QRectF(952, 1064, 16, 16));
    EXPECT_EQ(rectForGrabHandle(5, {100, 100, 200, 100}), QRectF(0, 0, 20, 20));
}

TEST(SelectionInfoTexts, FullScreenLeavesTwoLinesForItsTitle)
{
    EXPECT_EQ(infoStrings(kScreen, true),
              std::make_pair(QStringLiteral("\n\nWidth:\nHeight:"), QStringLiteral("\n\n1920\n1080")));
    EXPECT_EQ(infoStrings({10.7, 20.2, 300.9, 200}, false),
              std::make_pair(QStringLiteral("X Loc:\nY Loc:\nWidth:\nHeight:"), QStringLiteral("10\n20\n300\n200")));
}

TEST(SelectionRestore, FindsTheScreenOfTheOriginOrFallsBack)
{
    const std::vector<QRectF> screens = {{0, 0, 1920, 1080}, {1920, 200, 1280, 1024}};
    const RestoredSelection second = restoreSelection(640, 480, {2000, 300, 640, 480}, 1, screens, screens[0]);
    EXPECT_EQ(second.screenIndex, 1);
    EXPECT_EQ(second.rect, QRectF(80, 100, 640, 480));
    EXPECT_EQ(second.sizing, 1);
    EXPECT_EQ(second.aspect, QSizeF(640, 480));
    EXPECT_FALSE(second.aspectWasReset);

    const RestoredSelection nowhere = restoreSelection(640, 480, {5000, 5000, 640, 480}, 0, screens, screens[0]);
    EXPECT_EQ(nowhere.screenIndex, 0);
    EXPECT_EQ(nowhere.rect, QRectF(5000, 5000, 640, 480));

    const RestoredSelection zeroAspect = restoreSelection(0, 0, {10, 10, 640, 480}, 0, screens, screens[0]);
    EXPECT_EQ(zeroAspect.aspect, QSizeF(16, 9));
    EXPECT_TRUE(zeroAspect.aspectWasReset);

    for (const QRectF& unusable : {QRectF(), QRectF(10, 10, 0.5, 300), QRectF(10, 10, 300, -4)}) {
        const RestoredSelection fallback = restoreSelection(640, 480, unusable, 1, screens, screens[0]);
        EXPECT_EQ(fallback.rect, QRectF(560, 240, 800, 600));
        EXPECT_EQ(fallback.sizing, 0);
        EXPECT_EQ(fallback.screenIndex, 0);
    }
}

TEST(SelectionPresets, CentreTheirAreaWithFlooredOrigins)
{
    EXPECT_EQ(presetRect(1080, {2560, 1440}), QRectF(320, 180, 1920, 1080));
    EXPECT_EQ(presetRect(50, {1440, 900}), QRectF(360, 225, 720, 450));
    EXPECT_EQ(presetRect(100, {1920, 1080}), QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(presetRect(720, {1920, 1080}), QRectF(320, 180, 1280, 720));
    EXPECT_EQ(presetRect(33, {1920, 1080}), QRectF(643, 362, 633, 356));
}

TEST(SelectionCaptureScale, TagsStoredValuesAndTitles)
{
    EXPECT_EQ(captureScaleTag(0.5), 50);
    EXPECT_EQ(captureScaleTag(1.0), 100);
    EXPECT_EQ(captureScaleTag(0.125), 13);
    EXPECT_EQ(captureScaleTag(720), 720);
    EXPECT_EQ(captureScaleTag(1080), 1080);
    EXPECT_EQ(captureScaleForTag(50), std::make_pair(0.5, 50));
    EXPECT_EQ(captureScaleForTag(100), std::make_pair(1.0, 100));
    EXPECT_EQ(captureScaleForTag(720), std::make_pair(720.0, 720));
    EXPECT_EQ(captureScaleForTag(150), std::make_pair(1.0, 100));
    EXPECT_EQ(captureScaleForTag(0), std::make_pair(1.0, 100));
    EXPECT_EQ(captureScaleTitle(720, "720"), QStringLiteral("720p"));
    EXPECT_EQ(captureScaleTitle(1080, "x"), QStringLiteral("1080p"));
    EXPECT_EQ(captureScaleTitle(50, "50%"), QStringLiteral("50%"));
}

}  // namespace
