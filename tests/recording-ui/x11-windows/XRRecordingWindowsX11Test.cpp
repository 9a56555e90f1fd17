#include "X11Desktop.h"

#include "app/recording-ui/XRCameraSelectionController.h"
#include "app/recording-ui/XRDelayedStartIndicator.h"
#include "app/recording-ui/XRMovieBoundsView.h"
#include "app/recording-ui/XRMovieBoundsWindow.h"
#include "app/recording-ui/XRPauseIndicator.h"
#include "app/recording-ui/XRPauseIndicatorView.h"
#include "app/recording-ui/XROverlayWindow.h"
#include "app/recording-ui/XRRecordingDelayPanel.h"
#include "app/recording-ui/XRRecordingTimerPanel.h"
#include "app/recording-ui/XRRecordingUIServices.h"
#include "app/recording-ui/XRScreenSelectionControlWindow.h"
#include "app/recording-ui/XRScreenSelectionController.h"
#include "platform/UserDefaultsStore.h"
#include "tests/recording-ui/widgets/RecordingUITestSupport.h"
#include "tests/common/EventLoop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

using namespace recordingui::x11test;

namespace {

constexpr int kReturnKey = 36;
constexpr int kAltKey = 64;
constexpr int kF4Key = 70;

QApplication& application()
{
    return x11TestApplication("tests_recording-ui_x11-windows");
}

QRgb pixel(const QPoint& p)
{
    return X11Desktop::shared().grab(QRect(p, QSize(1, 1))).pixel(0, 0) | 0xff000000;
}

testing::AssertionResult pixelIs(QPoint p, QRgb expected, int tolerance = 0)
{
    const QRgb actual = pixel(p);
    if (std::abs(qRed(actual) - qRed(expected)) <= tolerance && std::abs(qGreen(actual) - qGreen(expected)) <= tolerance
        && std::abs(qBlue(actual) - qBlue(expected)) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "at (" << p.x() << ", " << p.y() << ") " << std::hex << (actual & 0xffffff)
                                       << " instead of " << (expected & 0xffffff);
}

QRgb bare(QPoint p) { return patternAt(p.x(), p.y()) | 0xff000000; }

// Root rectangles as screen coordinates: y up from the bottom of the main monitor (the primary), x from its left.
QRectF screenRectOfRoot(const QRect& root)
{
    return QRectF(root.x() - kMainMonitor.x(), kMainMonitor.bottom() + 1 - (root.y() + root.height()), root.width(),
                  root.height());
}

QScreen* qtScreen(const QString& name)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

enum class Desktop { Bare, WindowManager, Compositing };

class Session
{
public:
    explicit Session(Desktop desktop) : m_desktop(desktop)
    {
        if (desktop != Desktop::Bare) {
            m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
            m_windowManager.waitForStarted();
            testsupport::spinUntil([] {
                return std::system("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'") == 0;
            }, 10000);
        }
        if (desktop == Desktop::Compositing) {
            m_compositor.start(QStringLiteral("xcompmgr"), {});
            m_compositor.waitForStarted();
            testsupport::spinUntil([] {
                return std::system("xprop -root 2>/dev/null | grep -q _NET_WM_CM_S0 || "
                                   "xdpyinfo >/dev/null 2>&1 && false") == 0;
            }, 1500);
        }
        testsupport::spinFor(500);
    }
    ~Session()
    {
        for (QProcess* process : {&m_compositor, &m_windowManager}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
    }
    bool composited() const { return m_desktop == Desktop::Compositing; }

private:
    Desktop m_desktop;
    QProcess m_windowManager;
    QProcess m_compositor;
};

class RecordingWindowsX11Test : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("TESSARO_XVFB_SIZE"))
            GTEST_FAIL() << "run through tests/recording-ui/x11/with-wide-x-server";
        application();
    }
};

// ---------------------------------------------------------------------------------------------------------------
// The frame around the recorded area

// What a window manager sends when the user closes a window.
void sendDeleteWindow(xcb_window_t window)
{
    xcb_connection_t* c = X11Desktop::shared().connection();
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    X11Desktop::shared().sync();
}

