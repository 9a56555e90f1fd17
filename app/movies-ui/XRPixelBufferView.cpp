#include "app/movies-ui/XRPixelBufferView.h"

#include "app/pixels/XRPixelBufferUtilities.h"

#include <QMetaObject>
#include <QPainter>

XRPixelBufferView::XRPixelBufferView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void XRPixelBufferView::setPixelBuffer(platform::PixelBufferRef buffer)
{
    {
        std::lock_guard lock(m_mutex);
        if (buffer == m_buffer)
            return;
        m_buffer = std::move(buffer);
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            ++m_displayRequests;
            update();
        },
        Qt::AutoConnection);
}

platform::PixelBufferRef XRPixelBufferView::pixelBuffer() const
{
    std::lock_guard lock(m_mutex);
    return m_buffer;
}

void XRPixelBufferView::setOverlayPainter(std::function<void(QPainter&, const QRect&)> painter)
{
    m_overlay = std::move(painter);
    update();
}

void XRPixelBufferView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const platform::PixelBufferRef buffer = pixelBuffer();
    const QImage image = buffer ? CGImageFromCVPixelBuffer(buffer, false) : QImage();
    if (image.isNull()) {
        painter.fillRect(rect(), Qt::black);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(rect()), image, QRectF(image.rect()));
    }
    if (m_overlay)
        m_overlay(painter, rect());
}
