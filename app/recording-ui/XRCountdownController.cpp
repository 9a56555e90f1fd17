#include "app/recording-ui/XRCountdownController.h"

#include "app/recording-ui/XRCountdownView.h"
#include "app/recording-ui/XROverlayWindow.h"
#include "app/recording-ui/XRSelectionScreen.h"
#include "app/recording-ui/XRX11Windows.h"
#include "app/store/options/MVShortcut.h"
#include "app/store/support/XRHostTime.h"
#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"
#include "platform/X11Screens.h"

#include <QCloseEvent>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The screen the recorder's display id names. Display ids are X11's (RandR outputs); native Wayland screens carry
// none, so there the output is the one that lies where XWayland places that monitor, or the only one.
const XRSelectionScreen* screenForDisplay(const std::vector<XRSelectionScreen>& screens, std::uint32_t displayID)
{
    for (const XRSelectionScreen& screen : screens)
        if (screen.displayID == displayID)
            return &screen;
    if (xrx11::isX11())
        return nullptr;
    if (const std::unique_ptr<platform::X11Screens> x11 = platform::X11Screens::open(nullptr)) {
        for (const platform::X11Monitor& monitor : x11->monitors()) {
            if (monitor.displayID != displayID)
                continue;
            for (const XRSelectionScreen& screen : screens)
                if (screen.qtGeometry.contains(monitor.geometry.center()))
                    return &screen;
        }
    }
    return screens.size() == 1 ? &screens.front() : nullptr;
}

class SystemClock final : public XRCountdownController::Clock
{
public:
    std::uint64_t hostTimeNow() override { return XRCurrentHostTime(); }
    void after(double seconds, QObject* context, std::function<void()> block) override
    {
        QTimer::singleShot(int(std::lround(seconds * 1000)), Qt::PreciseTimer, context, std::move(block));
    }
};

// An overlay that never takes the keyboard or a click, and that a window manager's close leaves alone.
class CountdownWindow final : public XROverlayWindow
{
public:
    CountdownWindow(bool composited)
    {
        setCanBecomeKeyWindow(false);
        setCanBecomeMainWindow(false);
        setWindowFlag(Qt::X11BypassWindowManagerHint, true);
        setWindowFlag(Qt::WindowTransparentForInput, true);
        setAttribute(Qt::WA_TranslucentBackground, composited);
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (event->spontaneous())
            event->ignore();
        else
            XROverlayWindow::closeEvent(event);
    }
};

QString stopShortcutDisplayString()
{
    const QVariant stored = platform::UserDefaultsStore::standard().valueForKey(QStringLiteral("activationShortcut"));
    if (stored.typeId() != QMetaType::QVariantMap)
        return {};
    const std::shared_ptr<MVShortcut> shortcut = MVShortcut::shortcutFromDictionary(stored.toMap());
    return shortcut ? shortcut->desktopDisplayString() : QString();
}

}  // namespace

std::unique_ptr<XRCountdownController::Clock> XRCountdownController::systemClock()
{
    return std::make_unique<SystemClock>();
}

XRCountdownController::XRCountdownController(std::unique_ptr<Clock> clock, std::unique_ptr<XRCountdownSounds> sounds)
    : m_clock(std::move(clock)), m_sounds(sounds ? std::move(sounds) : std::make_unique<XRSilentCountdownSounds>())
{
}

XRCountdownController::~XRCountdownController()
{
    ++m_generation;
    m_sounds->stop();
    destroyWindows();
}

void XRCountdownController::scheduleAfter(double seconds, std::function<void()> block)
{
    const std::int32_t generation = m_generation;
    m_clock->after(seconds, this, [this, generation, block = std::move(block)] {
        if (generation == m_generation)
            block();
    });
}

void XRCountdownController::startCountdownOnScreen(std::uint32_t displayID, std::uint64_t* finishHostTime,
                                                   std::function<void()> completion)
{
    const std::uint64_t called = m_clock->hostTimeNow();
    m_completion = std::move(completion);
    m_count = 3;
    ++m_generation;
    m_sounds->stop();
    destroyWindows();
    createWindows(displayID);
    const std::uint64_t t0 = m_clock->hostTimeNow();
    for (const int second : {2, 3, 4})
        m_sounds->scheduleTick(t0 + XRConvertSecondsToHostTime(second));
    m_sounds->scheduleClapper(t0 + XRConvertSecondsToHostTime(5));
    scheduleAfter(1, [this] {
        if (m_view)
            m_view->spinWithCount(0);
    });
    for (const int second : {2, 3, 4, 5})
        scheduleAfter(second, [this] { countdownTick(); });
    scheduleAfter(5.5, [this] {
        // The recording starts 0.2 s from now: nothing of ours may be on the screen by then.
        destroyWindows();
        std::function<void()> completion = std::move(m_completion);
        m_completion = nullptr;
        if (completion)
            completion();
    });
    if (finishHostTime)
        *finishHostTime = called + XRConvertSecondsToHostTime(5.5);
}

