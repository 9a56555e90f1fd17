#include "app/shell/window/XRWindowController.h"

#include "app/shell/support/XRAppearance.h"
#include "app/shell/support/XRX11Window.h"
#include "app/shell/window/XRMainWindow.h"
#include "app/shell/window/XRPlaceholderViews.h"
#include "app/shell/window/XRToolbarUpdateButton.h"
#include "appkit/MVAnimation.h"
#include "appkit/WindowAdditions.h"
#include "foundation/AppearanceAdditions.h"

#include <QApplication>
#include <QMenuBar>
#include <QPalette>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

XRWindowController::RecordingViewFactory& recordingFactory()
{
    static XRWindowController::RecordingViewFactory factory;
    return factory;
}

XRWindowController::MoviesViewFactory& moviesFactory()
{
    static XRWindowController::MoviesViewFactory factory;
    return factory;
}

std::function<bool()>& isRecordingQuery()
{
    static std::function<bool()> query = [] { return false; };
    return query;
}

XRWindowController* gShared = nullptr;

// How long the window manager gets to place a frame, and how many looks it gets before a frame past the screen is
// left as it is (about three seconds).
constexpr int kFrameSettleMs = 150;
constexpr int kFramePulls = 20;

// The Part's frames count y upwards; flipping about zero keeps every edge and containment relation.
QRectF flipped(const QRectF& rect)
{
    return QRectF(rect.x(), -(rect.y() + rect.height()), rect.width(), rect.height());
}

// The window's frame size in points as the X server has it, rounded outwards: Qt keeps the frame's margins in
// whole points, which at a scale of 2 can be half a point short on each edge. Qt's own idea elsewhere.
QSize servedFrameSize(QWidget* window)
{
    const std::optional<QRect> served = x11window::frameOnServer(window);
    if (!served || !window->isVisible())
        return window->frameGeometry().size();
    const qreal ratio = window->devicePixelRatioF();
    return QSize(int(std::ceil(served->width() / ratio)), int(std::ceil(served->height() / ratio)))
        .expandedTo(window->frameGeometry().size());
}

}  // namespace

void XRWindowController::setRecordingViewControllerFactory(RecordingViewFactory factory)
{
    recordingFactory() = std::move(factory);
}

void XRWindowController::setMoviesViewControllerFactory(MoviesViewFactory factory)
{
    moviesFactory() = std::move(factory);
}

void XRWindowController::setIsRecordingQuery(std::function<bool()> isRecording)
{
    isRecordingQuery() = isRecording ? std::move(isRecording) : [] { return false; };
}

XRWindowController& XRWindowController::sharedInstance()
{
    if (!gShared)
        gShared = new XRWindowController;
    return *gShared;
}

bool XRWindowController::isLoaded()
{
    return gShared != nullptr;
}

XRWindowController::XRWindowController() : appkit::WindowController(new XRMainWindow)
{
    XRMainWindow* window = mainWindow();
    window->setMouseTracking(true);
    connect(window, &XRMainWindow::becameKey, this, [this] {
        if (m_current)
            m_current->windowDidBecomeKey();
    });

    m_spacesToken = platform::UserDefaultsStore::standard().addObserverForKey(
        QStringLiteral("showInAllSpaces"), [this](const QString&, const QVariant&) {
            QMetaObject::invokeMethod(this, [this] { setSpacesBehavior(); }, Qt::QueuedConnection);
        });
    m_appearanceToken = platform::NotificationCenter::defaultCenter().addObserver(
        NSApplicationEffectiveAppearanceDidChangeNotificationName, nullptr,
        [this](const platform::Notification&) { effectiveAppearanceDidChange(); });
    effectiveAppearanceDidChange();

    m_recording = recordingFactory() ? recordingFactory()() : nullptr;
    if (!m_recording)
        m_recording = new XRRecordingPlaceholderViewController;
    m_movies = moviesFactory() ? moviesFactory()() : nullptr;
    if (!m_movies)
        m_movies = new XRMoviesPlaceholderViewController;
    m_recording->setParent(this);
    m_movies->setParent(this);
    m_recording->setIdentifier(QStringLiteral("recording"));
    m_movies->setIdentifier(QStringLiteral("compression"));

    auto* layout = new QVBoxLayout(window->contentView());
    layout->setContentsMargins(0, 0, 0, 0);
    m_viewHolder = new QScrollArea;
    m_viewHolder->setObjectName(QStringLiteral("viewHolder"));
    m_viewHolder->setWidgetResizable(true);
    m_viewHolder->setFrameShape(QFrame::NoFrame);
    m_viewHolder->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_viewHolder);
    setSpacesBehavior();
    selectView(QStringLiteral("recording"));
}

