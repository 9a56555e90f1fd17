#include "X11Desktop.h"

#include "app/recording-ui/XRCountdownController.h"
#include "app/recording-ui/XROverlayWindow.h"
#include "app/recording-ui/XRScreenSelectionControlWindow.h"
#include "app/recording-ui/XRScreenSelectionController.h"
#include "app/recording-ui/XRScreenSelectionViewLayerManager.h"
#include "app/store/support/XRHostTime.h"
#include "foundation/ScreenAdditions.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/UserDefaultsStore.h"
#include "tests/common/EventLoop.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace recordingui::x11test;

namespace {

constexpr int kReturnKey = 36;
constexpr int kAltKey = 64;
constexpr int kF4Key = 70;

QApplication& application()
{
    return x11TestApplication("tests_recording-ui_x11");
}

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QRgb halved(QRgb c) { return qRgb(qRed(c) / 2, qGreen(c) / 2, qBlue(c) / 2); }

testing::AssertionResult pixelIs(X11Desktop& desktop, QPoint p, QRgb expected, int tolerance)
{
    const QRgb actual = desktop.grab(QRect(p, QSize(1, 1))).pixel(0, 0);
    if (near(actual, expected, tolerance))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "at (" << p.x() << ", " << p.y() << ") " << std::hex << (actual & 0xffffff)
                                       << " instead of " << (expected & 0xffffff);
}

class XRSelectionWindowsX11Test : public testing::Test
{
protected:
    void SetUp() override
    {
        // The tests lay out monitors and paint the root: never on a server they did not start.
        if (qEnvironmentVariableIsEmpty("TESSARO_XVFB_SIZE"))
            GTEST_FAIL() << "run through tests/recording-ui/x11/with-wide-x-server";
        application();
        platform::UserDefaultsStore::setStandard(m_store);
        m_store.setValue(QStringLiteral("screenSelectionWidth"), 640);
        m_store.setValue(QStringLiteral("screenSelectionHeight"), 480);
        m_store.setValue(QStringLiteral("captureScale"), 1.0);
    }
    void TearDown() override
    {
        m_controller.reset();
        testsupport::spinFor(100);
        if (m_windowManager.state() != QProcess::NotRunning) {
            m_windowManager.kill();
            m_windowManager.waitForFinished();
        }
    }

    void startWindowManager()
    {
        m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(m_windowManager.waitForStarted());
        // Openbox names itself on the root once it manages the screen.
        ASSERT_TRUE(testsupport::spinUntil([] {
            return std::system("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'") == 0;
        }, 10000));
        testsupport::spinFor(300);
    }

    XRScreenSelectionController& show()
    {
        m_controller = std::make_unique<XRScreenSelectionController>(nullptr, [](const platform::Error&) {});
        m_controller->showScreenSelection([this](bool value) { m_answers.push_back(value); });
        EXPECT_TRUE(testsupport::spinUntil([this] {
            for (XRScreenSelectionWindow* window : m_controller->screenSelectionWindows())
                if (!window->isVisible() || !X11Desktop::shared().isViewable(xcb_window_t(window->winId())))
                    return false;
            return true;
        }));
        testsupport::spinFor(300);
        return *m_controller;
    }
    XRScreenSelectionWindow* windowOn(const QString& name)
    {
        for (XRScreenSelectionWindow* window : m_controller->screenSelectionWindows())
            if (window->screenForSelection().name == name)
                return window;
        return nullptr;
    }
    // The fake input has reached the server (X11Desktop waits for that); a round trip on Qt's own connection then
    // puts every event it made into Qt's queue before the events are handled.
    void spinInput()
    {
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            std::free(xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()), nullptr));
        testsupport::spinFor(60);
    }

    QTemporaryDir m_folder;
    platform::UserDefaultsStore m_store{QStringLiteral("org.tessaro.Tessaro"), m_folder.path()};
    std::unique_ptr<XRScreenSelectionController> m_controller;
    std::vector<bool> m_answers;
    QProcess m_windowManager;
};

TEST_F(XRSelectionWindowsX11Test, QtSeesBothMonitorsInGlobalPoints)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    QStringList names;
    for (QScreen* screen : screens)
        names << screen->name();
    names.sort();
    EXPECT_EQ(names, (QStringList{"LEFT", "MAIN"}));
    for (QScreen* screen : screens) {
        if (screen->name() == QStringLiteral("LEFT"))
            EXPECT_EQ(appkit::screenFrame(screen), QRectF(-1280, -120, 1280, 1024));
        else
            EXPECT_EQ(appkit::screenFrame(screen), QRectF(0, 0, 1920, 1080));
    }
}