class FrameRing : public RecordingWindowsX11Test, public testing::WithParamInterface<Desktop> {};

// Every side of the area: its own edge pixels and the clear pixel beside them untouched, the ring black from the
// second pixel out, then the screen again (darkened by the shadow only under a compositing manager).
void expectRingAround(const QRect& area, double scale, bool composited)
{
    const XRMovieBoundsView::RingExtent ring = XRMovieBoundsView::ringExtent(scale);
    struct Side {
        QPoint along;   // a point on the area's edge
        QPoint outward; // one pixel away from the area
    };
    std::vector<Side> sides;
    for (const double f : {0.1, 0.5, 0.9}) {
        const int x = area.left() + int(area.width() * f), y = area.top() + int(area.height() * f);
        sides.push_back({QPoint(x, area.top()), QPoint(0, -1)});
        sides.push_back({QPoint(x, area.bottom()), QPoint(0, 1)});
        sides.push_back({QPoint(area.left(), y), QPoint(-1, 0)});
        sides.push_back({QPoint(area.right(), y), QPoint(1, 0)});
    }
    for (const Side& side : sides) {
        EXPECT_TRUE(pixelIs(side.along, bare(side.along))) << "inside the area";
        EXPECT_TRUE(pixelIs(side.along - side.outward * 3, bare(side.along - side.outward * 3))) << "inside the area";
        EXPECT_TRUE(pixelIs(side.along + side.outward, bare(side.along + side.outward))) << "the clear pixel";
        for (int d = ring.first; d <= ring.last; ++d)
            EXPECT_TRUE(pixelIs(side.along + side.outward * d, qRgb(0, 0, 0), 2)) << "ring pixel " << d;
        const QPoint beyond = side.along + side.outward * (ring.last + 1);
        if (!composited) {
            EXPECT_TRUE(pixelIs(beyond, bare(beyond))) << "beyond the ring";
        } else {
            const QRgb seen = pixel(beyond), was = bare(beyond);
            EXPECT_LT(qRed(seen) + qGreen(seen) + qBlue(seen), qRed(was) + qGreen(was) + qBlue(was)) << "shadow";
        }
    }
    // The corners are closed.
    EXPECT_TRUE(pixelIs(area.topLeft() - QPoint(ring.first, ring.first), qRgb(0, 0, 0), 2));
    EXPECT_TRUE(pixelIs(area.bottomRight() + QPoint(ring.last, ring.last), qRgb(0, 0, 0), 2));
    EXPECT_TRUE(pixelIs(area.topLeft() - QPoint(1, 1), bare(area.topLeft() - QPoint(1, 1))));
}

