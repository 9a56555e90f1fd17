#include "app/recording-ui/XRScreenSelectionView.h"

#include "app/recording-ui/XRX11Windows.h"
#include "app/recording-ui/geometry/XRResizeRect.h"
#include "appkit/AnimationClock.h"
#include "appkit/MVAnimation.h"
#include "foundation/ScreenAdditions.h"
#include "platform/Log.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <unistd.h>

using namespace xrgeometry;

namespace {

// Qt's Control stands for the platform's Command in the dialogue's shortcuts.
constexpr Qt::KeyboardModifier kCommandModifier = Qt::ControlModifier;

QRectF toQtRoot(const QRectF& displayRect)
{
    const QScreen* primary = appkit::screenWithMenubar();
    return displayRect.translated(primary ? QPointF(appkit::nativeScreenGeometry(primary).topLeft()) : QPointF());
}

}  // namespace

XRScreenSelectionView::XRScreenSelectionView(const XRSelectionScreen& screen, QWidget* parent)
    : QWidget(parent), m_screen(screen)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Opaque over its frozen picture; a live overlay's view lets the screen through.
    setAttribute(Qt::WA_OpaquePaintEvent, !screen.nativeGeometry.isEmpty() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
    m_layerManager.setGeometry(screen.frame.size(), screen.devicePixelRatio);
    m_windowListReader = [] { return appkit::CGWindowListCopyWindowInfo(true); };
    xrx11::watchPointerPositions();
    m_pulseTimer.setInterval(33);
    connect(&m_pulseTimer, &QTimer::timeout, this, [this] { update(m_layerManager.dirtyRectForHighlight().toAlignedRect()); });
    recollectWindowInformation();
}

XRScreenSelectionView::~XRScreenSelectionView()
{
    m_delegate = nullptr;
    stopAnimation();
}

QPointF XRScreenSelectionView::modelPointFromWidget(QPointF widgetPoint) const
{
    const QPointF p = m_layerManager.toModel(widgetPoint);
    return QPointF(std::round(p.x()), std::round(p.y()));
}

QPointF XRScreenSelectionView::modelPointFromEvent(const QPointF& widgetPoint) const
{
    const QPointF scaled = modelPointFromWidget(widgetPoint);
    if (m_screen.devicePixelRatio == 1.0 || m_screen.nativeGeometry.isEmpty())
        return scaled;
    if (const std::optional<QPoint> root = xrx11::lastPointerRootPosition()) {
        const QPoint local = *root - m_screen.nativeGeometry.topLeft();
        const QPointF native(local.x(), m_screen.frame.height() - local.y());
        // The event's own position is rounded to a logical pixel: the server's is the same event when within one.
        if (std::abs(native.x() - scaled.x()) <= m_screen.devicePixelRatio + 0.5
            && std::abs(native.y() - scaled.y()) <= m_screen.devicePixelRatio + 0.5)
            return native;
    }
    return scaled;
}

void XRScreenSelectionView::setSelectionRect(const QRectF& rect, QSizeF aspect, std::int32_t sizing)
{
    const QRectF before = m_layerManager.dirtyRectForSelection();
    const QRectF normalised = xrselection::normalizedSelection(rect, aspect, sizing, bounds(), m_mouseIsDragging);
    m_selectionAspectWidth = float(aspect.width());
    m_selectionAspectHeight = float(aspect.height());
    m_selectionSizing = sizing;
    m_selectionRect = normalised;
    m_layerManager.setSelectionRect(normalised, normalised == bounds());
    update((before | m_layerManager.dirtyRectForSelection()).toAlignedRect());
    if (m_mode == XRSelectionModeNone)
        updateCursor(modelPointFromWidget(mapFromGlobal(QCursor::pos())));
    if (m_delegate)
        m_delegate->screenSelectionViewRectChanged(this, normalised);
}

void XRScreenSelectionView::setSelectionRectWithCurrentShape(const QRectF& rect)
{
    setSelectionRect(rect, selectionAspect(), m_selectionSizing);
}

void XRScreenSelectionView::setIsChosen(bool chosen)
{
    m_isChosen = chosen;
    m_layerManager.setIsChosen(chosen);
    updatePulse();
    update();
}