// An area drawn with the pointer on the monitor that is not the primary one, its pixels, and the answer.
TEST_F(XRSelectionWindowsX11Test, DrawingOnTheOtherMonitorDimsOutsideFramesTheAreaAndStoresItGlobally)
{
    X11Desktop& desktop = X11Desktop::shared();
    XRScreenSelectionController& controller = show();
    ASSERT_EQ(controller.screenSelectionWindows().size(), 2u);
    ASSERT_EQ(controller.selectedScreenWindow(), windowOn(QStringLiteral("MAIN")));
    desktop.saveScreenshot(QStringLiteral("selection-initial"));

    // A click on the other monitor chooses it; then a drag draws the area.
    desktop.click(640, 700);
    spinInput();
    ASSERT_EQ(controller.selectedScreenWindow(), windowOn(QStringLiteral("LEFT")));
    desktop.moveTo(100, 276);
    spinInput();
    desktop.press();
    spinInput();
    for (int step = 1; step <= 10; ++step) {
        desktop.moveTo(100 + 40 * step, 276 + 30 * step);
        spinInput();
    }
    desktop.release();
    spinInput();
    // Root (100, 276)-(500, 576) on a monitor whose top is at root y 176 and 1024 high: y up from its bottom.
    EXPECT_EQ(controller.selectionRect(), QRectF(100, 624, 400, 300));
    desktop.moveTo(1000, 1100);  // away from the area, so no window highlight lies over it
    spinInput();
    desktop.saveScreenshot(QStringLiteral("selection-drawn"));

    const QRect area(100, 276, 400, 300);
    for (const QPoint inside : {QPoint(130, 300), QPoint(300, 300), QPoint(470, 560)})
        EXPECT_TRUE(pixelIs(desktop, inside, patternAt(inside.x(), inside.y()), 0));
    for (const QPoint outside : {QPoint(50, 900), QPoint(1200, 250), QPoint(600, 1150)})
        EXPECT_TRUE(pixelIs(desktop, outside, halved(patternAt(outside.x(), outside.y())), 1));
    // The border, 6 drawn pixels wide, lies just outside the area.
    const QRgb accent = XRScreenSelectionViewLayerManager::accentColor().rgb();
    // At a fractional scale the border's outer pixel may be partly covered: check the ones it covers wholly.
    const int ring = int(std::floor(6 * windowOn(QStringLiteral("LEFT"))->screenForSelection().devicePixelRatio));
    EXPECT_TRUE(pixelIs(desktop, QPoint(300, area.top() - 3), accent, 2));
    EXPECT_TRUE(pixelIs(desktop, QPoint(area.left() - 6, 480), accent, 2));
    EXPECT_TRUE(pixelIs(desktop, QPoint(300, area.bottom() + 6), accent, 2));
    EXPECT_TRUE(pixelIs(desktop, QPoint(area.right() + 1, 350), accent, 2));
    EXPECT_TRUE(pixelIs(desktop, QPoint(area.left() - ring, 480), accent, 2));
    EXPECT_TRUE(pixelIs(desktop, QPoint(area.left() - ring - 3, 480), halved(patternAt(area.left() - ring - 3, 480)), 1));

    desktop.tap(kReturnKey);
    spinInput();
    ASSERT_EQ(m_answers, std::vector<bool>{true});
    EXPECT_EQ(platform::KeyedUnarchiver::rectFromString(m_store.stringForKey(QStringLiteral("screenSelectionRect"))),
              QRectF(-1180, 504, 400, 300));

    // The next selection's picture holds none of the first one's windows: outside still half the picture.
    show();
    EXPECT_TRUE(pixelIs(desktop, QPoint(50, 900), halved(patternAt(50, 900)), 1));
    EXPECT_TRUE(pixelIs(desktop, QPoint(130, 300), patternAt(130, 300), 0));
}

TEST_F(XRSelectionWindowsX11Test, TheWindowManagersCloseCancelsOnce)
{
    startWindowManager();
    X11Desktop& desktop = X11Desktop::shared();
    show();
    desktop.saveScreenshot(QStringLiteral("selection-openbox"));
    desktop.click(1900, 300);
    spinInput();
    desktop.keyDown(kAltKey);
    desktop.tap(kF4Key);
    desktop.keyUp(kAltKey);
    ASSERT_TRUE(testsupport::spinUntil([this] { return !m_answers.empty(); }, 5000));
    testsupport::spinFor(300);
    EXPECT_EQ(m_answers, std::vector<bool>{false});
}

