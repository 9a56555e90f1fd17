#include "appkit/MVOverlayWindow.h"

#include "appkit/MVAnimation.h"
#include "appkit/WindowAdditions.h"

#include <QPainter>
#include <QVBoxLayout>

namespace appkit {

MVOverlayWindow::MVOverlayWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(false);
}

MVOverlayWindow* MVOverlayWindow::overlayWindowWithContentRect(const QRect& contentRect)
{
    auto* window = new MVOverlayWindow();
    window->setGeometry(contentRect);
    return window;
}

void MVOverlayWindow::setCanBecomeKeyWindow(bool can)
{
    m_canBecomeKeyWindow = can;
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, !can);
    setAttribute(Qt::WA_ShowWithoutActivating, !can);
    if (shown)
        show();
}

MVZoomableWindowView::MVZoomableWindowView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MVZoomableWindowView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_image.isNull())
        painter.drawImage(rect(), m_image);
}

MVZoomableWindow::MVZoomableWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_imageView = new MVZoomableWindowView(this);
    m_imageView->hide();
}

void MVZoomableWindow::setContentView(QWidget* content)
{
    if (m_content)
        layout()->removeWidget(m_content);
    m_content = content;
    if (content)
        layout()->addWidget(content);
}

QRectF MVZoomableWindow::overshootFrame(const QRectF& target, int zoomsFrom)
{
    QRectF frame(target.x(), target.y(), target.width() + 20, target.height() + 20);
    if (zoomsFrom == 1)
        frame.translate(-10, -10);
    return frame;
}

bool MVZoomableWindow::takeSnapshot(const QRectF& frame)
{
    // A hidden widget renders too, so the window need not be moved out of sight first.
    const QRect geometry = qtRectFromScreenRect(frame);
    if (!isVisible())
        resize(geometry.size());
    m_snapshot = grab().toImage();
    return !m_snapshot.isNull();
}

void MVZoomableWindow::showSnapshot()
{
    if (m_content)
        m_content->hide();
    m_imageView->setImage(m_snapshot);
    m_imageView->setGeometry(rect());
    m_imageView->show();
    m_imageView->raise();
}

void MVZoomableWindow::restoreContent()
{
    m_imageView->hide();
    m_imageView->setImage(QImage());
    m_snapshot = QImage();
    if (m_content)
        m_content->show();
}

void MVZoomableWindow::animate(const QRectF& from, const QRectF& to, double seconds, int curve)
{
    MVViewAnimation animation(seconds, static_cast<AnimationCurve>(curve));
    if (m_clock)
        animation.setClock(m_clock);
    animation.setAnimationBlockingMode(AnimationBlockingMode::Blocking);
    animation.setViewAnimations({ViewAnimation{this, qtRectFromScreenRect(from), qtRectFromScreenRect(to)}});
    // The snapshot follows the window's size as it changes.
    animation.startAnimation([this](float) { m_imageView->setGeometry(rect()); }, nullptr);
}

void MVZoomableWindow::zoomInFrom(QPointF point, const QRectF& frame)
{
    if (m_zooming)
        return;
    m_zooming = true;
    const QRectF target = frame;
    const QRectF start(point, QSizeF(0, 0));
    if (!takeSnapshot(frame)) {
        setWindowFrame(this, frame);
        show();
        raise();
        activateWindow();
        m_zooming = false;
        return;
    }
    showSnapshot();
    setWindowFrame(this, start);
    show();
    raise();
    activateWindow();
    if (m_overshoots) {
        const QRectF overshoot = overshootFrame(target, m_zoomsFrom);
        animate(start, overshoot, m_zoomInDuration * 0.67, static_cast<int>(AnimationCurve::EaseIn));
        animate(overshoot, target, m_zoomInDuration * 0.33, static_cast<int>(AnimationCurve::EaseInOut));
    } else {
        animate(start, target, m_zoomInDuration, static_cast<int>(AnimationCurve::EaseIn));
    }
    restoreContent();
    setWindowFrame(this, frame);
    m_zooming = false;
}

void MVZoomableWindow::zoomOutFrom(const QRectF& frame, QPointF point)
{
    if (m_zooming)
        return;
    m_zooming = true;
    if (!takeSnapshot(frame)) {
        setWindowFrame(this, frame);
        hide();
        m_zooming = false;
        return;
    }
    showSnapshot();
    animate(frame, QRectF(point, QSizeF(0, 0)), m_zoomOutDuration, static_cast<int>(AnimationCurve::EaseIn));
    hide();
    setWindowFrame(this, frame);
    restoreContent();
    m_zooming = false;
}

}  // namespace appkit
