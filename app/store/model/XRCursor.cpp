#include "app/store/model/XRCursor.h"

#include "app/store/support/XRHostTime.h"
#include "foundation/MVGeometry.h"

XRCursor::XRCursor()
    : m_hostTimeSeconds(XRCurrentHostSeconds())
{
}

XRCursor::XRCursor(const platform::Image& image, QPointF hotspot, QRectF rect, bool visible,
                   bool isDrawnInFramebuffer)
    : m_hostTimeSeconds(XRCurrentHostSeconds())
    , m_image(image.isNull() ? nullptr : std::make_shared<const platform::Image>(image))
    , m_hotspot(hotspot)
    , m_rect(rect)
    , m_visible(visible)
    , m_isDrawnInFramebuffer(isDrawnInFramebuffer)
{
}

XRCursor::XRCursor(const QImage& bitmapImageRep, QPointF hotspot, QRectF rect, bool visible,
                   bool isDrawnInFramebuffer)
    : XRCursor(platform::Image::withRepresentation(bitmapImageRep), hotspot, rect, visible, isDrawnInFramebuffer)
{
}

XRCursor XRCursor::retinaCursorForNonRetinaCursor(const XRCursor& cursor)
{
    return cursor;
}

QPointF XRCursor::location() const
{
    return QPointF(NSMinX(m_rect) + m_hotspot.x(), NSMaxY(m_rect) - m_hotspot.y());
}

void XRCursor::updateRelativeToCaptureRect(QRectF captureRect)
{
    if (!NSIntersectsRect(m_rect, captureRect))
        m_visible = false;
    if (!m_visible)
        m_image.reset();
    m_rect.translate(-captureRect.x(), -captureRect.y());
}