// Root rectangles on the left monitor as its view's points: y up from the monitor's bottom.
QRectF leftViewRect(const QRect& root)
{
    return QRectF(root.x() - kLeftMonitor.x(), kLeftMonitor.bottom() + 1 - (root.y() + root.height()), root.width(),
                  root.height());
}

TEST_F(XRSelectionWindowsX11Test, ClickingWindowsTakesTheirFramesShiftAddsAndFitMovesOne)
{
    startWindowManager();
    X11Desktop& desktop = X11Desktop::shared();
    const xcb_window_t first = desktop.createPlacedClientWindow(QRect(200, 400, 300, 200), qRgb(200, 40, 40));
    const xcb_window_t second = desktop.createPlacedClientWindow(QRect(700, 300, 200, 150), qRgb(40, 40, 200));
    // Framed by openbox: the frames take the title bars.
    ASSERT_TRUE(testsupport::spinUntil([&] { return desktop.frameOf(first).height() > 200 && desktop.frameOf(second).height() > 150; }, 10000))
        << "openbox gave the windows no title bars";
    testsupport::spinFor(300);
    const QRect firstFrame = desktop.frameOf(first), secondFrame = desktop.frameOf(second);

    XRScreenSelectionController& controller = show();
    desktop.click(1000, 1100);  // chooses the left monitor, away from both windows
    spinInput();
    ASSERT_EQ(controller.selectedScreenWindow(), windowOn(QStringLiteral("LEFT")));
    XRScreenSelectionView* view = controller.selectedScreenWindow()->selectionView();

    desktop.moveTo(firstFrame.center().x(), firstFrame.center().y());
    spinInput();
    EXPECT_EQ(view->highlightedWindowID(), first);
    desktop.saveScreenshot(QStringLiteral("selection-highlight"));
    desktop.click(firstFrame.center().x(), firstFrame.center().y());
    spinInput();
    EXPECT_EQ(controller.selectionRect(), leftViewRect(firstFrame));

    constexpr int kShiftKey = 50;
    desktop.keyDown(kShiftKey);
    desktop.click(secondFrame.center().x(), secondFrame.center().y());
    desktop.keyUp(kShiftKey);
    spinInput();
    EXPECT_EQ(controller.selectionRect(), leftViewRect(firstFrame) | leftViewRect(secondFrame));

    view->setSelectionRect(QRectF(100, 100, 500, 400), view->selectionAspect(), 0);
    view->fitWindowToSelection(0, first);
    ASSERT_TRUE(testsupport::spinUntil([&] { return desktop.frameOf(first) == QRect(100, 700, 500, 400); }, 3000))
        << "the frame is at " << desktop.frameOf(first).x() << ", " << desktop.frameOf(first).y() << " "
        << desktop.frameOf(first).width() << " × " << desktop.frameOf(first).height();
    controller.cancelButton();
    desktop.destroyWindow(first);
    desktop.destroyWindow(second);
}

