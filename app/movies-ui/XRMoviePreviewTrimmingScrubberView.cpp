#include "app/movies-ui/XRMoviePreviewTrimmingScrubberView.h"

#include "app/movies-ui/XRMoviesAccessibility.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

QRect flippedRect(const QRectF& r, int height)
{
    return QRectF(r.x(), height - r.y() - r.height(), r.width(), r.height()).toAlignedRect();
}

}  // namespace

XRMoviePreviewTrimmingScrubberView::XRMoviePreviewTrimmingScrubberView(QWidget* parent) : QWidget(parent)
{
    xrmovies::installAccessibility();
    setObjectName(QStringLiteral("XRMoviePreviewTrimmingScrubberView"));
    setFixedHeight(24);
    setFocusPolicy(Qt::ClickFocus);
}

void XRMoviePreviewTrimmingScrubberView::setDuration(double seconds)
{
    m_duration = seconds;
    update();
}

void XRMoviePreviewTrimmingScrubberView::setCurrentMovieTime(double seconds)
{
    m_currentMovieTime = seconds;
    update();
}

void XRMoviePreviewTrimmingScrubberView::setTrimStartTime(double seconds)
{
    m_trimStartTime = seconds;
    QAccessibleValueChangeEvent event(this, seconds);
    QAccessible::updateAccessibility(&event);
    update();
}

void XRMoviePreviewTrimmingScrubberView::setTrimEndTime(double seconds)
{
    m_trimEndTime = seconds;
    QAccessibleValueChangeEvent event(this, seconds);
    QAccessible::updateAccessibility(&event);
    update();
}

XRTrimmingGeometry XRMoviePreviewTrimmingScrubberView::geometry() const
{
    XRTrimmingGeometry g;
    g.bounds = QRectF(0, 0, width(), height());
    g.trimStartPercent = m_duration > 0 ? m_trimStartTime / m_duration : 0;
    g.trimEndPercent = m_duration > 0 ? m_trimEndTime / m_duration : 0;
    return g;
}

QRect XRMoviePreviewTrimmingScrubberView::startHandleRectInWidget() const
{
    return flippedRect(geometry().startHandleRect(), height());
}

QRect XRMoviePreviewTrimmingScrubberView::endHandleRectInWidget() const
{
    return flippedRect(geometry().endHandleRect(), height());
}

QRect XRMoviePreviewTrimmingScrubberView::playheadRectInWidget() const
{
    const XRTrimmingGeometry g = geometry();
    const QRectF kept = g.innerTrimBarRect();
    const double x = g.playheadX(m_currentMovieTime - m_trimStartTime, m_trimEndTime - m_trimStartTime);
    return flippedRect(QRectF(x, kept.y() + 1, XRTrimmingGeometry::kPlayheadWidth, g.playheadHeight()), height());
}

void XRMoviePreviewTrimmingScrubberView::setAccessibilityValue(bool startHandle, double value)
{
    if (startHandle) {
        value = std::clamp(value, 0.0, m_trimEndTime);
        setTrimStartTime(value);
    } else {
        value = std::clamp(value, m_trimStartTime, m_duration);
        setTrimEndTime(value);
    }
    setCurrentMovieTime(value);
    emit scrubberDidSetCurrentTime(value);
}

void XRMoviePreviewTrimmingScrubberView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The geometry counts y up.
    painter.translate(0, height());
    painter.scale(1, -1);
    const XRTrimmingGeometry g = geometry();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.3, 0.3, 0.3, 0.86));
    painter.drawRoundedRect(g.fullOuterBarRect(), 3, 3);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.72));
    painter.drawRoundedRect(g.fullInnerBarRect(), 3, 3);
    QPainterPath frame;
    frame.setFillRule(Qt::OddEvenFill);
    frame.addRoundedRect(g.trimFrameRect(), 3, 3);
    frame.addRoundedRect(g.innerTrimBarRect(), 3, 3);
    QLinearGradient gradient(0, g.outerBarHeight(), 0, 0);
    gradient.setColorAt(0, QColor::fromRgbF(0.98, 0.9, 0.73));
    gradient.setColorAt(1, QColor::fromRgbF(0.98, 0.9, 0.1));
    painter.fillPath(frame, gradient);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(g.innerTrimBarRect(), 3, 3);
    painter.setPen(QPen(QColor(0, 0, 0, 102), 1));
    const QRectF f = g.trimFrameRect();
    for (const double x0 : {f.x() + 3.5, f.x() + f.width() - 6 + 0.5}) {
        for (const double dx : {0.0, 2.0})
            painter.drawLine(QPointF(x0 + dx, 3), QPointF(x0 + dx, 3 + g.outerBarHeight() - 6));
    }
    painter.resetTransform();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(playheadRectInWidget(), 2, 2);
}

