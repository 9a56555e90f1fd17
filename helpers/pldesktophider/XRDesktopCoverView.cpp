#include "helpers/pldesktophider/XRDesktopCoverView.h"

#include <QPainter>

XRDesktopCoverView::XRDesktopCoverView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void XRDesktopCoverView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void XRDesktopCoverView::setBackgroundColor(const QColor& color)
{
    m_background = color;
    update();
}

QRectF XRDesktopCoverView::imageRect(const QSizeF& imageSize, const QSizeF& viewSize)
{
    QSizeF size = imageSize;
    if (size.width() > viewSize.width() || size.height() > viewSize.height())
        size.scale(viewSize, Qt::KeepAspectRatio);
    return QRectF(QPointF((viewSize.width() - size.width()) / 2, (viewSize.height() - size.height()) / 2), size);
}

void XRDesktopCoverView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    if (m_image.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(imageRect(m_image.deviceIndependentSize(), size()), m_image);
}
