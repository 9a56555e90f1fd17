// The tab bar's geometry, table by table, in the bar's own coordinates (origin at the top left).

#include "AppKitTestSupport.h"

#include "appkit/AnimationClock.h"
#include "appkit/MVTabBarCell.h"
#include "appkit/MVTabBarLayout.h"

#include <gtest/gtest.h>

using namespace appkit;

struct WidthCase
{
    const char* name;
    double availableCellWidth;
    int cells;
    double minWidth, maxWidth;
    double expectedAvailable;
    double expectedSuggested;
    int expectedVisible;
    double expectedLastWidth;
};
class TabWidths : public testing::TestWithParam<WidthCase> {};

TEST_P(TabWidths, ChooseVisibleTabsAndTheirWidth)
{
    const WidthCase& c = GetParam();
    // The flat style's overflow button is 24 points wide.
    const TabBarWidthChoice choice = chooseTabWidths(c.availableCellWidth, c.cells, c.minWidth, c.maxWidth, 24);
    EXPECT_DOUBLE_EQ(choice.availableWidth, c.expectedAvailable);
    EXPECT_DOUBLE_EQ(choice.suggestedWidth, c.expectedSuggested);
    EXPECT_EQ(choice.visibleCount, c.expectedVisible);
    EXPECT_EQ(choice.overflowCount, c.cells - c.expectedVisible);
    if (c.expectedVisible > 0)
        EXPECT_DOUBLE_EQ(choice.lastVisibleWidth(c.maxWidth), c.expectedLastWidth);
}

INSTANTIATE_TEST_SUITE_P(
    Bar, TabWidths,
    testing::Values(
        // 626 points less the flat margins (0 and 26): three tabs of 200.
        WidthCase{"ThreeFit", 600, 3, 100, 500, 600, 200, 3, 200},
        // 510 points: 96.8 is below 100, so the overflow button's 24 go and tabs leave until 460 / 4 = 115 fits.
        WidthCase{"FiveOverflowToFour", 484, 5, 100, 500, 460, 115, 4, 115},
        // Rounded down; the last tab takes the remainder.
        WidthCase{"RemainderToTheLast", 500, 3, 100, 500, 500, 166, 3, 168},
        // At the cap the last tab is not widened and the tabs do not fill the bar.
        WidthCase{"CappedLastNotWidened", 2000, 3, 100, 500, 2000, 500, 3, 500},
        WidthCase{"NoTabsTakeTheCap", 600, 0, 100, 500, 600, 500, 0, 0},
        // A minimum above the maximum finds no width that fits: the loop ends with no tab visible.
        WidthCase{"MinimumAboveMaximumEnds", 1000, 3, 600, 500, 976, 500, 0, 0},
        WidthCase{"NoRoomEnds", 10, 2, 100, 500, -14, 500, 0, 0}),
    [](const testing::TestParamInfo<WidthCase>& info) { return std::string(info.param.name); });

TEST(TabFrames, SitSideBySideFromTheLeftMarginWithTheRemainderLast)
{
    const TabBarWidthChoice choice = chooseTabWidths(500, 3, 100, 500, 24);
    const QList<QRectF> frames = visibleTabFrames(QRectF(10, 0, 500, 22), choice, 500);
    ASSERT_EQ(frames.size(), 3);
    EXPECT_EQ(frames[0], QRectF(10, 0, 166, 22));
    EXPECT_EQ(frames[1], QRectF(176, 0, 166, 22));
    EXPECT_EQ(frames[2], QRectF(342, 0, 168, 22));
}

struct HitCase
{
    const char* name;
    QPointF point;
    int expectedSlot;
};
class TabHitTest : public testing::TestWithParam<HitCase> {};

TEST_P(TabHitTest, WalksEveryTabIncludingTheOverflowedOnes)
{
    // Four visible tabs of 115 and one in the overflow menu, whose slot lies under the overflow button.
    const QList<double> widths{115, 115, 115, 115, 115};
    QRectF slot;
    EXPECT_EQ(tabSlotAtPoint(QRectF(0, 0, 484, 22), widths, GetParam().point, &slot), GetParam().expectedSlot);
    if (GetParam().expectedSlot >= 0)
        EXPECT_EQ(slot, QRectF(115 * GetParam().expectedSlot, 0, 115, 22));
}