TEST_P(FrameRing, LiesOutsideTheAreaFromTheFirstFrameAndFollowsMovesFromAWorkerThread)
{
    const Session session(GetParam());
    X11Desktop& desktop = X11Desktop::shared();
    QScreen* left = qtScreen(QStringLiteral("LEFT"));
    ASSERT_NE(left, nullptr);
    const double scale = left->devicePixelRatio();
    const QRect area(101, 301, 401, 299);  // odd sizes and places: no fractional scale divides them evenly
    std::unique_ptr<XRMovieBoundsWindow> window(XRMovieBoundsWindow::windowWithFrame(screenRectOfRoot(kLeftMonitor)));
    window->setScreenSelectionRect(screenRectOfRoot(area));
    window->orderFront();
    desktop.sync();
    if (!session.composited()) {
        // Before the program has drawn anything: the ring's shape and background are the whole picture.
        const XRMovieBoundsView::RingExtent ring = XRMovieBoundsView::ringExtent(scale);
        EXPECT_TRUE(pixelIs(QPoint(300, area.top() - ring.first), qRgb(0, 0, 0)));
        EXPECT_TRUE(pixelIs(QPoint(300, area.top() - 1), bare(QPoint(300, area.top() - 1))));
    }
    testsupport::spinFor(400);
    desktop.saveScreenshot(QStringLiteral("frame-%1").arg(int(GetParam())));
    expectRingAround(area, scale, session.composited());
    const xcb_window_t id = xcb_window_t(window->winId());
    EXPECT_EQ(desktop.inputRectangleCount(id), 0);

    // A move of the same size, then a resize, both from a worker thread as the capture side sends them.
    const QRect moved = area.translated(157, 203);
    std::thread([&] { window->setScreenSelectionRect(screenRectOfRoot(moved)); }).join();
    testsupport::spinFor(400);
    expectRingAround(moved, scale, session.composited());
    EXPECT_TRUE(pixelIs(QPoint(300, area.top() - 2), bare(QPoint(300, area.top() - 2)))) << "the old ring stayed";
    const QRect resized(moved.left(), moved.top(), 333, 251);
    std::thread([&] { window->setScreenSelectionRect(screenRectOfRoot(resized)); }).join();
    testsupport::spinFor(400);
    expectRingAround(resized, scale, session.composited());

    // A window manager's close changes nothing; hiding leaves the screen as it was.
    sendDeleteWindow(id);
    testsupport::spinFor(300);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(desktop.isViewable(id));
    window->orderOut();
    testsupport::spinFor(300);
    const XRMovieBoundsView::RingExtent ring = XRMovieBoundsView::ringExtent(scale);
    EXPECT_TRUE(pixelIs(QPoint(resized.center().x(), resized.top() - ring.first),
                        bare(QPoint(resized.center().x(), resized.top() - ring.first))));
}

INSTANTIATE_TEST_SUITE_P(Desktops, FrameRing,
                         testing::Values(Desktop::Bare, Desktop::WindowManager, Desktop::Compositing),
                         [](const testing::TestParamInfo<Desktop>& info) {
                             return std::string(info.param == Desktop::Bare            ? "NoWindowManager"
                                                : info.param == Desktop::WindowManager ? "Openbox"
                                                                                       : "OpenboxAndXcompmgr");
                         });

xcb_window_t focusedWindow()
{
    xcb_connection_t* c = X11Desktop::shared().connection();
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
    std::free(reply);
    return focus;
}

TEST_F(RecordingWindowsX11Test, ClicksOnTheFrameReachTheWindowBelowWhichKeepsTheFocus)
{
    const Session session(Desktop::WindowManager);
    X11Desktop& desktop = X11Desktop::shared();
    const xcb_window_t client = desktop.createPlacedClientWindow(QRect(1400, 200, 800, 600), qRgb(30, 90, 160));
    ASSERT_TRUE(testsupport::spinUntil([&] { return desktop.isViewable(client); }, 5000));
    testsupport::spinFor(300);
    // A first click makes it the window manager's active window too, as a person's would.
    const QRect clientArea = desktop.frameOf(client);
    desktop.click(clientArea.center().x(), clientArea.center().y());
    testsupport::spinFor(300);
    xcb_set_input_focus(desktop.connection(), XCB_INPUT_FOCUS_POINTER_ROOT, client, XCB_CURRENT_TIME);
    desktop.sync();
    ASSERT_TRUE(testsupport::spinUntil([&] { return focusedWindow() == client; }, 3000));
    desktop.takeButtonPresses(client);

    const QRect area(1600, 400, 300, 200);
    std::unique_ptr<XRMovieBoundsWindow> window(XRMovieBoundsWindow::windowWithFrame(screenRectOfRoot(kMainMonitor)));
    window->setScreenSelectionRect(screenRectOfRoot(area));
    window->orderFront();
    ASSERT_TRUE(testsupport::spinUntil([&] { return desktop.isViewable(xcb_window_t(window->winId())); }, 3000));
    ASSERT_TRUE(testsupport::spinUntil([&] { return pixel(QPoint(1700, area.top() - 2)) == qRgb(0, 0, 0); }, 3000));
    const XRMovieBoundsView::RingExtent ring =
        XRMovieBoundsView::ringExtent(qtScreen(QStringLiteral("MAIN"))->devicePixelRatio());
    // One click at a time, each once the last has arrived, as a person clicks: the window manager freezes the
    // pointer on a press into a managed window until it has looked at it, and of three presses made within a
    // millisecond on a busy machine one or two never arrived (none was under the frame's window).
    for (const QPoint at : {QPoint(1700, area.top() - ring.first), QPoint(area.left() - ring.last, 500), QPoint(1700, 500)}) {
        desktop.click(at.x(), at.y());
        int presses = 0;
        EXPECT_TRUE(testsupport::spinUntil([&] { return (presses += desktop.takeButtonPresses(client)) >= 1; }, 10000))
            << "a click at " << at.x() << ", " << at.y() << " never reached the window below";
        EXPECT_EQ(presses, 1) << "at " << at.x() << ", " << at.y();
    }
    EXPECT_EQ(focusedWindow(), client);
    desktop.destroyWindow(client);
}

