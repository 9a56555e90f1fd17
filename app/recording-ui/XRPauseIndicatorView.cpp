#include "app/recording-ui/XRPauseIndicatorView.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

XRPauseIndicatorView::XRPauseIndicatorView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void XRPauseIndicatorView::setIsPaused(bool paused)
{
    m_isPaused = paused;
    update();
}

QImage XRPauseIndicatorView::bezelImage(bool paused, QSize size, double devicePixelRatio)
{
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(QPointF(0, 0), QSizeF(size));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 150));
    painter.drawRoundedRect(bounds, bounds.width() * 0.12, bounds.height() * 0.12);
    painter.setBrush(QColor(255, 255, 255, 230));
    const QPointF centre = bounds.center();
    const double unit = bounds.width() / 210.0;
    if (paused) {
        const QSizeF bar(22 * unit, 84 * unit);
        painter.drawRoundedRect(QRectF(centre + QPointF(-33 * unit, -42 * unit), bar), 4 * unit, 4 * unit);
        painter.drawRoundedRect(QRectF(centre + QPointF(11 * unit, -42 * unit), bar), 4 * unit, 4 * unit);
    } else {
        QPainterPath triangle;
        triangle.moveTo(centre + QPointF(-30 * unit, -46 * unit));
        triangle.lineTo(centre + QPointF(44 * unit, 0));
        triangle.lineTo(centre + QPointF(-30 * unit, 46 * unit));
        triangle.closeSubpath();
        painter.drawPath(triangle);
    }
    return image;
}

void XRPauseIndicatorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(rect(), bezelImage(m_isPaused, size(), devicePixelRatioF()));
}