TEST_F(XRSelectionWindowsX11Test, CountdownWindowsLetClicksThroughAndAreGoneBeforeTheRecordingStarts)
{
    X11Desktop& desktop = X11Desktop::shared();
    const xcb_window_t client = desktop.createClientWindow(QRect(1500, 300, 400, 300), qRgb(20, 120, 40));
    testsupport::spinFor(200);
    desktop.takeButtonPresses(client);

    QScreen* left = nullptr;
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == QStringLiteral("LEFT"))
            left = screen;
    ASSERT_NE(left, nullptr);
    XRCountdownController countdown;
    std::uint64_t finish = 0;
    int completions = 0;
    std::uint64_t completedAt = 0;
    const std::uint64_t called = XRCurrentHostTime();
    countdown.startCountdownOnScreen(appkit::displayID(left), &finish, [&] {
        ++completions;
        completedAt = XRCurrentHostTime();
    });
    EXPECT_GE(finish, called + XRConvertSecondsToHostTime(5.5));
    EXPECT_LT(finish, called + XRConvertSecondsToHostTime(5.55));
    std::vector<xcb_window_t> ours;
    for (XROverlayWindow* window : countdown.windows())
        ours.push_back(xcb_window_t(window->winId()));
    ASSERT_TRUE(testsupport::spinUntil([&] { return countdown.countdownView() && countdown.countdownView()->countText() == "3"; }, 4000));
    // The shaped picture of "3" on the screen: the screen between the rings shows through.
    const QPoint centre = kLeftMonitor.topLeft() + QPoint(640, 512);
    const auto onRing = [&](double fraction) {
        const double r = 1024 * fraction / 2 / std::sqrt(2.0);
        return centre + QPoint(int(std::lround(r)), -int(std::lround(r)));
    };
    testsupport::spinUntil([&] {
        return pixelIs(desktop, onRing(0.6), qRgb(204, 204, 204), 3) &&
               pixelIs(desktop, onRing(0.5), patternAt(onRing(0.5).x(), onRing(0.5).y()), 0);
    }, 3000);
    desktop.saveScreenshot(QStringLiteral("countdown-3"));

    for (const xcb_window_t window : ours) {
        if (desktop.isViewable(window))
            EXPECT_EQ(desktop.inputRectangleCount(window), 0);
    }
    // The rings of 0.6 and 0.4 × the height, in 80 % white, seen at 45°; outside the strokes the screen as it was.
    EXPECT_TRUE(pixelIs(desktop, onRing(0.6), qRgb(204, 204, 204), 3));
    EXPECT_TRUE(pixelIs(desktop, onRing(0.4), qRgb(204, 204, 204), 3));
    EXPECT_TRUE(pixelIs(desktop, onRing(0.5), patternAt(onRing(0.5).x(), onRing(0.5).y()), 0));
    // The crosshair's grey: 40 % white over black, as the window is shaped without a compositing manager.
    EXPECT_TRUE(pixelIs(desktop, centre + QPoint(0, 150), qRgb(102, 102, 102), 3));
    EXPECT_TRUE(pixelIs(desktop, QPoint(100, 300), patternAt(100, 300), 0));
    // A click on the other monitor reaches the client there.
    desktop.click(1700, 450);
    spinInput();
    EXPECT_EQ(desktop.takeButtonPresses(client), 1);

    ASSERT_TRUE(testsupport::spinUntil([&] { return completions == 1; }, 8000));
    // The windows are unmapped when the completion runs, ahead of the recording's start.
    const std::uint64_t start = finish + XRConvertSecondsToHostTime(0.2);
    EXPECT_LT(completedAt, start);
    for (const xcb_window_t window : ours)
        EXPECT_FALSE(desktop.isViewable(window));
    EXPECT_TRUE(testsupport::spinUntil([&] {
        return bool(pixelIs(desktop, onRing(0.6), patternAt(onRing(0.6).x(), onRing(0.6).y()), 0));
    }, 3000)) << "the screen under the countdown was not shown again";
    desktop.destroyWindow(client);
}

// With a compositing manager the countdown is a translucent picture: the vignette darkens the recorded screen, the
// other monitor gets a transparent overlay, and neither takes a click.
TEST_F(XRSelectionWindowsX11Test, UnderACompositingManagerTheOverlaysBlendAndStillLetClicksThrough)
{
    QProcess compositor;
    compositor.start(QStringLiteral("xcompmgr"), {});
    ASSERT_TRUE(compositor.waitForStarted());
    // It owns _NET_WM_CM_S0 once it composites.
    ASSERT_TRUE(testsupport::spinUntil([] { return std::system("xprop -root >/dev/null 2>&1") == 0; }));
    testsupport::spinFor(800);
    X11Desktop& desktop = X11Desktop::shared();
    const xcb_window_t client = desktop.createClientWindow(QRect(1500, 300, 400, 300), qRgb(20, 120, 40));
    testsupport::spinFor(200);
    desktop.takeButtonPresses(client);
    QScreen* left = nullptr;
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == QStringLiteral("LEFT"))
            left = screen;
    ASSERT_NE(left, nullptr);

    XRCountdownController countdown;
    std::uint64_t finish = 0;
    countdown.startCountdownOnScreen(appkit::displayID(left), &finish, [] {});
    ASSERT_TRUE(testsupport::spinUntil([&] { return countdown.countdownView() && countdown.countdownView()->countText() == "3"; }, 4000));
    testsupport::spinFor(200);
    desktop.saveScreenshot(QStringLiteral("countdown-composited"));
    ASSERT_EQ(countdown.windows().size(), 2u);
    for (XROverlayWindow* window : countdown.windows()) {
        EXPECT_TRUE(desktop.isViewable(xcb_window_t(window->winId())));
        EXPECT_EQ(desktop.inputRectangleCount(xcb_window_t(window->winId())), 0);
    }
    // 600 drawn pixels and more from the centre the vignette is black at half opacity; nearer, lighter.
    const QPoint corner = kLeftMonitor.topLeft() + QPoint(20, 1000);
    if (left->devicePixelRatio() == 1.0) {
        EXPECT_TRUE(pixelIs(desktop, corner, halved(patternAt(corner.x(), corner.y())), 3));
    } else {
        const QRgb seen = desktop.grab(QRect(corner, QSize(1, 1))).pixel(0, 0), bare = patternAt(corner.x(), corner.y());
        EXPECT_LT(qRed(seen) + qGreen(seen) + qBlue(seen), (qRed(bare) + qGreen(bare) + qBlue(bare)) * 9 / 10);
    }
    desktop.click(1700, 450);
    spinInput();
    EXPECT_EQ(desktop.takeButtonPresses(client), 1);
    countdown.stop();
    testsupport::spinFor(500);
    desktop.destroyWindow(client);
    compositor.kill();
    compositor.waitForFinished();
}

}  // namespace