void XRMoviePreviewTrimmingScrubberView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const XRTrimmingGeometry g = geometry();
    const double x = event->position().x();
    const double y = height() - event->position().y();
    const auto part = g.partHitAtPoint(x, y);
    m_grabOffset = 0;
    if (part == XRTrimmingGeometry::EndHandle)
        m_grabOffset = g.endHandleRect().x() - x;
    else if (part == XRTrimmingGeometry::StartHandle)
        m_grabOffset = g.startHandleRect().x() + XRTrimmingGeometry::kTrimHandleWidth - x;
    m_draggingPart = part;
    m_fineMode = false;
    handleDrag(x, event->modifiers());
}

void XRMoviePreviewTrimmingScrubberView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_draggingPart != XRTrimmingGeometry::None)
        handleDrag(event->position().x(), event->modifiers());
}

void XRMoviePreviewTrimmingScrubberView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_draggingPart == XRTrimmingGeometry::None)
        return;
    handleDrag(event->position().x(), event->modifiers());
    m_draggingPart = XRTrimmingGeometry::None;
    m_fineMode = false;
    m_floating.hide();
    update();
}

void XRMoviePreviewTrimmingScrubberView::keyPressEvent(QKeyEvent* event)
{
    if (m_draggingPart != XRTrimmingGeometry::None && event->key() == Qt::Key_Shift)
        handleDrag(m_lastPointerX, event->modifiers() | Qt::ShiftModifier);
    else
        QWidget::keyPressEvent(event);
}

void XRMoviePreviewTrimmingScrubberView::keyReleaseEvent(QKeyEvent* event)
{
    if (m_draggingPart != XRTrimmingGeometry::None && event->key() == Qt::Key_Shift)
        handleDrag(m_lastPointerX, event->modifiers() & ~Qt::ShiftModifier);
    else
        QWidget::keyReleaseEvent(event);
}

void XRMoviePreviewTrimmingScrubberView::handleDrag(double pointerX, Qt::KeyboardModifiers modifiers)
{
    m_lastPointerX = pointerX;
    double x = pointerX + m_grabOffset;
    const bool shift = modifiers & Qt::ShiftModifier;
    if (shift && !m_fineMode) {
        m_fineMode = true;
        m_fineAnchor = x;
    } else if (!shift) {
        m_fineMode = false;
    }
    if (m_fineMode)
        x = (x - m_fineAnchor) * 0.1 + m_fineAnchor;
    const double t = geometry().timeForPointInTimeline(x, m_duration);
    switch (m_draggingPart) {
    case XRTrimmingGeometry::EndHandle:
        setTrimEndTime(std::max(m_trimStartTime, t));
        setCurrentMovieTime(m_trimEndTime);
        break;
    case XRTrimmingGeometry::StartHandle:
        setTrimStartTime(std::min(t, m_trimEndTime));
        setCurrentMovieTime(m_trimStartTime);
        break;
    case XRTrimmingGeometry::Playhead:
        setCurrentMovieTime(std::clamp(t, m_trimStartTime, m_trimEndTime));
        break;
    default:
        return;
    }
    emit scrubberDidSetCurrentTime(m_currentMovieTime);
    updateFloatingTime();
}

void XRMoviePreviewTrimmingScrubberView::updateFloatingTime()
{
    const double shown = m_draggingPart == XRTrimmingGeometry::StartHandle ? m_trimStartTime
                         : m_draggingPart == XRTrimmingGeometry::EndHandle ? m_trimEndTime
                                                                            : m_currentMovieTime;
    m_floating.show(this, playheadRectInWidget(), shown);
}