void XRScreenSelectionView::setCoveringWindowGeometry(const QRect& globalGeometry)
{
    QRectF covered;
    if (!globalGeometry.isEmpty()) {
        const QRect local(mapFromGlobal(globalGeometry.topLeft()), globalGeometry.size());
        const QPointF a = m_layerManager.toModel(local.topLeft()), b = m_layerManager.toModel(local.bottomRight() + QPoint(1, 1));
        covered = QRectF(a, b).normalized();
    }
    if (covered == m_layerManager.coveredRect())
        return;
    const QRectF before = m_layerManager.dirtyRectForSelection();
    m_layerManager.setCoveredRect(covered);
    update((before | m_layerManager.dirtyRectForSelection()).toAlignedRect());
}

void XRScreenSelectionView::hideSelection()
{
    m_layerManager.setSelectionHidden(true);
    update();
}

void XRScreenSelectionView::showSelectionWithAnimation()
{
    m_layerManager.setSelectionHidden(false);
    update();
    if (m_selectionRect != bounds())
        return;
    const QRectF target = m_selectionRect;
    const QRectF start = target.adjusted(target.width() * 0.4, target.height() * 0.4, -target.width() * 0.4,
                                         -target.height() * 0.4);
    stopAnimation();
    m_selectionAnimatingToRect = target;
    const double seconds = 0.5 * std::max(target.width() / bounds().width(), target.height() / bounds().height()) + 0.1;
    auto* animation = new appkit::MVAnimation(seconds, appkit::AnimationCurve::EaseInOut, this);
    animation->setAnimationBlockingMode(appkit::AnimationBlockingMode::Nonblocking);
    m_selectionAnimation = animation;
    animation->startAnimation(
        [this, start, target](float progress) {
            const double t = std::max(double(progress) - 0.2, 0.0) / 0.8;
            setSelectionRectWithCurrentShape(QRectF(start.x() + (target.x() - start.x()) * t,
                                                    start.y() + (target.y() - start.y()) * t,
                                                    start.width() + (target.width() - start.width()) * t,
                                                    start.height() + (target.height() - start.height()) * t));
        },
        [this] {
            if (m_selectionAnimation)
                m_selectionAnimation->deleteLater();
            m_selectionAnimation = nullptr;
            m_selectionAnimatingToRect = QRectF();
            setSelectionRectWithCurrentShape(m_selectionRect);
        });
}

void XRScreenSelectionView::stopAnimation()
{
    if (m_selectionAnimation) {
        m_selectionAnimation->stopAnimation();
        m_selectionAnimation->deleteLater();
        m_selectionAnimation = nullptr;
    }
    if (!m_selectionAnimatingToRect.isNull()) {
        const QRectF target = m_selectionAnimatingToRect;
        m_selectionAnimatingToRect = QRectF();
        setSelectionRectWithCurrentShape(target);
    }
}

bool XRScreenSelectionView::isAnimating() const
{
    return m_selectionAnimation && m_selectionAnimation->isAnimating();
}

void XRScreenSelectionView::setBackgroundImage(const QImage& image)
{
    m_layerManager.setBackgroundImage(image);
    update();
}

void XRScreenSelectionView::recollectWindowInformation()
{
    m_windowInformation.clear();
    const std::int64_t ownPid = ::getpid();
    for (const appkit::WindowDescription& window : m_windowListReader())
        if (window.ownerPID != ownPid && window.layer == 0)
            m_windowInformation.append(window);
}

std::uint32_t XRScreenSelectionView::windowUnderPoint(QPointF globalPoint, QRectF* bounds, std::int64_t* pid) const
{
    const QPointF displayPoint = appkit::convertPointFromNSScreenToCGDisplay(globalPoint);
    for (const appkit::WindowDescription& window : m_windowInformation) {
        if (!contains(window.bounds, displayPoint))
            continue;
        if (bounds)
            *bounds = appkit::convertRectFromCGDisplayToNSScreen(window.bounds);
        if (pid)
            *pid = window.ownerPID;
        return window.number;
    }
    return 0;
}

void XRScreenSelectionView::highlightWindowUnderMouse(std::optional<QPointF> modelPoint)
{
    const QPointF point = modelPoint ? *modelPoint : modelPointFromWidget(mapFromGlobal(QCursor::pos()));
    const QRectF before = m_layerManager.dirtyRectForHighlight();
    QRectF windowBounds;
    m_highlightedWindowID = windowUnderPoint(globalFromModel(point), &windowBounds, nullptr);
    m_highlightedWindowRect = m_highlightedWindowID ? windowBounds.translated(-m_screen.frame.topLeft()) : QRectF();
    m_layerManager.setHighlightedWindowRect(m_highlightedWindowRect);
    update((before | m_layerManager.dirtyRectForHighlight()).toAlignedRect());
    updatePulse();
}