namespace {

// A small area just left of the main monitor's centre: its info box shows beside it, clear of the control window,
// and the arrows typed into the control window (as where it holds the keyboard) move the area.
TEST_F(XRSelectionWindowsX11Test, ASmallAreasInfoBoxStaysInSightAndTheControlWindowsArrowsMoveIt)
{
    constexpr int kLeftKey = 113, kUpKey = 111;
    startWindowManager();
    m_store.setValue(QStringLiteral("screenSelectionRect"), platform::KeyedArchiver::stringFromRect({900, 500, 60, 40}));
    X11Desktop& desktop = X11Desktop::shared();
    XRScreenSelectionController& controller = show();
    ASSERT_EQ(controller.selectedScreenWindow(), windowOn(QStringLiteral("MAIN")));
    ASSERT_EQ(controller.selectionRect(), QRectF(900, 500, 60, 40));
    XRScreenSelectionControlWindow* control = controller.controlWindow();
    ASSERT_TRUE(testsupport::spinUntil([&] { return X11Desktop::shared().isViewable(xcb_window_t(control->winId())); }));
    testsupport::spinFor(300);
    desktop.saveScreenshot(QStringLiteral("selection-small-area"));

    // The main monitor lies at root (1280, 0), 1080 high; the layers count X pixels up from its bottom.
    const QRect controlOnRoot = desktop.frameOf(xcb_window_t(control->winId()));
    const QRectF box = controller.selectedScreenWindow()->selectionView()->layerManager().infoBoxRect();
    const QRect boxOnRoot(int(1280 + box.x()), int(1080 - box.y() - box.height()), int(box.width()), int(box.height()));
    EXPECT_FALSE(boxOnRoot.intersects(controlOnRoot))
        << "box " << boxOnRoot.x() << "," << boxOnRoot.y() << " " << boxOnRoot.width() << "×" << boxOnRoot.height()
        << ", control window " << controlOnRoot.x() << "," << controlOnRoot.y() << " " << controlOnRoot.width() << "×"
        << controlOnRoot.height();
    // The box is drawn there: darker than the half-dimmed picture around it.
    const QPoint inBox = boxOnRoot.topLeft() + QPoint(10, 10);
    EXPECT_FALSE(pixelIs(desktop, inBox, halved(patternAt(inBox.x(), inBox.y())), 1)) << "the info box is drawn";

    // A click on the control window's plain background gives it the keyboard (its width field keeps the focus,
    // untouched); its arrows nudge the area.
    desktop.click(controlOnRoot.x() + 4, controlOnRoot.y() + controlOnRoot.height() / 2);
    ASSERT_TRUE(testsupport::spinUntil([&] { return control->isActiveWindow(); })) << "the control window has focus";
    desktop.tap(kLeftKey);
    desktop.tap(kUpKey);
    ASSERT_TRUE(testsupport::spinUntil([&] { return controller.selectionRect() == QRectF(899, 501, 60, 40); }))
        << controller.selectionRect().x() << ", " << controller.selectionRect().y();
    EXPECT_EQ(control->xField->text(), QStringLiteral("899"));
    EXPECT_EQ(control->yField->text(), QStringLiteral("501"));
    desktop.tap(kReturnKey);
    ASSERT_TRUE(testsupport::spinUntil([&] { return m_answers == std::vector<bool>{true}; }));
}

}  // namespace
