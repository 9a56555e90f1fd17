#include "AppKitTestSupport.h"

#include "appkit/MVGradientTableView.h"
#include "appkit/MVNSImageView.h"
#include "appkit/MVTableView.h"

#include <QAction>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace appkit;

namespace {

class ListController : public QObject, public MVTableViewDelegate, public MVOutlineViewDelegate
{
public:
    bool takesKeys = true;
    QList<int> keys;
    bool respondsToKeyDown() const override { return true; }
    bool keyDownInTableView(QKeyEvent* event, MVTableView*) override { return take(event); }
    bool keyDownInOutlineView(QKeyEvent* event, MVOutlineView*) override { return take(event); }

private:
    bool take(QKeyEvent* event)
    {
        if (!takesKeys || (event->key() != Qt::Key_Backspace && event->key() != Qt::Key_Return))
            return false;
        keys << event->key();
        return true;
    }
};

// A window holding a view that has the focus and a window-wide Delete shortcut on Backspace, as the movies
// window's menu has.
template <typename View>
struct KeyWindow : test::WithApplication
{
    KeyWindow()
    {
        test::application();
        auto* layout = new QVBoxLayout(&window);
        view = new View(&window);
        layout->addWidget(view);
        model.setRowCount(3);
        model.setColumnCount(1);
        view->setModel(&model);
        deleteItem = new QAction(&window);
        deleteItem->setShortcuts({QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::Key_Return)});
        window.addAction(deleteItem);
        QObject::connect(deleteItem, &QAction::triggered, [this] { ++menuFired; });
        window.show();
        view->setFocus();
        (void)QTest::qWaitForWindowActive(&window);
    }
    QWidget window;
    View* view = nullptr;
    QStandardItemModel model;
    QAction* deleteItem = nullptr;
    int menuFired = 0;
};

template <typename View>
class KeysReachTheDelegateFirst : public testing::Test {};
using Views = testing::Types<MVTableView, MVOutlineView>;
TYPED_TEST_SUITE(KeysReachTheDelegateFirst, Views);

TYPED_TEST(KeysReachTheDelegateFirst, BeforeAShortcutOnTheSameKey)
{
    KeyWindow<TypeParam> w;
    ListController controller;
    w.view->setDelegate(&controller);
    QTest::keyClick(w.view, Qt::Key_Backspace);
    QTest::keyClick(w.view, Qt::Key_Return);
    EXPECT_EQ(controller.keys, (QList<int>{Qt::Key_Backspace, Qt::Key_Return}));  // each offered once
    EXPECT_EQ(w.menuFired, 0);

    // A delegate that declines leaves the key to the shortcut, and one that went away is skipped.
    controller.takesKeys = false;
    QTest::keyClick(w.view, Qt::Key_Backspace);
    EXPECT_EQ(w.menuFired, 1);
    {
        ListController transient;
        w.view->setDelegate(&transient);
    }
    QTest::keyClick(w.view, Qt::Key_Backspace);
    EXPECT_EQ(w.menuFired, 2);
}

TYPED_TEST(KeysReachTheDelegateFirst, AViewWithoutDelegateHandlesKeysAsUsual)
{
    KeyWindow<TypeParam> w;
    w.deleteItem->setEnabled(false);
    w.view->setCurrentIndex(w.model.index(0, 0));
    QTest::keyClick(w.view, Qt::Key_Down);
    EXPECT_EQ(w.view->currentIndex().row(), 1);
}

class DoubleClickTarget : public QObject
{
    Q_OBJECT
public:
    int opens = 0;
public slots:
    void openPreview(QObject*) { ++opens; }
};

}  // namespace

TEST(MVNSImageView, DoubleClickSendsTheDoubleActionAndRightClicksNever)
{
    test::application();
    MVNSImageView view;
    view.resize(40, 40);
    DoubleClickTarget target;
    view.setTarget(&target);
    // A double click: press, release, then the second press (as a double click) and its release.
    auto doubleClick = [&view](Qt::MouseButton button) {
        QTest::mouseDClick(&view, button);
        QTest::mouseRelease(&view, button);
    };
    doubleClick(Qt::LeftButton);
    EXPECT_EQ(target.opens, 0);  // no double action yet
    view.setDoubleAction("openPreview");
    doubleClick(Qt::LeftButton);
    EXPECT_EQ(target.opens, 1);
    doubleClick(Qt::RightButton);
    QTest::mouseClick(&view, Qt::LeftButton);
    EXPECT_EQ(target.opens, 1);
}

TEST(MVGradientTableView, SelectionRunsAreConsecutiveRowsLowestFirst)
{
    using Runs = std::vector<std::pair<int, int>>;
    EXPECT_EQ(MVGradientTableView::selectionRuns({5, 0, 2, 1}), (Runs{{0, 2}, {5, 5}}));
    EXPECT_EQ(MVGradientTableView::selectionRuns({}), Runs{});
    EXPECT_EQ(MVGradientTableView::selectionRuns({3, 4, 7, 8, 9}), (Runs{{3, 4}, {7, 9}}));
}

TEST(MVGradientTableView, DrawsEachRunWithATopLineExceptFromRowZero)
{
    test::application();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* table = new MVGradientTableView(&window);
    layout->addWidget(table);
    QStandardItemModel model(8, 1);
    table->setModel(&model);
    table->setShowGrid(false);
    const Gradient red(QColor(200, 0, 0), QColor(255, 150, 150));
    const Gradient blue(QColor(0, 0, 200), QColor(150, 150, 255));
    table->setActiveRowSelectionGradient(red);
    table->setInactiveRowSelectionGradient(blue);
    for (int row : {0, 1, 2, 5})
        table->selectionModel()->select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window.resize(200, 300);
    window.show();
    table->clearFocus();

    const QImage image = table->viewport()->grab().toImage();
    const int x = 20;
    const int top5 = table->rowViewportPosition(5);
    const int bottom5 = top5 + table->rowHeight(5) - 1;
    // Unfocused: the inactive gradient; row 5 starts with a line of its first colour, then runs light to dark.
    EXPECT_EQ(image.pixelColor(x, top5), QColor(0, 0, 200));
    EXPECT_GT(image.pixelColor(x, top5 + 1).red(), image.pixelColor(x, bottom5).red());
    // Rows 0 to 2 are one run: no line at row 0's top, none between rows 1 and 2.
    EXPECT_NE(image.pixelColor(x, 0), QColor(0, 0, 200));
    EXPECT_NE(image.pixelColor(x, table->rowViewportPosition(2)), QColor(0, 0, 200));
    EXPECT_EQ(image.pixelColor(x, table->rowViewportPosition(3) + 2), QColor(Qt::white));

    // With one gradient missing the selection is the style's own.
    table->setInactiveRowSelectionGradient(std::nullopt);
    const QImage plain = table->viewport()->grab().toImage();
    EXPECT_NE(plain.pixelColor(x, top5), QColor(0, 0, 200));
}

TEST(MVGradientTableView, AClickDoesNotTakeTheFocusUnlessAllowed)
{
    test::application();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    auto* table = new MVGradientTableView(&window);
    layout->addWidget(other);
    layout->addWidget(table);
    QStandardItemModel model(3, 1);
    table->setModel(&model);
    window.show();
    other->setFocus();
    (void)QTest::qWaitForWindowActive(&window);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_TRUE(other->hasFocus());
    QTest::keyClick(other, Qt::Key_Tab);
    EXPECT_TRUE(table->hasFocus());
    other->setFocus();
    table->setAcceptsFirstResponderByMouse(true);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_TRUE(table->hasFocus());
}

#include "TableViewsTest.moc"