// ---------------------------------------------------------------------------------------------------------------
// The pause bezel

TEST_F(RecordingWindowsX11Test, TheBezelShowsItsPictureNearTheBottomOfTheRecordedScreenAndIsGoneWhenTheCallReturns)
{
    X11Desktop& desktop = X11Desktop::shared();
    XRPauseIndicator indicator;
    indicator.setScreenProvider([] { return screenRectOfRoot(kLeftMonitor); });
    QScreen* left = qtScreen(QStringLiteral("LEFT"));
    const double scale = left->devicePixelRatio();
    // 140 points above the monitor's bottom, centred: in root pixels, y down.
    const int side = int(std::lround(210 * scale));
    const QRect expected(int(std::floor(kLeftMonitor.x() + kLeftMonitor.width() / 2.0 - side / 2.0)),
                         kLeftMonitor.bottom() + 1 - int(std::lround(140 * scale)) - side, side, side);
    QRgb bar = 0, between = 0, corner = 0;
    bool viewableDuring = false;
    // Shown once the frames before the pause are in, then for a second.
    QTimer::singleShot(int(XRPauseIndicator::kPausedSettleSeconds * 1000) + 400, [&] {
        desktop.saveScreenshot(QStringLiteral("bezel-paused"));
        const QPoint centre = expected.center();
        bar = pixel(centre + QPoint(int(-22 * scale), 0));
        between = pixel(centre);
        corner = pixel(expected.topLeft() + QPoint(int(20 * scale), int(20 * scale)));
        viewableDuring = desktop.isViewable(xcb_window_t(indicator.window()->winId()));
        EXPECT_EQ(desktop.inputRectangleCount(xcb_window_t(indicator.window()->winId())), 0);
    });
    QElapsedTimer clock;
    clock.start();
    indicator.paused();
    EXPECT_GE(clock.elapsed(), 1900 + int(XRPauseIndicator::kPausedSettleSeconds * 1000));
    EXPECT_LT(clock.elapsed(), 3000 + int(XRPauseIndicator::kPausedSettleSeconds * 1000));
    EXPECT_TRUE(viewableDuring);
    EXPECT_GT(qRed(bar) + qGreen(bar) + qBlue(bar), 3 * 200) << "the pause bar is light";
    const QRgb under = bare(expected.center());
    EXPECT_LT(qRed(between) + qGreen(between) + qBlue(between), qRed(under) + qGreen(under) + qBlue(under) + 1);
    EXPECT_LT(qRed(corner) + qGreen(corner) + qBlue(corner), 3 * 140) << "the bezel's dark square";
    const QRect placed = desktop.frameOf(xcb_window_t(indicator.window()->winId()));
    EXPECT_LE((placed.topLeft() - expected.topLeft()).manhattanLength(), 2);
    EXPECT_LE(std::abs(placed.width() - side), 2);
    EXPECT_FALSE(desktop.isViewable(xcb_window_t(indicator.window()->winId())));
    EXPECT_TRUE(pixelIs(expected.center(), under));
}