XRWindowController::~XRWindowController()
{
    platform::UserDefaultsStore::standard().removeObserver(m_spacesToken);
    platform::NotificationCenter::defaultCenter().removeObserver(m_appearanceToken);
    if (gShared == this)
        gShared = nullptr;
}

XRMainWindow* XRWindowController::mainWindow() const
{
    return static_cast<XRMainWindow*>(window());
}

XRToolbarUpdateButton* XRWindowController::toolbarUpdateButton() const
{
    return m_recording ? m_recording->toolbarUpdateButton() : nullptr;
}

QObject* XRWindowController::supplementalTargetForAction(const QByteArray& action, QObject*)
{
    if (m_current && appkit::ActionRouter::respondsToAction(m_current, action))
        return m_current;
    return nullptr;
}

void XRWindowController::centreWindow()
{
    QWidget* window = this->window();
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize frame = window->frameGeometry().size().expandedTo(window->size());
    window->move(available.x() + (available.width() - frame.width()) / 2,
                 available.y() + (available.height() - frame.height()) / 2);
}

void XRWindowController::fitFramedWindowToScreen()
{
    QWidget* window = this->window();
    const QScreen* screen = window->screen();
    if (!m_current || !window->isVisible() || !screen)
        return;
    // At once, without the animation's event loop: a view switch asked for meanwhile (a key pressed as the
    // window appears) then comes after this, never in the middle of it.
    resizeWindowFrameForViewController(m_current, false);
}

void XRWindowController::pullFrameInsideScreen(int pullsLeft)
{
    QWidget* window = this->window();
    const QScreen* screen = window->screen();
    if (pullsLeft <= 0 || !window->isVisible() || !screen)
        return;
    // Qt's own idea of the frame trusts the window manager to have placed it as asked; the server knows. Its
    // answer counts only once the client has the size last asked for: before that the place is stale, and
    // moving on it would push the window off instead.
    const qreal ratio = window->devicePixelRatioF();
    QRect servedClient;
    const std::optional<QRect> served = x11window::frameOnServer(window, &servedClient);
    const QSize asked(qRound(window->width() * ratio), qRound(window->height() * ratio));
    if (served && (std::abs(servedClient.width() - asked.width()) > 1 || std::abs(servedClient.height() - asked.height()) > 1)) {
        QTimer::singleShot(kFrameSettleMs, this, [this, pullsLeft] { pullFrameInsideScreen(pullsLeft - 1); });
        return;
    }
    const QRectF frame = served ? QRectF(QRectF(*served).topLeft() / ratio, QRectF(*served).size() / ratio)
                                : QRectF(window->frameGeometry());
    const QRectF room(screen->availableGeometry());
    if (room.contains(frame))
        return;
    // Sized again, the frame keeps the same point spare as resizeInputFor() gives it.
    const QRectF sizeRoom = ratio > 1.0 ? room.adjusted(0, 0, -1, -1) : room;
    const QSize excess(std::max(0, int(std::ceil(frame.width() - sizeRoom.width()))),
                       std::max(0, int(std::ceil(frame.height() - sizeRoom.height()))));
    if (excess.width() > 0 || excess.height() > 0) {
        window->setMinimumSize(window->minimumSize() - excess);
        if (window->maximumSize() != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX))
            window->setMaximumSize(window->maximumSize() - excess);
        window->resize(window->size() - excess);
    }
    const QRectF sized(frame.topLeft(), frame.size() - QSizeF(excess));
    QPointF shift;
    if (sized.left() < room.left())
        shift.rx() = room.left() - sized.left();
    else if (sized.right() > room.right())
        shift.rx() = room.right() - sized.right();
    if (sized.top() < room.top())
        shift.ry() = room.top() - sized.top();
    else if (sized.bottom() > room.bottom())
        shift.ry() = room.bottom() - sized.bottom();
    // The manager reads every move the same way, so moving by the error puts the frame where it belongs.
    // Whole points, away from zero: half a point short would leave a pixel outside.
    const auto whole = [](double v) { return int(v < 0 ? std::floor(v) : std::ceil(v)); };
    window->move(window->pos() + QPoint(whole(shift.x()), whole(shift.y())));
    QTimer::singleShot(kFrameSettleMs, this, [this, pullsLeft] { pullFrameInsideScreen(pullsLeft - 1); });
}