void XRScreenSelectionView::updatePulse()
{
    if (m_layerManager.isWindowHighlightShown() && isVisible())
        m_pulseTimer.start();
    else
        m_pulseTimer.stop();
}

void XRScreenSelectionView::updateCursor(QPointF point)
{
    if (!m_isChosen) {
        unsetCursor();
        return;
    }
    if (m_mode == XRSelectionModeResize) {
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (m_mode == XRSelectionModeNone) {
        for (const std::uint32_t handle : xrselection::kHandleHitOrder) {
            if (contains(m_layerManager.rectForGrabHandle(handle), point)) {
                setCursor(Qt::PointingHandCursor);
                return;
            }
        }
    }
    if (contains(m_selectionRect, point))
        setCursor(m_mode == XRSelectionModeMove ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
    else
        unsetCursor();
}

void XRScreenSelectionView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    m_layerManager.paint(painter, event->rect(),
                         XRScreenSelectionViewLayerManager::highlightOpacityAt(appkit::AnimationClock::system()->nowMs()));
}

void XRScreenSelectionView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    press(modelPointFromEvent(event->position()), event->modifiers() & kCommandModifier, 1);
}

void XRScreenSelectionView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    press(modelPointFromEvent(event->position()), event->modifiers() & kCommandModifier, 2);
}

void XRScreenSelectionView::press(QPointF point, bool commandHeld, int clickCount)
{
    if (!m_isChosen) {
        m_layerManager.setHighlightIsNotChosen(true);
        update(m_layerManager.notChosenLabelRect().toAlignedRect());
        return;
    }
    m_clickCount = clickCount;
    m_initialPoint = m_lastPoint = point;
    m_mouseDownTimer.start();
    m_mouseDraggedMinimumAmount = m_mouseIsDragging = m_mouseDidDrag = false;
    m_mode = XRSelectionModeNone;
    const xrselection::PressTarget target = xrselection::pressTarget(
        point, m_selectionRect, commandHeld, XRScreenSelectionViewLayerManager::kGrabHandleSize * m_screen.devicePixelRatio);
    m_mode = target.mode;
    m_grabbedHandle = target.handle;
    m_initialPoint = target.initialPoint;
    if (m_mode == XRSelectionModeResize) {
        // The handle drag owns the pointer until the release.
        m_resizeStartRect = m_selectionRect;
        m_resizeAspect = m_selectionRect.height() > 0 ? m_selectionRect.width() / m_selectionRect.height() : 1.0;
        m_resizePressPoint = point;
        m_mouseDidDrag = true;
        m_layerManager.hideWindowHighlighting();
        update(m_layerManager.dirtyRectForHighlight().toAlignedRect());
    }
    updateCursor(point);
}

void XRScreenSelectionView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = modelPointFromEvent(event->position());
    if (!(event->buttons() & Qt::LeftButton)) {
        if (m_isChosen && m_mode == XRSelectionModeNone) {
            highlightWindowUnderMouse(point);
            updateCursor(point);
        }
        return;
    }
    if (!m_isChosen || m_mode == XRSelectionModeNone)
        return;
    if (m_mode == XRSelectionModeResize) {
        XRResizeOptions options;
        options.minimumSize = QSizeF(MIN_SELECTION_WIDTH, MIN_SELECTION_HEIGHT);
        options.bounds = bounds();
        options.integral = true;
        options.fromCenter = event->modifiers() & Qt::AltModifier;
        options.keepAspectRatio = (event->modifiers() & Qt::ShiftModifier) || m_selectionSizing == XRSelectionSizingAspectRatio;
        options.aspectRatio = m_resizeAspect;
        m_highlightedWindowID = 0;
        setSelectionRectWithCurrentShape(XRResizeRect(m_grabbedHandle, point - m_resizePressPoint, m_resizeStartRect, options));
        return;
    }
    if (!m_mouseDraggedMinimumAmount) {
        if (!xrselection::dragHasStarted(point, m_initialPoint, m_mouseDownTimer.elapsed() / 1000.0))
            return;
        m_mouseDraggedMinimumAmount = true;
    }
    m_mouseDidDrag = m_mouseIsDragging = true;
    m_layerManager.hideWindowHighlighting();
    update(m_layerManager.dirtyRectForHighlight().toAlignedRect());
    QRectF rect = m_selectionRect;
    if (m_mode == XRSelectionModeMove)
        rect.translate(point - m_lastPoint);
    else
        rect = xrselection::drawnSelection(m_initialPoint, point, m_selectionSizing, selectionAspect());
    m_highlightedWindowID = 0;
    setSelectionRectWithCurrentShape(rect);
    m_lastPoint = point;
}