TEST_F(RecordingWindowsX11Test, ACallDuringTheWaitTakesTheBezelOverAndTheEarlierOneLeavesItAlone)
{
    X11Desktop& desktop = X11Desktop::shared();
    XRPauseIndicator indicator;
    indicator.setScreenProvider([] { return screenRectOfRoot(kMainMonitor); });
    std::vector<std::string> events;
    bool pausedPictureDuringSecond = true;
    QTimer::singleShot(400, [&] {
        events.push_back("second call");
        QTimer::singleShot(600, [&] { pausedPictureDuringSecond = indicator.view()->isPaused(); });
        indicator.unpaused();
        events.push_back("second returned");
    });
    QElapsedTimer clock;
    clock.start();
    indicator.paused();
    events.push_back("first returned");
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(events, (std::vector<std::string>{"second call", "second returned", "first returned"}));
    EXPECT_FALSE(pausedPictureDuringSecond) << "the later call shows its own picture";
    // The second call ran its full two seconds; the first returned as soon as control came back to it.
    EXPECT_GE(elapsed, 2300);
    EXPECT_LT(elapsed, 3400);
    EXPECT_FALSE(desktop.isViewable(xcb_window_t(indicator.window()->winId())));
    EXPECT_EQ(indicator.window()->windowOpacity(), 1.0);

    // Two calls in a row show it twice.
    int shown = 0;
    for (const bool paused : {true, false}) {
        QTimer::singleShot(int(XRPauseIndicator::kPausedSettleSeconds * 1000) + 300,
                           [&] { shown += desktop.isViewable(xcb_window_t(indicator.window()->winId())); });
        paused ? indicator.paused() : indicator.unpaused();
    }
    EXPECT_EQ(shown, 2);
}

// ---------------------------------------------------------------------------------------------------------------
// The delayed-start indicator and the camera-mode chooser: managed dialogs that take the keyboard

xcb_window_t clientWindowOf(QWidget* window) { return xcb_window_t(window->winId()); }

bool hasFocus(QWidget* window)
{
    const xcb_window_t focus = focusedWindow();
    return focus == clientWindowOf(window);
}

TEST_F(RecordingWindowsX11Test, TheIndicatorTakesTheKeyboardItsCancelEndsTheWaitAndTheWindowManagersCloseDoesNot)
{
    const Session session(Desktop::WindowManager);
    X11Desktop& desktop = X11Desktop::shared();
    XRDelayedStartIndicator indicator;
    int cancels = 0;
    indicator.setCancelHandler([&] {
        ++cancels;
        indicator.hideWindow();
    });
    indicator.setWaitingFor(2);
    indicator.showWindow();
    ASSERT_TRUE(testsupport::spinUntil([&] { return desktop.isViewable(clientWindowOf(indicator.window())); }, 3000));
    ASSERT_TRUE(testsupport::spinUntil([&] { return hasFocus(indicator.window()); }, 3000));
    testsupport::spinFor(300);
    desktop.saveScreenshot(QStringLiteral("indicator"));
    // Centred on the main monitor, framed by nobody.
    const QRect frame = desktop.frameOf(clientWindowOf(indicator.window()));
    EXPECT_LE((frame.center() - kMainMonitor.center()).manhattanLength(), 4);

    desktop.keyDown(kAltKey);
    desktop.tap(kF4Key);
    desktop.keyUp(kAltKey);
    testsupport::spinFor(500);
    EXPECT_TRUE(desktop.isViewable(clientWindowOf(indicator.window())));
    EXPECT_EQ(cancels, 0);

    QPushButton* cancel = indicator.cancelButton();
    const QPoint button = cancel->mapToGlobal(cancel->rect().center());
    const double scale = indicator.window()->devicePixelRatioF();
    const QPoint offset = indicator.window()->mapToGlobal(QPoint(0, 0));
    const QPoint root = frame.topLeft() + QPoint(int((button.x() - offset.x()) * scale), int((button.y() - offset.y()) * scale));
    desktop.click(root.x(), root.y());
    ASSERT_TRUE(testsupport::spinUntil([&] { return cancels == 1; }, 3000));
    testsupport::spinFor(200);
    EXPECT_FALSE(desktop.isViewable(clientWindowOf(indicator.window())));
}

