// The tab bar on the offscreen platform, driven by QTest input.

#include "TabBarTestSupport.h"

#include "appkit/MVFlatTabStyle.h"
#include "appkit/MVProgressSpinner.h"
#include "appkit/MVTabBarAddTabButton.h"
#include "appkit/MVTabBarDragEffect.h"
#include "appkit/MVTabBarOverflowButton.h"

#include <QAction>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace appkit;
using namespace appkit::test;
using Method = MVTabBarControlDelegate::Method;

namespace {

QPoint centreOf(MVTabBarCell* cell)
{
    return cell->frame().center().toPoint();
}

QPoint closeBoxOf(MVTabBarControl* bar, MVTabBarCell* cell)
{
    return bar->style()->closeButtonRectForTabCell(cell).center().toPoint();
}

// A bar that tears tabs off, shown at the top of the screen, and one that takes dropped tabs 300 points below it.
struct TearOffBetweenBars
{
    explicit TearOffBetweenBars(const QStringList& sourceLabels)
        : source(sourceLabels, 400, QPoint(0, 0)), destination({"X"}, 400, QPoint(0, 300))
    {
        source.delegate.implemented << Method::UntitledWindow;
        destination.delegate.implemented << Method::ValidateDrop;
        source.window->show();
        destination.window->show();
    }
    // Presses the source's first tab and pulls it down out of its bar.
    void pullFirstTabOut()
    {
        QTest::mousePress(source.bar, Qt::LeftButton, {}, QPoint(50, 10));
        QTest::mouseMove(source.bar, QPoint(50, 150));
    }

    TabBarWindow source;
    TabBarWindow destination;
};

}  // namespace

TEST(TabBar, StartsWithTheFlatStyleAndItsLimits)
{
    TabBarWindow w({QStringLiteral("One")}, 626);
    EXPECT_NE(dynamic_cast<MVFlatTabStyle*>(w.bar->style()), nullptr);
    EXPECT_EQ(w.bar->cellMinWidth(), 100);
    EXPECT_EQ(w.bar->cellMaxWidth(), 500);
    EXPECT_FALSE(w.bar->canCloseOnlyTab());
    // The add button shows only for a delegate that adds tabs.
    w.bar->tile();
    EXPECT_TRUE(w.bar->addTabButton()->isHidden());
    w.delegate.implemented << Method::AddNewTab;
    w.bar->tile();
    EXPECT_FALSE(w.bar->addTabButton()->isHidden());
    EXPECT_EQ(w.bar->addTabButton()->geometry(), QRect(601, 0, 25, 22));
    QTest::mouseClick(w.bar->addTabButton(), Qt::LeftButton);
    EXPECT_EQ(w.labels(), QStringList({QStringLiteral("One"), QStringLiteral("New")}));
    EXPECT_EQ(w.bar->cells().size(), 2);
}

TEST(TabBar, WidthLimitsStayInOrder)
{
    TabBarWindow w({}, 626);
    w.bar->setCellMinWidth(600);
    EXPECT_EQ(w.bar->cellMaxWidth(), 600);
    w.bar->setCellMaxWidth(50);
    EXPECT_EQ(w.bar->cellMinWidth(), 50);
}

TEST(TabBar, FiveTabsIn510PointsPutOneInTheOverflowMenu)
{
    TabBarWindow w({"A", "B", "C", "D", "E"}, 510);
    ASSERT_EQ(w.bar->cells().size(), 5);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(w.bar->cells()[i]->frame(), QRectF(115 * i, 0, 115, 22)) << i;
        EXPECT_FALSE(w.bar->cells()[i]->isInOverflowMenu());
    }
    EXPECT_TRUE(w.bar->cells()[4]->isInOverflowMenu());
    EXPECT_EQ(w.bar->numberOfVisibleTabCells(), 4);
    EXPECT_EQ(w.bar->lastVisibleTabCell(), w.bar->cells()[3].get());
    EXPECT_FALSE(w.bar->overflowButton()->isHidden());
    EXPECT_EQ(w.bar->overflowButton()->geometry(), QRect(461, 0, 24, 22));
    // The overflowed tab's slot lies under the overflow button, and the hit test still finds it there.
    EXPECT_EQ(w.bar->cellForPoint(QPointF(470, 5)), w.bar->cells()[4].get());
    EXPECT_EQ(w.bar->cellForPoint(QPointF(495, 5)), nullptr);

    const QList<QAction*> items = w.bar->overflowButton()->menu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Overflow"));
    EXPECT_FALSE(items[0]->isVisible());
    EXPECT_EQ(items[1]->text(), QStringLiteral("E"));
    items[1]->trigger();
    EXPECT_EQ(w.tabView.selectedTabViewItem()->label(), QStringLiteral("E"));
    // The menu is filled again, the chosen tab checked.
    const QList<QAction*> refilled = w.bar->overflowButton()->menu()->actions();
    ASSERT_EQ(refilled.size(), 2);
    EXPECT_TRUE(refilled[1]->isChecked());
}