INSTANTIATE_TEST_SUITE_P(
    Bar, TabHitTest,
    testing::Values(HitCase{"FirstTab", {0, 0}, 0}, HitCase{"LeftEdgeBelongsToTheSlot", {115, 10}, 1},
                    HitCase{"LastVisible", {459.5, 21}, 3}, HitCase{"OverflowedTabUnderTheButton", {470, 5}, 4},
                    HitCase{"RightOfTheArea", {490, 5}, -1}, HitCase{"BelowTheBar", {10, 22}, -1}),
    [](const testing::TestParamInfo<HitCase>& info) { return std::string(info.param.name); });

TEST(DraggedTab, StaysBetweenTheLeftMarginAndTheEndOfTheTabs)
{
    // Grabbed 30 points from its left edge, 200 wide, margin 10, 600 points of tabs.
    EXPECT_DOUBLE_EQ(draggedTabX(250, 30, 200, 10, 600), 220);
    EXPECT_DOUBLE_EQ(draggedTabX(5, 30, 200, 10, 600), 10);
    EXPECT_DOUBLE_EQ(draggedTabX(900, 30, 200, 10, 600), 410);
}

class TabCellMoves : public test::WithApplication, public testing::Test
{
protected:
    TabCellMoves() { cell.setAnimationClock(&clock); }
    static QRectF at(double x, double width = 100) { return QRectF(x, 0, width, 22); }

    ManualAnimationClock clock;
    MVTabBarCell cell{nullptr};
};

TEST_F(TabCellMoves, HalfwayOnTheClockIsHalfwayOnScreen)
{
    cell.setFrame(at(0));
    cell.setFrame(at(100), true);
    EXPECT_EQ(cell.animatedFrame(), at(0));
    clock.advance(200);  // half of 0.4 s; the curve gives 0.5 at the middle
    EXPECT_DOUBLE_EQ(cell.animatedFrame().x(), 50);
    EXPECT_FALSE(cell.isInPlace());
    clock.advance(200);
    EXPECT_EQ(cell.animatedFrame(), at(100));
    EXPECT_TRUE(cell.isInPlace());
    EXPECT_FALSE(cell.isAnimating());
}

TEST_F(TabCellMoves, ARestingTabAskedToStayStartsNothing)
{
    cell.setFrame(at(40));
    cell.setFrame(at(40), true);
    EXPECT_FALSE(cell.isAnimating());
    EXPECT_TRUE(cell.isInPlace());
    // Without animation a resting tab jumps.
    cell.setFrame(at(80), false);
    EXPECT_FALSE(cell.isAnimating());
    EXPECT_EQ(cell.animatedFrame(), at(80));
}

TEST_F(TabCellMoves, AMovingTabKeepsItsRunForTheSameTargetAndRestartsForAnother)
{
    cell.setFrame(at(0));
    cell.setFrame(at(100), true);
    clock.advance(200);
    cell.setFrame(at(100), true);  // where it is heading already: the run goes on
    clock.advance(200);
    EXPECT_EQ(cell.animatedFrame(), at(100));

    cell.setFrame(at(200), true);
    clock.advance(200);
    ASSERT_DOUBLE_EQ(cell.animatedFrame().x(), 150);
    // A new place, even without animation asked, restarts from where the tab is shown.
    cell.setFrame(at(0), false);
    EXPECT_TRUE(cell.isAnimating());
    EXPECT_DOUBLE_EQ(cell.animatedFrame().x(), 150);
    clock.advance(200);
    EXPECT_DOUBLE_EQ(cell.animatedFrame().x(), 75);
}

TEST_F(TabCellMoves, EdgesInPlaceFollowTheEdgeThatMoves)
{
    cell.setFrame(at(0, 100));
    cell.setFrame(at(0, 150), true);  // grows to the right
    clock.advance(100);
    EXPECT_TRUE(cell.isEdgeInPlace(0));
    EXPECT_TRUE(cell.isEdgeInPlace(1));
    EXPECT_FALSE(cell.isEdgeInPlace(2));
    EXPECT_TRUE(cell.isEdgeInPlace(3));
    EXPECT_TRUE(cell.isEdgeInPlace(7));
}

TEST_F(TabCellMoves, ColoursReadBackInRgb)
{
    EXPECT_FALSE(cell.backgroundColor().isValid());
    cell.setBackgroundColor(QColor::fromHsvF(0.0, 0.0, 0.5));
    EXPECT_EQ(cell.backgroundColor().spec(), QColor::Rgb);
    EXPECT_NEAR(cell.backgroundColor().redF(), 0.5, 0.01);
    cell.setBackgroundColor(QColor(255, 0, 0, 0));
    EXPECT_FALSE(cell.hasVisibleBackgroundColor());
}