class ChosenModes final : public XRCameraSelectionDelegate
{
public:
    std::vector<std::int32_t> modes;
    void cameraSelectionDidEnd(XRCameraSelectionController* chooser) override { modes.push_back(chooser->cameraMode()); }
};

TEST_F(RecordingWindowsX11Test, TheChooserIsCentredOnTheAreaTakesTheKeyboardAndReturnOrTheWindowManagersCloseConfirms)
{
    const Session session(Desktop::WindowManager);
    X11Desktop& desktop = X11Desktop::shared();
    ChosenModes answers;
    const QRect area(200, 400, 640, 480);  // on the left monitor
    for (const bool byClose : {false, true}) {
        XRCameraSelectionController chooser;
        chooser.setCameraMode(3);
        chooser.displayWindowWithDelegate(&answers, screenRectOfRoot(area));
        ASSERT_TRUE(testsupport::spinUntil([&] { return desktop.isViewable(clientWindowOf(chooser.window())); }, 3000));
        ASSERT_TRUE(testsupport::spinUntil([&] { return hasFocus(chooser.window()); }, 3000));
        testsupport::spinFor(400);
        if (!byClose)
            desktop.saveScreenshot(QStringLiteral("camera-chooser"));
        const QRect frame = desktop.frameOf(clientWindowOf(chooser.window()));
        EXPECT_LE((frame.center() - area.center()).manhattanLength(), 4)
            << frame.x() << ", " << frame.y() << " " << frame.width() << " × " << frame.height();
        if (byClose) {
            desktop.keyDown(kAltKey);
            desktop.tap(kF4Key);
            desktop.keyUp(kAltKey);
        } else {
            desktop.tap(kReturnKey);
        }
        ASSERT_TRUE(testsupport::spinUntil([&] { return answers.modes.size() == (byClose ? 2u : 1u); }, 3000));
        testsupport::spinFor(200);
        EXPECT_FALSE(desktop.isViewable(clientWindowOf(chooser.window())));
    }
    EXPECT_EQ(answers.modes, (std::vector<std::int32_t>{3, 3}));
}

// ---------------------------------------------------------------------------------------------------------------
// The delay and timer panels, opened from the area selection's record-options menu and answered by a person

// The root pixel at the middle of a widget of a shown window.
QPoint rootCentreOf(QWidget* widget)
{
    QWidget* window = widget->window();
    xcb_connection_t* c = X11Desktop::shared().connection();
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, xcb_window_t(window->winId()), X11Desktop::shared().root(), 0, 0), nullptr);
    const QPoint corner = origin ? QPoint(origin->dst_x, origin->dst_y) : QPoint();
    std::free(origin);
    const QPointF inside = QPointF(widget->mapTo(window, widget->rect().center())) * window->devicePixelRatioF();
    return corner + inside.toPoint();
}

class PanelsFromTheSelection : public RecordingWindowsX11Test
{
protected:
    void SetUp() override
    {
        RecordingWindowsX11Test::SetUp();
        platform::UserDefaultsStore::setStandard(m_store);
        m_store.setValue(QStringLiteral("screenSelectionWidth"), 640);
        m_store.setValue(QStringLiteral("screenSelectionHeight"), 480);
        m_store.setValue(QStringLiteral("captureScale"), 1.0);
    }