void XRWindowController::showWindow(QObject*)
{
    QWidget* window = this->window();
    if (!window->isVisible())
        centreWindow();
    // During a recording the window stays out of the picture; it is only made ready for later.
    if (isRecordingQuery()())
        return;
    if (!window->isVisible()) {
        window->show();
        // Qt writes the window's state as it maps it; the workspace hint goes to the window manager after that.
        QTimer::singleShot(0, this, [this] { setSpacesBehavior(); });
        // Once the manager has placed the frame and told Qt where: a resize before that would move the window
        // to the place Qt last knew.
        QTimer::singleShot(kFrameSettleMs, this, [this] { fitFramedWindowToScreen(); });
    }
    window->raise();
    window->activateWindow();
    x11window::activate(window);
}

void XRWindowController::hideWindow(QObject*)
{
    appkit::mv_endTextEditing(window());
    window()->hide();
}

void XRWindowController::displayRecord(QObject* sender)
{
    showWindow(sender);
    selectView(QStringLiteral("recording"));
}

void XRWindowController::displayMovies(QObject* sender)
{
    showWindow(sender);
    selectView(QStringLiteral("compression"));
}

void XRWindowController::setSpacesBehavior()
{
    x11window::setSticky(window(), platform::UserDefaultsStore::standard().boolForKey(QStringLiteral("showInAllSpaces")));
}

void XRWindowController::effectiveAppearanceDidChange()
{
    QWidget* window = this->window();
    window->setAutoFillBackground(appkit::mv_isDark());
    if (appkit::mv_isDark())
        window->setBackgroundRole(QPalette::Window);
}

void XRWindowController::selectView(const QString& identifier)
{
    if (m_isSelectingView)
        return;
    m_isSelectingView = true;
    XRViewController* next = identifier == QLatin1String("compression") ? static_cast<XRViewController*>(m_movies)
                                                                         : static_cast<XRViewController*>(m_recording);
    if (next != m_current) {
        XRMainWindow* window = mainWindow();
        if (m_current) {
            m_current->willBeRemoved();
            // Taken back, not deleted with the holder's next widget.
            QWidget* old = m_viewHolder->takeWidget();
            old->hide();
            old->setParent(nullptr);
        }
        QWidget* view = next->loadedView();
        // A resizable view follows the window down to its layout's minimum; a fixed one keeps the size it
        // reports, as the window it fills would give it.
        m_viewHolder->setWidgetResizable(next->isResizable());
        m_viewHolder->setWidget(view);
        if (!next->isResizable())
            view->resize(next->minimumSize());
        view->show();
        m_current = next;
        next->willBeDisplayedInWindow(window, 0.0);

        const qint64 appearance = platform::UserDefaultsStore::standard().integerForKey(QStringLiteral("appearance"));
        // 1 and 2: the application's look, set from the same setting; 0: the view's own.
        if (appearance == 0) {
            switch (next->appearance()) {
            case XRViewController::Appearance::None: window->setPalette(QApplication::palette()); break;
            case XRViewController::Appearance::Light: window->setPalette(lightPalette()); break;
            case XRViewController::Appearance::Dark: window->setPalette(darkPalette()); break;
            }
        } else if (appearance == 1 || appearance == 2) {
            window->setPalette(QApplication::palette());
        }
        resizeWindowFrameForViewController(next);
    }
    m_isSelectingView = false;
}