TEST(TabBar, TabsFollowTheTabViewAndItsLabels)
{
    TabBarWindow w({"A", "B", "C"}, 626);
    w.tabView.removeTabViewItem(w.tabView.tabViewItemAtIndex(1).get());
    w.tabView.insertTabViewItem(std::make_shared<MVTabViewItem>(QStringLiteral("Z")), 0);
    ASSERT_EQ(w.bar->tabViewItemsFromCells(), w.tabView.tabViewItems());
    EXPECT_EQ(w.bar->cells()[0]->stringValue(), QStringLiteral("Z"));
    // A renamed item renames its tab.
    w.tabView.tabViewItemAtIndex(2)->setLabel(QStringLiteral("Renamed"));
    EXPECT_EQ(w.bar->cells()[2]->stringValue(), QStringLiteral("Renamed"));
}

TEST(TabBar, TabsTakeTheirItemsColourAndShowASpinnerWhileTheItemProcesses)
{
    TabBarWindow w({"A", "B"}, 626);
    MVTabViewItemPtr busy = std::make_shared<MVTabViewItem>(QStringLiteral("Exporting"));
    busy->setReportsProcessing(true);
    w.tabView.addTabViewItem(busy);
    MVTabBarCell* cell = w.bar->tabBarCellForTabViewItem(busy.get());
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->isProgressIndicatorHidden());
    busy->setProcessing(true);
    EXPECT_FALSE(cell->isProgressIndicatorHidden());
    EXPECT_EQ(cell->progressIndicator()->parentWidget(), w.bar);
    EXPECT_TRUE(cell->progressIndicator()->isAnimating());
    EXPECT_EQ(QRectF(cell->progressIndicator()->geometry()), w.bar->style()->progressIndicatorRectForTabCell(cell));
    busy->setProcessing(false);
    EXPECT_TRUE(cell->isProgressIndicatorHidden());
    EXPECT_TRUE(cell->progressIndicator()->isHidden());
    // An item that reports nothing never shows one.
    w.tabView.tabViewItemAtIndex(0)->setProcessing(true);
    EXPECT_TRUE(w.bar->cells()[0]->isProgressIndicatorHidden());

    w.tabView.tabViewItemAtIndex(1)->setColor(QColor(10, 20, 200));
    EXPECT_EQ(w.bar->cells()[1]->backgroundColor(), QColor(10, 20, 200));
}

struct StepCase
{
    const char* name;
    int selected;
    bool next;
    int expected;
};
class TabBarStep : public testing::TestWithParam<StepCase> {};

TEST_P(TabBarStep, WrapsAroundAtTheEnds)
{
    TabBarWindow w({"A", "B", "C"}, 626);
    w.tabView.selectTabViewItemAtIndex(GetParam().selected);
    GetParam().next ? w.bar->selectNextTab() : w.bar->selectPreviousTab();
    EXPECT_EQ(w.tabView.indexOfTabViewItem(w.tabView.selectedTabViewItem()), GetParam().expected);
    EXPECT_TRUE(w.bar->cells()[GetParam().expected]->state());
}

