#include "AppKitTestSupport.h"

#include "appkit/MVNSSplitView.h"
#include "appkit/MVNSSplitViewDelegate.h"
#include "platform/Exception.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace appkit;

namespace {

enum class Style { Proportional, Uniform, Priority };

struct ResizeCase
{
    const char* name;
    Style style;
    std::vector<SplitSubview> subviews;
    double delta;
    std::vector<double> expected;
    std::vector<int> priority = {};
};

class SplitResize : public testing::TestWithParam<ResizeCase> {};
void PrintTo(const ResizeCase& c, std::ostream* os)
{
    *os << c.name;
}

SplitSubview sized(double length, double minSize = 0, double maxSize = 0, bool collapsed = false)
{
    return SplitSubview{length, minSize, maxSize, collapsed};
}

}  // namespace

TEST_P(SplitResize, DistributesTheChange)
{
    const ResizeCase& c = GetParam();
    std::vector<double> lengths;
    switch (c.style) {
    case Style::Proportional:
        lengths = splitResizeProportional(c.subviews, c.delta);
        break;
    case Style::Uniform:
        lengths = splitResizeUniform(c.subviews, c.delta);
        break;
    case Style::Priority:
        lengths = splitResizePriority(c.subviews, c.priority, c.delta);
        break;
    }
    ASSERT_EQ(lengths.size(), c.expected.size());
    for (size_t i = 0; i < lengths.size(); ++i) {
        EXPECT_TRUE(std::isfinite(lengths[i])) << i;
        EXPECT_DOUBLE_EQ(lengths[i], c.expected[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Styles, SplitResize,
    testing::Values(
        ResizeCase{"ProportionalShares", Style::Proportional, {sized(100), sized(300)}, 100, {125, 375}},
        ResizeCase{"ProportionalLimitPassesItsShareOn", Style::Proportional, {sized(100, 0, 110), sized(300)}, 100, {110, 390}},
        ResizeCase{"UniformGrowth", Style::Uniform, {sized(100), sized(100), sized(100)}, 10, {103, 103, 104}},
        ResizeCase{"UniformShrink", Style::Uniform, {sized(100), sized(100), sized(100)}, -10, {97, 97, 96}},
        ResizeCase{"PriorityOrder", Style::Priority, {sized(100), sized(100), sized(100, 0, 120)}, 50, {130, 100, 120}, {2, 0, 1}},
        ResizeCase{"PriorityWithoutIndexesChangesNothing", Style::Priority, {sized(100), sized(100)}, 50, {100, 100}},
        ResizeCase{"PriorityKeepsMinimum", Style::Priority, {sized(100, 80), sized(100, 90)}, -50, {80, 90}, {0, 1}},
        // A lone resizable subview reaching its limit held the whole share (1 − s = 0): the rest is dropped.
        ResizeCase{"ProportionalLoneSubviewAtLimit", Style::Proportional, {sized(50, 0, 0, true), sized(100, 0, 110)}, 50, {50, 110}},
        // Resizable subviews all 0 long (0 ÷ 0): equal shares.
        ResizeCase{"ProportionalAllZeroLong", Style::Proportional, {sized(0), sized(0)}, 10, {5, 5}},
        // Nothing left to divide among (remaining ÷ 0).
        ResizeCase{"UniformNoneResizable", Style::Uniform, {sized(100, 0, 100), sized(40, 0, 0, true)}, 30, {100, 40}},
        ResizeCase{"ProportionalNoneResizable", Style::Proportional, {sized(60, 60), sized(70, 70)}, -30, {60, 70}},
        ResizeCase{"ProportionalNoSubviews", Style::Proportional, {}, 30, {}},
        ResizeCase{"UniformNotFinite", Style::Uniform, {sized(10)}, std::nan(""), {10}}),
    [](const testing::TestParamInfo<ResizeCase>& info) { return info.param.name; });

TEST(SplitViewDelegate, OldLengthCountsNeitherCollapsedSubviewsNorTheirDividers)
{
    EXPECT_EQ(splitOccupiedLength({sized(100), sized(300)}, 1), 401);
    EXPECT_EQ(splitOccupiedLength({sized(100), sized(0, 0, 0, true), sized(300)}, 1), 401);
    EXPECT_EQ(splitOccupiedLength({sized(100), sized(300), sized(0, 0, 0, true)}, 1), 402);
    // Subview 1 collapsed: the dividers on both sides take no space when marked, their thickness otherwise.
    const std::vector<SplitSubview> subviews{sized(100), sized(0, 0, 0, true), sized(300)};
    EXPECT_EQ(splitVisibleDividers(subviews, {true, true}), (std::vector<bool>{false, false}));
    EXPECT_EQ(splitVisibleDividers(subviews, {false, false}), (std::vector<bool>{true, true}));
}

TEST(SplitViewDelegate, DividerDragsStayWithinTheLimits)
{
    SplitDividerNeighbours free{0, 100, 101, 401};
    EXPECT_EQ(splitConstrainMinCoordinate(-20, free), -20);
    // No limits, and still the drag ends at the trailing edge of the later subview.
    EXPECT_EQ(splitConstrainMaxCoordinate(1000, free), 401);
    SplitDividerNeighbours limited = free;
    limited.beforeMin = 50;
    limited.afterMax = 320;
    limited.afterMin = 30;
    EXPECT_EQ(splitConstrainMinCoordinate(0, limited), 81);  // 401 − 320 beats 0 + 50
    EXPECT_EQ(splitConstrainMaxCoordinate(1000, limited), 371);
    limited.beforeMax = 200;
    EXPECT_EQ(splitConstrainMaxCoordinate(1000, limited), 200);
}

TEST(SplitViewDelegate, PerDividerChoicesAndPriorityIndexes)
{
    test::application();
    MVNSSplitView split;
    for (int i = 0; i < 3; ++i)
        split.addWidget(new QWidget);
    MVNSSplitViewDelegate delegate(&split);
    EXPECT_EQ(delegate.subviewIndexToCollapseForDoubleClickOnDividerAtIndex(0), -1);
    EXPECT_TRUE(delegate.shouldCollapseSubview(&split, split.widget(0), 0));
    EXPECT_TRUE(delegate.shouldCollapseSubview(&split, split.widget(1), 0));
    delegate.setCollapseSubviewAtIndex(1, 0);
    EXPECT_FALSE(delegate.shouldCollapseSubview(&split, split.widget(0), 0));
    EXPECT_TRUE(delegate.shouldCollapseSubview(&split, split.widget(1), 0));
    EXPECT_FALSE(delegate.hidesDividerWhenAdjacentSubviewCollapses(1));
    delegate.setCanCollapse(true, 2);
    EXPECT_TRUE(delegate.canCollapseSubview(&split, split.widget(2)));
    QWidget stranger;
    EXPECT_FALSE(delegate.canCollapseSubview(&split, &stranger));

    delegate.setPriorityIndexes({2, 0, 1});
    try {
        delegate.setPriorityIndexes({0, 1});
        ADD_FAILURE() << "two indexes for three subviews were taken";
    } catch (const platform::Exception& exception) {
        EXPECT_EQ(exception.reason(), QStringLiteral("Priority indexes must equal number of splitview subvies."));
    }
    EXPECT_EQ(delegate.priorityIndexes(), (std::vector<int>{2, 0, 1}));

    // A new split view forgets the per-divider choices but keeps priorities and style.
    MVNSSplitView other;
    other.addWidget(new QWidget);
    delegate.setResizingStyle(MVNSSplitViewDelegate::Uniform);
    delegate.setSplitView(&other);
    EXPECT_EQ(delegate.subviewIndexToCollapseForDoubleClickOnDividerAtIndex(0), -1);
    EXPECT_EQ(delegate.resizingStyle(), MVNSSplitViewDelegate::Uniform);
    EXPECT_EQ(delegate.priorityIndexes().size(), 3u);
}

TEST(MVNSSplitView, TheDelegateResizesTheSubviewsProportionally)
{
    test::application();
    MVNSSplitView split(Qt::Horizontal);
    split.setDividerThickness(1);
    split.addWidget(new QWidget);
    split.addWidget(new QWidget);
    split.resize(401, 50);
    split.setSizes({100, 300});
    split.show();
    ASSERT_EQ(split.sizes(), (QList<int>{100, 300}));
    MVNSSplitViewDelegate delegate(&split);
    delegate.setMaxSize(110, 0);
    split.setDelegate(&delegate);
    split.resize(501, 50);
    EXPECT_EQ(split.sizes(), (QList<int>{110, 390}));
    delegate.setMaxSize(0, 0);
    delegate.setResizingStyle(MVNSSplitViewDelegate::Priority);
    delegate.setPriorityIndexes({1, 0});
    split.resize(401, 50);
    EXPECT_EQ(split.sizes(), (QList<int>{110, 290}));
}

TEST(MVNSSplitView, DrawsItsLineOnTheChosenEdgeInTheAppearancesColour)
{
    test::application();
    MVNSSplitView split(Qt::Vertical);  // stacked: dividers run across
    split.addWidget(new QWidget);
    split.addWidget(new QWidget);
    split.setDividerThickness(6);
    split.setDrawsDividerHandle(false);
    split.resize(40, 100);
    split.show();
    QSplitterHandle* divider = split.handle(1);
    auto pixelAt = [&](QPoint point) { return divider->grab().toImage().pixelColor(point); };
    // The default edge is the maximum y: the divider's last row, white 0.6 when drawing light.
    EXPECT_EQ(pixelAt(QPoint(20, 5)).red(), 153);
    EXPECT_NE(pixelAt(QPoint(20, 2)).red(), 153);
    split.setDividerLineEdge(1);
    EXPECT_EQ(pixelAt(QPoint(20, 0)).red(), 153);
    split.setPalette(test::darkPalette());
    EXPECT_EQ(pixelAt(QPoint(20, 0)), QColor(Qt::black));
    split.setDividerColor(QColor(Qt::red));
    EXPECT_EQ(pixelAt(QPoint(20, 0)), QColor(Qt::red));
    split.setDividerColor(std::nullopt);
    EXPECT_EQ(pixelAt(QPoint(20, 0)), QColor(Qt::black));
    // The thin style fills the whole divider; a drawing handler replaces everything.
    split.setDividerStyle(MVNSSplitView::Thin);
    EXPECT_EQ(pixelAt(QPoint(20, 3)), QColor(Qt::black));
    split.setDividerDrawingHandler([](MVNSSplitView*, QPainter& painter, const QRect& rect) { painter.fillRect(rect, Qt::blue); });
    EXPECT_EQ(pixelAt(QPoint(20, 0)), QColor(Qt::blue));
}

TEST(MVNSSplitView, HoldsItsWidthOnlyWhileADividerIsDragged)
{
    test::application();
    MVNSSplitView split(Qt::Horizontal);
    split.addWidget(new QWidget);
    split.addWidget(new QWidget);
    split.setDividerThickness(1);
    EXPECT_EQ(split.dividerThickness(), 1);
    split.resize(300, 50);
    split.show();
    split.setAddFixedWidthConstraintDuringDividerDrag(true);
    QSplitterHandle* divider = split.handle(1);
    QTest::mousePress(divider, Qt::LeftButton, {}, QPoint(0, 10));
    EXPECT_TRUE(split.isWidthPinned());
    EXPECT_EQ(split.minimumWidth(), 300);
    QTest::mouseRelease(divider, Qt::LeftButton, {}, QPoint(0, 10));
    EXPECT_FALSE(split.isWidthPinned());
    EXPECT_EQ(split.maximumWidth(), QWIDGETSIZE_MAX);
    QTest::mouseDClick(divider, Qt::LeftButton, {}, QPoint(0, 10));
    EXPECT_FALSE(split.isWidthPinned());
    // With a delegate, a double-click collapses the neighbour it allows.
    MVNSSplitViewDelegate delegate(&split);
    delegate.setCanCollapse(true, 1);
    split.setDelegate(&delegate);
    QTest::mouseDClick(divider, Qt::LeftButton, {}, QPoint(0, 10));
    EXPECT_FALSE(split.isWidthPinned());
    EXPECT_EQ(split.sizes().value(1), 0);
    EXPECT_TRUE(split.isSubviewCollapsed(1));

    MVNSSplitView plain;
    EXPECT_EQ(plain.dividerThickness(), plain.handleWidth());  // the style's until one is set
}

TEST(MVNSSplitView, DividersNextToACollapsedSubviewTakeNoSpaceWhenMarked)
{
    test::application();
    MVNSSplitView split(Qt::Horizontal);
    for (int i = 0; i < 3; ++i)
        split.addWidget(new QWidget);
    split.setDividerThickness(1);
    split.resize(402, 50);
    split.show();
    split.setSizes({100, 0, 300});
    MVNSSplitViewDelegate delegate(&split);
    delegate.setHidesDividerAtIndex(0, true);
    delegate.setHidesDividerAtIndex(1, true);
    split.setDelegate(&delegate);
    split.resize(502, 50);
    // Subview 1 stays collapsed and its dividers hide; the growth goes to the others in proportion.
    EXPECT_TRUE(split.handle(1)->isHidden());
    EXPECT_TRUE(split.handle(2)->isHidden());
    EXPECT_EQ(split.sizes().value(1), 0);
    EXPECT_EQ(split.sizes().value(0) + split.sizes().value(2), 502);
    EXPECT_EQ(split.sizes().value(0), 125);
}

TEST(MVNSSplitView, APressInADividersAdditionalAreaDragsThatDivider)
{
    test::application();
    MVNSSplitView split(Qt::Horizontal);
    split.addWidget(new QWidget);
    split.addWidget(new QWidget);
    split.setDividerThickness(1);
    split.resize(401, 60);
    split.show();
    split.setSizes({100, 300});
    MVNSSplitViewDelegate delegate(&split);
    delegate.setMinSize(40, 0);
    // A grip in the lower right corner of the first subview.
    delegate.setAdditionalEffectiveRectHandler([](MVNSSplitView*, int divider) {
        return divider == 0 ? QRectF(80, 40, 20, 20) : QRectF();
    });
    split.setDelegate(&delegate);
    EXPECT_EQ(split.dividerForEffectiveArea(QPoint(90, 50)), 0);
    EXPECT_EQ(split.dividerForEffectiveArea(QPoint(90, 10)), -1);
    QWidget* first = split.widget(0);
    QTest::mousePress(first, Qt::LeftButton, {}, QPoint(90, 50));
    QTest::mouseMove(first, QPoint(140, 50));
    QTest::mouseRelease(first, Qt::LeftButton, {}, QPoint(140, 50));
    EXPECT_EQ(split.sizes(), (QList<int>{150, 250}));
    // The drag keeps the delegate's limits: the first subview stays at least 40 wide.
    QTest::mousePress(first, Qt::LeftButton, {}, QPoint(90, 50));
    QTest::mouseMove(first, QPoint(-40, 50));
    QTest::mouseRelease(first, Qt::LeftButton, {}, QPoint(-40, 50));
    EXPECT_EQ(split.sizes().value(0), 40);
    // Elsewhere a press is the subview's own.
    QTest::mousePress(first, Qt::LeftButton, {}, QPoint(10, 5));
    QTest::mouseMove(first, QPoint(30, 5));
    QTest::mouseRelease(first, Qt::LeftButton, {}, QPoint(30, 5));
    EXPECT_EQ(split.sizes().value(0), 40);
    // The divider itself drags by as much as the pointer moves, within the same limits.
    QSplitterHandle* divider = split.handle(1);
    const QPoint grip = divider->rect().center();
    QTest::mousePress(divider, Qt::LeftButton, {}, grip);
    QTest::mouseMove(divider, grip + QPoint(30, 0));
    QTest::mouseRelease(divider, Qt::LeftButton, {}, grip + QPoint(30, 0));
    EXPECT_EQ(split.sizes(), (QList<int>{70, 330}));
    QTest::mousePress(divider, Qt::LeftButton, {}, divider->rect().center());
    QTest::mouseMove(divider, divider->rect().center() - QPoint(60, 0));
    QTest::mouseRelease(divider, Qt::LeftButton, {}, divider->rect().center() - QPoint(60, 0));
    EXPECT_EQ(split.sizes().value(0), 40);
}