XRWindowResizeInput XRWindowController::resizeInputFor(XRViewController* controller) const
{
    QWidget* window = this->window();
    XRWindowResizeInput in;
    const QWidget* content = mainWindow()->contentView();
    in.contentSize = content->size();
    const QRect frame(window->frameGeometry().topLeft(), servedFrameSize(window));
    in.frame = flipped(QRectF(frame));
    QScreen* screen = window->screen();
    // Qt places a window in whole points but the manager's borders come in device pixels: at a ratio above one
    // an odd border can leave the frame half a point out, so a point of the screen is kept spare.
    const double spare = window->devicePixelRatioF() > 1.0 ? 1.0 : 0.0;
    in.visibleFrame = screen ? flipped(QRectF(screen->availableGeometry()).adjusted(0, 0, -spare, -spare)) : QRectF();
    in.titleBarHeight = frame.height() - content->height();
    in.borderWidth = frame.width() - content->width();
    in.minimumSize = controller->minimumSize();
    in.desiredSize = controller->desiredSize();
    in.resizable = controller->isResizable();
    return in;
}

void XRWindowController::resizeWindowFrameForViewController(XRViewController* controller, bool animated)
{
    XRMainWindow* window = mainWindow();
    // What the window adds around the content: the menu bar (the window manager's frame is outside geometry()).
    window->menuBar()->adjustSize();
    const QSize chrome(0, window->menuBar()->isVisible() || !window->isVisible() ? window->menuBar()->sizeHint().height() : 0);
    window->setMinimumSize(0, 0);
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);

    XRWindowResizeInput in = resizeInputFor(controller);
    if (!window->isVisible()) {
        // Not framed yet: the size is all there is to decide; showWindow() centres it.
        in.contentSize = QSizeF(0, 0);
        in.titleBarHeight = chrome.height();
        in.borderWidth = 0;
    }
    // A fixed-size view taller than the screen scrolls: it gets the scroll bar's width on top of its own, so
    // that it does not scroll sideways as well.
    if (!in.resizable && !in.visibleFrame.isEmpty() && in.minimumSize.height() > in.visibleFrame.height() - in.titleBarHeight) {
        const int bar = m_viewHolder->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_viewHolder);
        in.minimumSize.rwidth() += bar;
        in.desiredSize.rwidth() += bar;
    }
    const XRWindowResizeResult out = resizeWindowFrameForView(in);
    if (out.kind != XRWindowResizeResult::Kind::Keep) {
        const QRectF target = flipped(out.targetFrame);
        const QRect frame(window->frameGeometry().topLeft(), servedFrameSize(window));
        const QRect client = window->geometry();
        // Qt places a window by its frame but sizes it by its client area.
        const int left = client.x() - frame.x();
        const int top = client.y() - frame.y();
        const int extraWidth = frame.width() - client.width();
        const int extraHeight = frame.height() - client.height();
        const QRect endClient(qRound(target.x()) + left, qRound(target.y()) + top,
                              qRound(target.width()) - extraWidth, qRound(target.height()) - extraHeight);
        if (window->isVisible()) {
            if (animated) {
                appkit::MVViewAnimation animation(0.15, appkit::AnimationCurve::EaseInOut);
                animation.setAnimationBlockingMode(appkit::AnimationBlockingMode::Blocking);
                animation.setViewAnimations({appkit::ViewAnimation{window, client, endClient}});
                animation.startAnimation({}, {});
            }
            // The animation's steps place the client area, which the window manager may read as the frame's
            // place (its gravity): the end is placed by the frame, as showWindow() centres it, so the frame lands
            // inside the screen.
            window->resize(endClient.size());
            window->move(qRound(target.x()), qRound(target.y()));
            // Where the frame really went is known only once the window manager has answered; a frame that
            // then still reaches past the screen (the frame's margins come in whole points, a manager may read
            // the place by another gravity) is pulled in.
            QTimer::singleShot(kFrameSettleMs, this, [this] { pullFrameInsideScreen(kFramePulls); });
        } else {
            window->resize(endClient.size());
        }
    }
    const QSize minimum(qRound(out.contentMinimumSize.width()), qRound(out.contentMinimumSize.height()));
    window->setMinimumSize(minimum + chrome);
    if (!controller->isResizable())
        window->setMaximumSize(minimum + chrome);
    // The animation runs the event loop: a view switch that came in meanwhile was sized inside it, and this
    // older resize has just overwritten it.
    if (controller != m_current && m_current)
        resizeWindowFrameForViewController(m_current);
}
