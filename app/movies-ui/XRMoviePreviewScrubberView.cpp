#include "app/movies-ui/XRMoviePreviewScrubberView.h"

#include "app/movies-ui/XRMoviesAccessibility.h"

#include <QAccessible>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

XRFloatingTimecode::XRFloatingTimecode() : m_label(new QLabel)
{
    m_label->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    m_label->setAttribute(Qt::WA_ShowWithoutActivating);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setFixedSize(72, 16);
    m_label->setStyleSheet(QStringLiteral("QLabel { background: rgba(0,0,0,230); color: white; border: 1px solid "
                                          "rgba(255,255,255,102); border-radius: 8px; font-size: 11px; }"));
    m_label->setObjectName(QStringLiteral("XRFloatingTimecode"));
}

XRFloatingTimecode::~XRFloatingTimecode()
{
    delete m_label;
}

void XRFloatingTimecode::show(QWidget* view, const QRect& playhead, double seconds)
{
    m_label->setText(m_formatter.signedStringForSeconds(seconds));
    const int x = playhead.x() + playhead.width() / 2 - m_label->width() / 2;
    const int y = playhead.y() - 8 - m_label->height();
    m_label->move(view->mapToGlobal(QPoint(x, y)));
    if (!m_label->isVisible())
        m_label->show();
}

void XRFloatingTimecode::hide()
{
    m_label->hide();
}

bool XRFloatingTimecode::isShown() const
{
    return m_label->isVisible();
}

QWidget* XRFloatingTimecode::window() const
{
    return m_label;
}

XRMoviePreviewScrubberView::XRMoviePreviewScrubberView(QWidget* parent) : QWidget(parent)
{
    xrmovies::installAccessibility();
    setObjectName(QStringLiteral("XRMoviePreviewScrubberView"));
    setMinimumHeight(20);
    setAccessibleName(QStringLiteral("Playback position"));
}

void XRMoviePreviewScrubberView::setCurrentTime(double seconds)
{
    m_currentTime = seconds;
    QAccessibleValueChangeEvent event(this, seconds);
    QAccessible::updateAccessibility(&event);
    update();
}

void XRMoviePreviewScrubberView::setDuration(double seconds)
{
    m_duration = seconds;
    update();
}

QRectF XRMoviePreviewScrubberView::trackRect() const
{
    const QRectF bar = barRect();
    return QRectF(8, bar.height() * 0.5 - 2, bar.width() - 16, 4);
}

QRectF XRMoviePreviewScrubberView::playheadRect() const
{
    const QRectF track = trackRect();
    const double fraction = m_duration > 0 ? std::clamp(m_currentTime / m_duration, 0.0, 1.0) : 0.0;
    const QPointF centre(track.x() + fraction * track.width(), track.y() + 2);
    return QRectF(centre.x() - 3, centre.y() - 7, 6, 14);
}

double XRMoviePreviewScrubberView::timeForX(double x) const
{
    const QRectF track = trackRect();
    if (track.width() <= 0)
        return 0;
    return m_duration * std::clamp((x - track.x()) / track.width(), 0.0, 1.0);
}

void XRMoviePreviewScrubberView::accessibilityIncrement()
{
    const double t = std::min(m_currentTime + 10, m_duration);
    setCurrentTime(t);
    emit didSetCurrentTime(t);
}

void XRMoviePreviewScrubberView::accessibilityDecrement()
{
    const double t = std::max(0.0, m_currentTime - 10);
    setCurrentTime(t);
    emit didSetCurrentTime(t);
}

void XRMoviePreviewScrubberView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 68));
    painter.drawRoundedRect(trackRect(), 2, 2);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(playheadRect(), 2, 2);
}

void XRMoviePreviewScrubberView::scrubTo(double x)
{
    const double t = timeForX(x);
    setCurrentTime(t);
    m_floating.show(this, playheadRect().toRect(), t);
    emit didSetCurrentTime(t);
}

void XRMoviePreviewScrubberView::mousePressEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    const QRectF track = trackRect();
    const QRectF strip(track.x(), 0, track.width(), barRect().height());
    if (event->button() != Qt::LeftButton || !barRect().contains(p) || !strip.contains(p))
        return;
    m_dragging = true;
    emit didStartDragging();
    scrubTo(p.x());
}

void XRMoviePreviewScrubberView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        scrubTo(event->position().x());
}

void XRMoviePreviewScrubberView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    scrubTo(event->position().x());
    m_dragging = false;
    m_floating.hide();
    emit didStopDragging();
}