void XRScreenSelectionView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (!m_isChosen) {
        m_layerManager.setHighlightIsNotChosen(false);
        update(m_layerManager.notChosenLabelRect().toAlignedRect());
        if (m_delegate)
            m_delegate->screenSelectionViewAskedToBeChosen(this);
        return;
    }
    if (m_mode == XRSelectionModeNone && !m_mouseDownTimer.isValid())
        return;
    const QPointF point = modelPointFromEvent(event->position());
    m_mouseIsDragging = false;
    m_layerManager.showWindowHighlighting();
    // Applies the minimum size the drag suspended.
    setSelectionRectWithCurrentShape(m_selectionRect);
    if (!m_mouseDidDrag) {
        if (m_clickCount == 2) {
            setSelectionRectWithCurrentShape(bounds());
        } else {
            QRectF windowBounds;
            if (windowUnderPoint(globalFromModel(point), &windowBounds, nullptr)) {
                QRectF rect = windowBounds.translated(-m_screen.frame.topLeft());
                if (event->modifiers() & Qt::ShiftModifier)
                    rect = rect | m_selectionRect;
                setSelectionRectWithCurrentShape(rect);
            }
        }
    }
    m_mode = XRSelectionModeNone;
    m_grabbedHandle = 0;
    m_mouseDownTimer.invalidate();
    highlightWindowUnderMouse(point);
    updateCursor(point);
}

void XRScreenSelectionView::leaveEvent(QEvent*)
{
    if (m_mode == XRSelectionModeNone && !m_highlightedWindowRect.isEmpty()) {
        const QRectF before = m_layerManager.dirtyRectForHighlight();
        m_highlightedWindowRect = QRectF();
        m_highlightedWindowID = 0;
        m_layerManager.setHighlightedWindowRect(QRectF());
        update(before.toAlignedRect());
        updatePulse();
    }
}

void XRScreenSelectionView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_delegate)
            m_delegate->screenSelectionViewDidEnd(this, 1, m_selectionRect);
        return;
    case Qt::Key_Escape:
        if (m_delegate)
            m_delegate->screenSelectionViewDidEnd(this, 0, m_selectionRect);
        return;
    case Qt::Key_Left: setSelectionRectWithCurrentShape(m_selectionRect.translated(-1, 0)); return;
    case Qt::Key_Right: setSelectionRectWithCurrentShape(m_selectionRect.translated(1, 0)); return;
    case Qt::Key_Down: setSelectionRectWithCurrentShape(m_selectionRect.translated(0, -1)); return;
    case Qt::Key_Up: setSelectionRectWithCurrentShape(m_selectionRect.translated(0, 1)); return;
    default:
        // The window takes its shortcuts.
        event->ignore();
    }
}

void XRScreenSelectionView::contextMenuEvent(QContextMenuEvent* event)
{
    const QPointF point = modelPointFromWidget(event->pos());
    QMenu menu(this);
    std::int64_t pid = 0;
    if (const std::uint32_t window = windowUnderPoint(globalFromModel(point), nullptr, &pid)) {
        QAction* fit = menu.addAction(QStringLiteral("Fit Window to Selection"));
        connect(fit, &QAction::triggered, this, [this, pid, window] { fitWindowToSelection(pid, window); });
    }
    if (!menu.isEmpty())
        menu.exec(event->globalPos());
}

void XRScreenSelectionView::fitWindowToSelection(std::int64_t pid, std::uint32_t windowNumber)
{
    bool found = false;
    for (const appkit::WindowDescription& window : m_windowInformation)
        found = found || (window.number == windowNumber && window.ownerPID == pid);
    if (found) {
        const QRectF global = m_selectionRect.translated(m_screen.frame.topLeft());
        const QRectF display = appkit::convertRectFromNSScreenToCGDisplay(global);
        xrx11::moveResizeWindowFrame(windowNumber, toQtRoot(display).toRect());
    }
    QPointer<XRScreenSelectionView> self(this);
    QTimer::singleShot(250, this, [self] {
        if (!self)
            return;
        if (QScreen* screen = self->m_screen.qtScreen()) {
            const platform::Image picture = appkit::screenshotExcludingPID(screen, ::getpid());
            if (!picture.isNull())
                self->setBackgroundImage(picture.representations().front());
        }
        self->recollectWindowInformation();
        self->highlightWindowUnderMouse();
    });
}