INSTANTIATE_TEST_SUITE_P(Bar, TabBarStep,
                         testing::Values(StepCase{"Next", 0, true, 1}, StepCase{"NextFromLast", 2, true, 0},
                                         StepCase{"Previous", 2, false, 1}, StepCase{"PreviousFromFirst", 0, false, 2}),
                         [](const testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

TEST(TabBar, ARightClickOnATabShowsTheDelegatesMenu)
{
    TabBarWindow w({"A", "B"}, 626);
    class WithMenu : public RecordingTabBarDelegate
    {
    public:
        QMenu menu;
        QString asked;
        QMenu* tabViewMenuForClickingOnTab(MVTabView*, MVTabViewItem* item) override
        {
            asked = item->label();
            return &menu;
        }
    } delegate;
    delegate.menu.addAction(QStringLiteral("Close Others"));
    w.bar->setDelegate(&delegate);
    w.window->show();
    QTest::mouseClick(w.bar, Qt::RightButton, {}, QPoint(400, 10));
    EXPECT_TRUE(delegate.asked.isEmpty());
    delegate.implemented << Method::MenuForClickingOnTab;
    QTest::mouseClick(w.bar, Qt::RightButton, {}, QPoint(610, 10));
    EXPECT_TRUE(delegate.asked.isEmpty());
    QTest::mouseClick(w.bar, Qt::RightButton, {}, QPoint(400, 10));
    EXPECT_EQ(delegate.asked, QStringLiteral("B"));
    EXPECT_TRUE(delegate.menu.isVisible());
    delegate.menu.hide();
    w.bar->setDelegate(nullptr);
}

TEST(TabBar, APressSelectsATabBeforeTheRelease)
{
    TabBarWindow w({"A", "B", "C"}, 626);
    w.window->show();
    MVTabBarCell* second = w.bar->cells()[1].get();
    QTest::mousePress(w.bar, Qt::LeftButton, {}, centreOf(second));
    EXPECT_EQ(w.tabView.selectedTabViewItem()->label(), QStringLiteral("B"));
    EXPECT_TRUE(second->state());
    QTest::mouseRelease(w.bar, Qt::LeftButton, {}, centreOf(second));
    // A press outside every tab, where the add button sits, hits nothing.
    EXPECT_EQ(w.bar->cellForPoint(QPointF(610, 10)), nullptr);
}

struct CloseCase
{
    const char* name;
    QPoint releaseOffset;
    bool delegateAllows;
    bool expectClosed;
};
class TabBarCloseBox : public testing::TestWithParam<CloseCase> {};

TEST_P(TabBarCloseBox, ClosesOnlyOnAReleaseInsideTheBoxItWasPressedIn)
{
    const CloseCase& c = GetParam();
    TabBarWindow w({"A", "B"}, 626);
    w.delegate.implemented << Method::ShouldCloseTabViewItem << Method::WillCloseTabViewItem << Method::DidCloseTabViewItem;
    w.delegate.allowClose = c.delegateAllows;
    w.window->show();
    MVTabBarCell* first = w.bar->cells()[0].get();
    const QPoint box = closeBoxOf(w.bar, first);
    QTest::mousePress(w.bar, Qt::LeftButton, {}, box);
    EXPECT_TRUE(first->closeButtonPressed());
    // A press on the close box does not select the tab.
    EXPECT_EQ(w.tabView.selectedTabViewItem()->label(), QStringLiteral("A"));
    QTest::mouseRelease(w.bar, Qt::LeftButton, {}, box + c.releaseOffset);
    EXPECT_EQ(w.labels().contains(QStringLiteral("A")), !c.expectClosed);
    if (c.expectClosed) {
        EXPECT_EQ(w.delegate.calls, QStringList({"shouldClose A", "willClose A", "didClose A"}));
        EXPECT_EQ(w.bar->cells().size(), 1);
    } else {
        EXPECT_FALSE(first->closeButtonPressed());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bar, TabBarCloseBox,
    testing::Values(CloseCase{"ReleasedInside", {1, 1}, true, true}, CloseCase{"MovedOutOfTheBox", {40, 0}, true, false},
                    CloseCase{"DelegateRefuses", {0, 0}, false, false}),
    [](const testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

TEST(TabBar, TheOnlyTabHasNoCloseButtonUnlessAllowed)
{
    TabBarWindow w({"Only"}, 626);
    MVTabBarCell* only = w.bar->cells()[0].get();
    EXPECT_FALSE(only->hasCloseButton());
    EXPECT_EQ(w.bar->style()->closeButtonRectForTabCell(only), QRectF());
    w.bar->closeTabCell(only);
    EXPECT_EQ(w.tabView.numberOfTabViewItems(), 1);
    w.bar->setCanCloseOnlyTab(true);
    w.bar->tile();
    EXPECT_TRUE(w.bar->cells()[0]->hasCloseButton());
    w.bar->closeTabCell(w.bar->cells()[0].get());
    EXPECT_EQ(w.tabView.numberOfTabViewItems(), 0);
}

TEST(TabBar, ThePointerOverATabShowsItsCloseButton)
{
    TabBarWindow w({"A", "B"}, 626);
    w.window->show();
    MVTabBarCell* second = w.bar->cells()[1].get();
    EXPECT_TRUE(second->isCloseButtonSuppressed());
    QTest::mouseMove(w.bar, centreOf(second));
    EXPECT_TRUE(second->isHighlighted());
    EXPECT_FALSE(second->isCloseButtonSuppressed());
    EXPECT_FALSE(second->closeButtonOver());
    QTest::mouseMove(w.bar, closeBoxOf(w.bar, second));
    EXPECT_TRUE(second->closeButtonOver());
    QTest::mouseMove(w.bar, centreOf(w.bar->cells()[0].get()));
    EXPECT_FALSE(second->isHighlighted());
    EXPECT_TRUE(second->isCloseButtonSuppressed());
}

// Reordering: three tabs of 200; the first is pressed 100 points from its left edge.
struct ReorderCase
{
    const char* name;
    int pointerX;
    bool expectDragging;
    QStringList expectedOrder;
};
class TabBarReorder : public testing::TestWithParam<ReorderCase> {};

TEST_P(TabBarReorder, StartsPastTenPointsAndSwapsAtTheNeighboursMiddle)
{
    const ReorderCase& c = GetParam();
    TabBarWindow w({"A", "B", "C"}, 626);
    w.delegate.implemented << Method::DidReorderTabs;
    w.window->show();
    QTest::mousePress(w.bar, Qt::LeftButton, {}, QPoint(100, 10));
    QTest::mouseMove(w.bar, QPoint(c.pointerX, 10));
    EXPECT_EQ(w.bar->isDraggingTab(), c.expectDragging);
    QTest::mouseRelease(w.bar, Qt::LeftButton, {}, QPoint(c.pointerX, 10));
    EXPECT_FALSE(w.bar->isDraggingTab());
    EXPECT_EQ(w.labels(), c.expectedOrder);
    EXPECT_EQ(w.delegate.calls.count(QStringLiteral("didReorder")), c.expectedOrder == QStringList({"A", "B", "C"}) ? 0 : 1);
    EXPECT_EQ(w.bar->tabViewItemsFromCells(), w.tabView.tabViewItems());
    EXPECT_EQ(w.tabView.selectedTabViewItem()->label(), QStringLiteral("A"));
}

INSTANTIATE_TEST_SUITE_P(
    Bar, TabBarReorder,
    testing::Values(ReorderCase{"TenPointsIsNoDrag", 110, false, {"A", "B", "C"}},
                    ReorderCase{"ElevenPointsDragsWithoutAChange", 111, true, {"A", "B", "C"}},
                    // The dragged tab's right edge reaches B's middle (300) but does not pass it.
                    ReorderCase{"AtTheMiddleNoSwap", 200, true, {"A", "B", "C"}},
                    ReorderCase{"PastTheMiddleSwaps", 201, true, {"B", "A", "C"}},
                    ReorderCase{"PastTwoMiddles", 401, true, {"B", "C", "A"}}),
    [](const testing::TestParamInfo<ReorderCase>& info) { return std::string(info.param.name); });

TEST(TabBar, VerticalMovementAloneStartsNoDrag)
{
    TabBarWindow w({"A", "B"}, 626);
    w.window->show();
    QTest::mousePress(w.bar, Qt::LeftButton, {}, QPoint(100, 10));
    QTest::mouseMove(w.bar, QPoint(100, 60));
    EXPECT_FALSE(w.bar->isDraggingTab());
    QTest::mouseRelease(w.bar, Qt::LeftButton, {}, QPoint(100, 60));
}

TEST(TabBar, TheOnlyTabOfAFullScreenWindowIgnoresDrags)
{
    TabBarWindow w({"Only"}, 626);
    w.delegate.implemented << Method::UntitledWindow;
    w.window->showFullScreen();
    ASSERT_TRUE(w.window->isFullScreen());
    QTest::mousePress(w.bar, Qt::LeftButton, {}, QPoint(100, 10));
    QTest::mouseMove(w.bar, QPoint(300, 10));
    QTest::mouseMove(w.bar, QPoint(300, 300));
    EXPECT_FALSE(w.bar->isDraggingTab());
    QTest::mouseRelease(w.bar, Qt::LeftButton, {}, QPoint(300, 300));
    EXPECT_TRUE(w.window->isVisible());
}

TEST(TabBar, TheOtherTabsSlideWhileOneIsDragged)
{
    TabBarWindow w({"A", "B", "C"}, 626);
    ManualAnimationClock clock;
    w.bar->setAnimationClock(&clock);
    w.window->show();
    QTest::mousePress(w.bar, Qt::LeftButton, {}, QPoint(100, 10));
    QTest::mouseMove(w.bar, QPoint(250, 10));
    // A and B swapped: B slides from 200 to 0, A is shown under the pointer.
    MVTabBarCell* a = w.bar->cells()[1].get();
    MVTabBarCell* b = w.bar->cells()[0].get();
    EXPECT_EQ(b->stringValue(), QStringLiteral("B"));
    EXPECT_EQ(b->frame().x(), 0);
    EXPECT_EQ(b->animatedFrame().x(), 200);
    EXPECT_EQ(a->animatedFrame().x(), 150);
    clock.advance(200);
    EXPECT_DOUBLE_EQ(b->animatedFrame().x(), 100);
    QTest::mouseRelease(w.bar, Qt::LeftButton, {}, QPoint(250, 10));
    EXPECT_EQ(a->animatedFrame(), QRectF(200, 0, 200, 22));
}

struct TearOffCase
{
    const char* name;
    int belowBar;
    bool delegateTearsOff;
    bool expectTearOff;
};
class TabBarTearOffStart : public testing::TestWithParam<TearOffCase> {};

TEST_P(TabBarTearOffStart, StartsFortyPointsOutsideTheBarWhenTheDelegateTakesWindows)
{
    const TearOffCase& c = GetParam();
    TabBarWindow w({"A", "B"}, 626, QPoint(100, 100));
    QWidget untitled(nullptr, Qt::Window | Qt::FramelessWindowHint);
    if (c.delegateTearsOff) {
        w.delegate.implemented << Method::UntitledWindow;
        w.delegate.untitledWindow = &untitled;
    }
    w.window->show();
    QTest::mousePress(w.bar, Qt::LeftButton, {}, QPoint(100, 10));
    QTest::mouseMove(w.bar, QPoint(100, 22 + c.belowBar));
    EXPECT_EQ(w.bar->tabBarCellTornOff() != nullptr, c.expectTearOff);
    if (c.expectTearOff) {
        EXPECT_EQ(w.bar->cells().size(), 1);
        // The delegate's untitled window takes the source window's frame and stays hidden.
        EXPECT_EQ(untitled.geometry(), w.window->geometry());
        EXPECT_FALSE(untitled.isVisible());
        EXPECT_TRUE(MVTabBarDragEffect::sharedTabBarDragEffect()->isShowing());
        EXPECT_TRUE(w.delegate.calls.contains(QStringLiteral("untitledWindow")));
    }
    // Back over the bar and released: the tab lands where it left.
    QTest::mouseMove(w.bar, QPoint(100, 10));
    QTest::mouseRelease(w.bar, Qt::LeftButton, {}, QPoint(100, 10));
    EXPECT_EQ(w.labels(), QStringList({"A", "B"}));
    EXPECT_EQ(w.bar->cells().size(), 2);
    EXPECT_EQ(w.bar->tabViewItemsFromCells(), w.tabView.tabViewItems());
    EXPECT_FALSE(MVTabBarDragEffect::sharedTabBarDragEffect()->isShowing());
}

INSTANTIATE_TEST_SUITE_P(
    Bar, TabBarTearOffStart,
    testing::Values(TearOffCase{"FortyBelowStays", 40, true, false}, TearOffCase{"FortyOneBelowTears", 41, true, true},
                    TearOffCase{"WithoutWindowsNever", 200, false, false}),
    [](const testing::TestParamInfo<TearOffCase>& info) { return std::string(info.param.name); });

TEST(TabBarTearOff, DroppedBackOnItsBarLandsInThePlaceholdersSlot)
{
    TabBarWindow w({"A", "B", "C"}, 626, QPoint(100, 100));
    w.delegate.implemented << Method::UntitledWindow << Method::DidReorderTabs;
    w.window->show();
    QTest::mousePress(w.bar, Qt::LeftButton, {}, QPoint(100, 10));
    QTest::mouseMove(w.bar, QPoint(100, 100));
    ASSERT_NE(w.bar->tabBarCellTornOff(), nullptr);
    // Over C's slot: the placeholder goes before C and the tabs make room.
    QTest::mouseMove(w.bar, QPoint(560, 10));
    EXPECT_EQ(w.bar->cells().size(), 3);
    EXPECT_TRUE(MVTabBarDragEffect::sharedTabBarDragEffect()->isInsideTabBar());
    QTest::mouseRelease(w.bar, Qt::LeftButton, {}, QPoint(560, 10));
    EXPECT_EQ(w.labels(), QStringList({"B", "C", "A"}));
    EXPECT_EQ(w.bar->tabViewItemsFromCells(), w.tabView.tabViewItems());
    EXPECT_EQ(w.delegate.calls.count(QStringLiteral("didReorder")), 1);
    for (const MVTabBarCellPtr& cell : w.bar->cells())
        EXPECT_FALSE(cell->isPlaceholder());
}

TEST(TabBarTearOff, ATabDroppedOnAnotherBarMovesThere)
{
    TearOffBetweenBars bars({"A", "B"});
    auto& [source, destination] = bars;
    bars.pullFirstTabOut();
    QTest::mouseMove(source.bar, QPoint(300, 310));  // over the destination's bar, right of X
    EXPECT_EQ(destination.bar->cells().size(), 2);
    QTest::mouseRelease(source.bar, Qt::LeftButton, {}, QPoint(300, 310));
    EXPECT_EQ(source.labels(), QStringList({"B"}));
    EXPECT_EQ(destination.labels(), QStringList({"X", "A"}));
    EXPECT_EQ(destination.tabView.selectedTabViewItem()->label(), QStringLiteral("A"));
    EXPECT_TRUE(source.delegate.calls.contains(QStringLiteral("willRemove A context")));
    EXPECT_EQ(destination.delegate.calls.filter(QStringLiteral("Insert")), QStringList({"willInsert A", "didInsert A"}));
    EXPECT_TRUE(destination.delegate.calls.contains(QStringLiteral("validateDrop A")));
    EXPECT_TRUE(source.window->isVisible());
}

TEST(TabBarTearOff, ABarThatRefusesKeepsTheTabWithItsSource)
{
    TearOffBetweenBars bars({"A", "B"});
    auto& [source, destination] = bars;
    destination.delegate.acceptDrops = false;
    bars.pullFirstTabOut();
    QTest::mouseMove(source.bar, QPoint(300, 310));
    EXPECT_EQ(destination.bar->cells().size(), 1);
    QTest::mouseMove(source.bar, QPoint(50, 10));
    QTest::mouseRelease(source.bar, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_EQ(source.labels(), QStringList({"A", "B"}));
    EXPECT_EQ(destination.labels(), QStringList({"X"}));
}

TEST(TabBarTearOff, TheOnlyTabDroppedOnAnotherBarClosesItsWindow)
{
    TearOffBetweenBars bars({"A"});
    auto& [source, destination] = bars;
    bars.pullFirstTabOut();
    EXPECT_TRUE(source.bar->isWindowHiddenBecauseItIsDragSource());
    EXPECT_FALSE(source.window->isVisible());
    QTest::mouseMove(source.bar, QPoint(300, 310));
    QTest::mouseRelease(source.bar, Qt::LeftButton, {}, QPoint(300, 310));
    EXPECT_EQ(destination.labels(), QStringList({"X", "A"}));
    EXPECT_TRUE(source.labels().isEmpty());
    EXPECT_FALSE(source.window->isVisible());
}

TEST(TabBarTearOff, TheOnlyTabSlidingBackLeavesItsWindowVisibleWhereItWas)
{
    TabBarWindow w({"Only"}, 400, QPoint(120, 80));
    w.delegate.implemented << Method::UntitledWindow;
    w.window->setWindowOpacity(0.9);
    w.window->show();
    const QRect frame = w.window->geometry();
    QTest::mousePress(w.bar, Qt::LeftButton, {}, QPoint(50, 10));
    QTest::mouseMove(w.bar, QPoint(50, 150));
    ASSERT_TRUE(w.bar->isWindowHiddenBecauseItIsDragSource());
    // Over a panel at the screen's edge the tab picture shows; the offscreen screen has no panel, so the flag a
    // bar would set stands in for it.
    MVTabBarDragEffect::sharedTabBarDragEffect()->setIsInsideTabBar(true);
    QTest::mouseMove(w.bar, QPoint(60, 160));
    ASSERT_TRUE(MVTabBarDragEffect::sharedTabBarDragEffect()->isShowingTab());
    QTest::mouseRelease(w.bar, Qt::LeftButton, {}, QPoint(60, 160));
    MVTabBarDragEffect::sharedTabBarDragEffect()->setIsInsideTabBar(false);
    EXPECT_TRUE(w.window->isVisible());
    EXPECT_EQ(w.window->geometry(), frame);
    EXPECT_NEAR(w.window->windowOpacity(), 0.9, 0.01);
    EXPECT_FALSE(w.bar->isWindowHiddenBecauseItIsDragSource());
    EXPECT_EQ(w.labels(), QStringList({"Only"}));
    EXPECT_EQ(w.bar->cells().size(), 1);
}

TEST(TabBarTearOff, TheOnlyTabReleasedOverTheDesktopMovesItsWindowUnderThePointer)
{
    TabBarWindow w({"Only"}, 400, QPoint(0, 0));
    w.delegate.implemented << Method::UntitledWindow;
    w.window->show();
    const QSize size = w.window->size();
    QTest::mousePress(w.bar, Qt::LeftButton, {}, QPoint(50, 10));
    QTest::mouseMove(w.bar, QPoint(350, 300));
    QTest::mouseRelease(w.bar, Qt::LeftButton, {}, QPoint(350, 300));
    EXPECT_TRUE(w.window->isVisible());
    EXPECT_EQ(w.window->size(), size);
    // The bar's centre (200, 11) lies under the pointer.
    EXPECT_EQ(w.window->geometry().topLeft(), QPoint(350 - 200, 300 - 11));
    EXPECT_EQ(w.labels(), QStringList({"Only"}));
}

TEST(TabBarTearOff, ATabReleasedOverTheDesktopGetsAWindowOfItsOwn)
{
    TabBarWindow w({"A", "B"}, 400, QPoint(0, 0));
    w.delegate.implemented << Method::UntitledWindow;
    w.window->show();
    QTest::mousePress(w.bar, Qt::LeftButton, {}, QPoint(250, 10));
    QTest::mouseMove(w.bar, QPoint(350, 300));
    QTest::mouseRelease(w.bar, Qt::LeftButton, {}, QPoint(350, 300));
    EXPECT_EQ(w.labels(), QStringList({"A"}));
    ASSERT_EQ(w.delegate.createdWindows.size(), 1u);
    QWidget* created = w.delegate.createdWindows.front().get();
    EXPECT_TRUE(created->isVisible());
    EXPECT_EQ(created->geometry().topLeft(), QPoint(350 - 200, 300 - 11));
    EXPECT_EQ(w.delegate.calls.filter(QStringLiteral("B")),
              QStringList({"willRemove B context", "createWindow B", "didDisplayWindow B"}));
}

TEST(TabBar, MovingATabToANewWindowTakesItOutOfTheBar)
{
    TabBarWindow w({"A", "B"}, 400);
    w.bar->moveTabToNewWindow(w.tabView.tabViewItemAtIndex(0).get());
    EXPECT_EQ(w.labels(), QStringList({"B"}));
    ASSERT_EQ(w.delegate.createdWindows.size(), 1u);
    EXPECT_TRUE(w.delegate.createdWindows.front()->isVisible());
    EXPECT_EQ(w.delegate.calls, QStringList({"willRemove A context", "createWindow A", "didDisplayWindow A"}));
}
