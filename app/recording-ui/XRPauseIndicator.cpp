#include "app/recording-ui/XRPauseIndicator.h"

#include "app/capture/core/XRSessionOptions.h"
#include "app/capture/session/XRRecordingController.h"
#include "app/capture/session/XRRecordingSession.h"
#include "app/recording-ui/XROverlayWindow.h"
#include "app/recording-ui/XRPauseIndicatorView.h"
#include "app/recording-ui/XRRootGeometry.h"
#include "app/recording-ui/XRX11Windows.h"
#include "appkit/X11FloatingWindow.h"
#include "foundation/ScreenAdditions.h"
#include "platform/Log.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace {

// Never focused, never clicked, and a window manager's close leaves it alone.
class BezelWindow final : public XROverlayWindow
{
public:
    explicit BezelWindow(bool composited)
    {
        setCanBecomeKeyWindow(false);
        setCanBecomeMainWindow(false);
        setWindowFlag(Qt::X11BypassWindowManagerHint, true);
        setWindowFlag(Qt::WindowTransparentForInput, true);
        setAttribute(Qt::WA_TranslucentBackground, composited);
        setWindowTitle(QStringLiteral("Pause Indicator"));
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

QRectF currentRecordingScreen()
{
    const std::shared_ptr<XRRecordingSession> session = XRRecordingController::sharedInstance().currentSession();
    if (!session || !session->screenOptions())
        return {};
    return session->screenOptions()->screenFrame();
}

}  // namespace

XRPauseIndicator& XRPauseIndicator::sharedInstance()
{
    static XRPauseIndicator* indicator = new XRPauseIndicator();
    return *indicator;
}

XRPauseIndicator::XRPauseIndicator() : m_screenProvider(&currentRecordingScreen) {}

XRPauseIndicator::~XRPauseIndicator()
{
    ++m_generation;
    delete m_window;
}

QRectF XRPauseIndicator::bezelFrame(const QRectF& screenFrame, double devicePixelRatio)
{
    const double side = kSizePoints * devicePixelRatio;
    if (screenFrame.isEmpty())
        return QRectF(-side / 2, 140 * devicePixelRatio, side, side);
    return QRectF(std::floor(screenFrame.center().x() - side / 2), screenFrame.top() + 140 * devicePixelRatio, side, side);
}

void XRPauseIndicator::paused() { show(true); }

void XRPauseIndicator::unpaused() { show(false); }

void XRPauseIndicator::wait(double seconds, int generation)
{
    if (generation != m_generation)
        return;
    QEventLoop loop;
    QTimer::singleShot(int(std::lround(seconds * 1000)), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void XRPauseIndicator::show(bool paused)
{
    const int generation = ++m_generation;
    if (!xrx11::isX11()) {
        static const bool logged = [] {
            MVLog(kMVLogLevelInfo, "The pause indicator needs X11: a Wayland window can neither be placed, stay above "
                                   "nor let clicks through.");
            return true;
        }();
        Q_UNUSED(logged);
        return;
    }
    // A frame stamped just before the pause may hold a picture grabbed a little after it: the paused bezel waits
    // until no frame still being recorded can hold it.
    if (paused) {
        wait(kPausedSettleSeconds, generation);
        if (generation != m_generation)
            return;
    }
    const bool composited = xrx11::hasCompositingManager();
    if (!m_window || m_window->testAttribute(Qt::WA_TranslucentBackground) != composited) {
        delete m_window;
        m_window = new BezelWindow(composited);
        auto* layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new XRPauseIndicatorView(m_window);
        layout->addWidget(m_view);
    }
    // A fade of an earlier call stops here: this call owns the window now.
    for (QPropertyAnimation* fade : m_window->findChildren<QPropertyAnimation*>())
        fade->stop();

    const QRectF screenFrame = m_screenProvider ? m_screenProvider() : QRectF();
    QScreen* screen = xrroot::screenForRootRect(xrroot::rootRectFromScreenRect(screenFrame));
    if (screenFrame.isEmpty())
        screen = appkit::screenWithMenubar();
    const double scale = screen ? screen->devicePixelRatio() : 1.0;
    const QRect root = xrroot::rootRectFromScreenRect(bezelFrame(screenFrame, scale));
    const QRect covering = xrroot::qtGeometryCovering(root, screen);
    m_window->winId();
    if (screen && m_window->windowHandle())
        m_window->windowHandle()->setScreen(screen);
    m_window->setGeometry(QRect(covering.topLeft(), QSize(kSizePoints, kSizePoints)));
    if (!composited)
        appkit::x11::updateRoundedOutline(m_window, int(kSizePoints * 0.12));
    m_view->setIsPaused(paused);
    m_window->setWindowOpacity(1.0);
    m_window->show();
    m_window->raise();
    xrx11::setEmptyInputRegion(m_window);
    m_view->repaint();

    wait(m_shownSeconds, generation);
    if (generation != m_generation)
        return;
    QPointer<QPropertyAnimation> fade = new QPropertyAnimation(m_window, "windowOpacity", m_window);
    fade->setDuration(int(std::lround(m_fadeSeconds * 1000)));
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::InQuad);
    {
        QEventLoop loop;
        connect(fade, &QAbstractAnimation::finished, &loop, &QEventLoop::quit);
        // A stopped fade (a later call took over) ends this wait too.
        connect(fade, &QAbstractAnimation::stateChanged, &loop, [&loop](QAbstractAnimation::State state) {
            if (state == QAbstractAnimation::Stopped)
                loop.quit();
        });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (generation != m_generation)
        return;
    m_window->hide();
    m_window->setWindowOpacity(1.0);
    xrx11::sync();
}