    // Shows the selection, then picks `item` of its record-options menu; `answerPanel` acts on the panel once
    // it has the keyboard. The selection's answer.
    std::optional<bool> runPanel(QAction* (XRScreenSelectionControlWindow::*item),
                                 const std::function<void(QDialog*)>& answerPanel)
    {
        std::optional<bool> answer;
        m_services.showScreenSelection(m_options, [&](bool record) { answer = record; });
        XRScreenSelectionController* selection = m_services.currentSelection();
        EXPECT_TRUE(testsupport::spinUntil([&] { return selection->controlWindow()->isVisible(); }, 3000));
        testsupport::spinFor(300);
        bool answered = false;
        // The selection fades its windows out in a loop of its own before the panel comes: wait on a timer,
        // never inside one.
        QTimer poll;
        int focusedTicks = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* panel = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (answered || !panel || !X11Desktop::shared().isViewable(xcb_window_t(panel->winId())) || !hasFocus(panel))
                return;
            if (++focusedTicks < 3)
                return;
            answered = true;
            poll.stop();
            X11Desktop::shared().saveScreenshot(QString::fromLatin1(panel->metaObject()->className()));
            answerPanel(panel);
        });
        poll.start(100);
        QTimer::singleShot(8000, [&] {
            if (auto* panel = qobject_cast<QDialog*>(QApplication::activeModalWidget()); panel && !answered) {
                ADD_FAILURE() << "the panel never took the keyboard; focus " << focusedWindow();
                panel->reject();
            }
        });
        (selection->controlWindow()->*item)->trigger();
        EXPECT_TRUE(answered);
        testsupport::spinUntil([&] { return answer.has_value(); }, 3000);
        return answer;
    }
    void click(QWidget* widget)
    {
        const QPoint at = rootCentreOf(widget);
        X11Desktop::shared().click(at.x(), at.y());
        testsupport::spinFor(150);
    }

    QTemporaryDir m_folder;
    platform::UserDefaultsStore m_store{QStringLiteral("org.tessaro.Tessaro"), m_folder.path()};
    XRRecordingUIServices m_services;
    std::shared_ptr<recordingui::test::RecordedOptions> m_options = std::make_shared<recordingui::test::RecordedOptions>();
};

TEST_F(PanelsFromTheSelection, AFiveSecondStopAfterTypedIntoTheTimerPanelGoesToTheRecording)
{
    const Session session(Desktop::WindowManager);
    const std::optional<bool> answer = runPanel(&XRScreenSelectionControlWindow::recordTimerItem, [&](QDialog* dialog) {
        auto* panel = qobject_cast<XRRecordingTimerPanel*>(dialog);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->okButton()->text(), QStringLiteral("Record Now"));
        click(panel->stopCheckbox());
        click(panel->secField());
        X11Desktop::shared().tap(14);  // 5
        testsupport::spinFor(150);
        EXPECT_EQ(panel->okButton()->text(), QStringLiteral("Record with Schedule"));
        X11Desktop::shared().tap(kReturnKey);
    });
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(*answer);
    EXPECT_EQ(m_options->stopAfter, 5.0);
    EXPECT_FALSE(m_options->startAt.isValid());
}

TEST_F(PanelsFromTheSelection, A15SecondDelayChosenInTheDelayPanelGoesToTheRecordingAndIsRemembered)
{
    const Session session(Desktop::WindowManager);
    const std::optional<bool> answer = runPanel(&XRScreenSelectionControlWindow::recordFullscreenAfterItem, [&](QDialog* dialog) {
        auto* panel = qobject_cast<XRRecordingDelayPanel*>(dialog);
        ASSERT_NE(panel, nullptr);
        ASSERT_EQ(panel->screenList().size(), 2u);
        click(panel->delayOptionsPopup());
        testsupport::spinFor(300);
        X11Desktop::shared().tap(116);  // Down
        X11Desktop::shared().tap(kReturnKey);
        testsupport::spinFor(200);
        EXPECT_EQ(panel->delayOption(), 15);
        click(panel->okButton());
    });
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(*answer);
    EXPECT_EQ(m_options->delayOption, 15);
    EXPECT_EQ(m_store.valueForKey(QStringLiteral("recordingDelayOption")).toLongLong(), 15);
}

TEST_F(PanelsFromTheSelection, CancellingAPanelCancelsTheSelection)
{
    const Session session(Desktop::WindowManager);
    const std::optional<bool> answer = runPanel(&XRScreenSelectionControlWindow::recordTimerItem, [&](QDialog* dialog) {
        X11Desktop::shared().tap(9);  // Escape
        Q_UNUSED(dialog);
    });
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
    EXPECT_EQ(m_options->stopAfter, 0.0);
}

}  // namespace
