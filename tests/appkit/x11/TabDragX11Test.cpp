// A tab dragged with real pointer input (XTest) from one window's bar into another's, under the test X server.

#include "appkit/MVTabBarControl.h"
#include "appkit/MVTabBarDragEffect.h"

#include <QApplication>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <memory>

using namespace appkit;

namespace {

class Delegate : public QObject, public MVTabBarControlDelegate
{
public:
    explicit Delegate(Method method) : m_method(method) {}
    bool implements(Method method) const override { return method == m_method; }
    bool tabViewValidateDrop(MVTabView*, const MVTabDraggingInfo&, MVTabViewItem*, const QVariant&, QWidget*) override
    {
        return true;
    }

private:
    Method m_method;
};

struct BarWindow
{
    BarWindow(const QStringList& labels, QPoint position, MVTabBarControlDelegate::Method method) : delegate(method)
    {
        window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
        window->setGeometry(QRect(position, QSize(400, 160)));
        bar = new MVTabBarControl(window.get());
        bar->setGeometry(0, 0, 400, 22);
        for (const QString& label : labels)
            tabView.addTabViewItem(std::make_shared<MVTabViewItem>(label));
        bar->setDelegate(&delegate);
        bar->setTabView(&tabView);
    }
    QStringList labels() const
    {
        QStringList result;
        for (const MVTabViewItemPtr& item : tabView.tabViewItems())
            result << item->label();
        return result;
    }

    std::unique_ptr<QWidget> window;
    MVTabView tabView;
    MVTabBarControl* bar = nullptr;
    Delegate delegate;
};

// Pointer input as a user gives it: through the X server, not into Qt's queue.
class FakePointer
{
public:
    FakePointer() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection) == 0)
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~FakePointer() { xcb_disconnect(m_connection); }
    bool isValid() const { return m_root != XCB_NONE; }
    void moveTo(QPoint p) { fake(XCB_MOTION_NOTIFY, 0, p); }
    void press() { fake(XCB_BUTTON_PRESS, 1); }
    void release() { fake(XCB_BUTTON_RELEASE, 1); }

private:
    void fake(std::uint8_t type, std::uint8_t detail, QPoint p = {})
    {
        xcb_test_fake_input(m_connection, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? m_root : XCB_NONE,
                            std::int16_t(p.x()), std::int16_t(p.y()), 0);
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        // Let the application take the event before the next one.
        QTest::qWait(25);
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_NONE;
};

}  // namespace

TEST(TabDragX11, ATabDraggedOutOfOneBarLandsInAnotherWindowsBar)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "no X server";
    FakePointer pointer;
    ASSERT_TRUE(pointer.isValid());
    BarWindow source({"A1", "A2"}, QPoint(100, 100), MVTabBarControlDelegate::Method::UntitledWindow);
    BarWindow destination({"B1"}, QPoint(100, 500), MVTabBarControlDelegate::Method::ValidateDrop);
    destination.window->show();
    source.window->show();
    source.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(destination.window.get()));
    ASSERT_TRUE(QTest::qWaitForWindowActive(source.window.get()));

    QWidget* effectWindow = MVTabBarDragEffect::sharedTabBarDragEffect()->window();
    bool effectTookFocus = false;
    QObject watching;
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &watching, [&](QWindow* focus) {
        if (focus && focus == effectWindow->windowHandle())
            effectTookFocus = true;
    });

    const QPoint start = source.bar->mapToGlobal(QPoint(50, 10));
    pointer.moveTo(start);
    pointer.press();
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.tabView.selectedTabViewItem()->label() == QLatin1String("A1"); }, 5000));
    // Straight down out of the bar, then across to the other window's bar.
    for (int y = 20; y <= 200; y += 20)
        pointer.moveTo(start + QPoint(0, y));
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.bar->tabBarCellTornOff() != nullptr; }, 5000));
    EXPECT_TRUE(effectWindow->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), source.window.get());
    const QPoint target = destination.bar->mapToGlobal(QPoint(300, 10));
    for (int step = 1; step <= 10; ++step)
        pointer.moveTo(start + QPoint(0, 200) + (target - start - QPoint(0, 200)) * step / 10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return destination.bar->cells().size() == 2; }, 5000));
    EXPECT_TRUE(MVTabBarDragEffect::sharedTabBarDragEffect()->isShowingTab());
    pointer.release();

    ASSERT_TRUE(QTest::qWaitFor([&] { return destination.tabView.numberOfTabViewItems() == 2; }, 5000));
    EXPECT_TRUE(destination.labels().contains(QStringLiteral("A1")));
    EXPECT_EQ(source.labels(), QStringList({"A2"}));
    EXPECT_EQ(destination.tabView.selectedTabViewItem()->label(), QStringLiteral("A1"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !effectWindow->isVisible(); }, 5000));
    EXPECT_FALSE(effectTookFocus);
    EXPECT_NE(QApplication::activeWindow(), effectWindow);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST(TabDragX11, TheOnlyTabDraggedToAnotherBarTakesThePointerAlongAndClosesItsWindow)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "no X server";
    FakePointer pointer;
    ASSERT_TRUE(pointer.isValid());
    BarWindow source({"Only"}, QPoint(600, 100), MVTabBarControlDelegate::Method::UntitledWindow);
    BarWindow destination({"B1"}, QPoint(600, 500), MVTabBarControlDelegate::Method::ValidateDrop);
    destination.window->show();
    source.window->show();
    source.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(destination.window.get()));
    ASSERT_TRUE(QTest::qWaitForWindowActive(source.window.get()));

    const QPoint start = source.bar->mapToGlobal(QPoint(50, 10));
    pointer.moveTo(start);
    pointer.press();
    for (int y = 20; y <= 200; y += 20)
        pointer.moveTo(start + QPoint(0, y));
    // Its window is hidden with it; the moves still reach the bar through the floating picture's grab.
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.bar->isWindowHiddenBecauseItIsDragSource(); }, 5000));
    EXPECT_FALSE(source.window->isVisible());
    const QPoint target = destination.bar->mapToGlobal(QPoint(300, 10));
    for (int step = 1; step <= 10; ++step)
        pointer.moveTo(start + QPoint(0, 200) + (target - start - QPoint(0, 200)) * step / 10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return destination.bar->cells().size() == 2; }, 5000));
    pointer.release();

    ASSERT_TRUE(QTest::qWaitFor([&] { return destination.tabView.numberOfTabViewItems() == 2; }, 5000));
    EXPECT_TRUE(source.labels().isEmpty());
    EXPECT_FALSE(source.window->isVisible());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