void XRCountdownController::stop()
{
    ++m_generation;
    m_completion = nullptr;
    m_sounds->stop();
    endCountdown();
}

void XRCountdownController::countdownTick()
{
    if (m_view)
        m_view->spinWithCount(m_count);
    if (m_count == 0)
        endCountdown();
    --m_count;
}

void XRCountdownController::endCountdown()
{
    for (XROverlayWindow* window : m_windows) {
        auto* fade = new QPropertyAnimation(window, "windowOpacity", window);
        fade->setDuration(250);
        fade->setEndValue(0.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    const std::int32_t windows = m_windowsGeneration;
    m_clock->after(0.3, this, [this, windows] {
        if (windows == m_windowsGeneration)
            destroyWindows();
    });
}

void XRCountdownController::destroyWindows()
{
    if (m_windows.empty())
        return;
    if (m_view)
        m_view->stopSpinning();
    for (XROverlayWindow* window : m_windows) {
        window->hide();
        window->deleteLater();
    }
    m_windows.clear();
    m_countdownWindow = nullptr;
    m_view = nullptr;
    ++m_windowsGeneration;
    // Unmapped at the server, not only asked for.
    xrx11::sync();
}

void XRCountdownController::createWindows(std::uint32_t displayID)
{
    ++m_windowsGeneration;
    const bool composited = !xrx11::isX11() || xrx11::hasCompositingManager();
    const std::vector<XRSelectionScreen> screens = XRSelectionScreen::current();
    const XRSelectionScreen* recorded = screenForDisplay(screens, displayID);
    for (const XRSelectionScreen& screen : screens) {
        auto* window = new CountdownWindow(composited);
        window->setGeometry(screen.qtGeometry);
        // A Wayland compositor tiles a window of ours beside the others; one of a fixed size floats over them, and
        // this one covers its output.
        if (!xrx11::isX11())
            window->setFixedSize(screen.qtGeometry.size());
        if (QScreen* qtScreen = screen.qtScreen()) {
            window->winId();
            if (QWindow* handle = window->windowHandle())
                handle->setScreen(qtScreen);
        }
        m_windows.push_back(window);
        if (&screen == recorded)
            m_countdownWindow = window;
    }
    if (!m_countdownWindow) {
        MVLog(kMVLogLevelError, "-[XRCountdownController _createWindows] No countdown window identified.");
        return;
    }
    auto* layout = new QVBoxLayout(m_countdownWindow);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new XRCountdownView([clock = m_clock] { return XRConvertHostTimeToSeconds(clock->hostTimeNow()); },
                                     composited, m_countdownWindow);
    layout->addWidget(view);
    m_view = view;
    view->setStopHint(stopShortcutDisplayString());
    for (XROverlayWindow* window : m_windows) {
        if (window == m_countdownWindow)
            continue;
        // Transparent overlays need a compositing manager; without one the other screens stay as they are. A
        // Wayland compositor places a window of ours on no output we name, so there only the recorded one has one.
        if (!composited || !xrx11::isX11())
            continue;
        window->setWindowOpacity(0.0);
        window->show();
        xrx11::setEmptyInputRegion(window);
        auto* fadeIn = new QPropertyAnimation(window, "windowOpacity", window);
        fadeIn->setDuration(800);
        fadeIn->setEndValue(1.0);
        fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
    }
    m_countdownWindow->setWindowOpacity(composited ? 0.0 : 1.0);
    m_countdownWindow->show();
    m_countdownWindow->raise();
    xrx11::setEmptyInputRegion(m_countdownWindow);
    if (composited) {
        auto* fadeIn = new QPropertyAnimation(m_countdownWindow, "windowOpacity", m_countdownWindow);
        fadeIn->setDuration(800);
        fadeIn->setStartValue(0.0);
        fadeIn->setEndValue(1.0);
        fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
    }
}
