#pragma once

#include "platform/Image.h"

#include <QImage>
#include <QPointF>
#include <QRectF>

#include <memory>

// One snapshot of the mouse cursor: its image, hot spot, place, scale, visibility and whether the system drew it
// into the captured pixels. Every raw and compressed frame carries one; the cursor files store one per frame.
//
// The rectangle is in points, in global coordinates with the origin at the bottom left of the main display, or
// relative to the capture rectangle's origin after updateRelativeToCaptureRect(). The hot spot is in points from
// the image's top-left corner.
//
// A value: copying copies every field, the creation time included; the image is immutable and shared.
class XRCursor
{
public:
    // Scale 1, invisible, no image; the creation time is now.
    XRCursor();
    // initWithImage:hotspot:rect:visible:isDrawnInFramebuffer:
    XRCursor(const platform::Image& image, QPointF hotspot, QRectF rect, bool visible, bool isDrawnInFramebuffer);
    // initWithBitmapImageRep:hotspot:rect:visible:isDrawnInFramebuffer: an image of that one representation,
    // whose size in points is its size in pixels.
    XRCursor(const QImage& bitmapImageRep, QPointF hotspot, QRectF rect, bool visible, bool isDrawnInFramebuffer);

    // The cursor unchanged. The platform keeps sharper (2x) versions of its standard cursors; with no such table
    // on Linux, there is nothing to replace a 1x cursor with.
    static XRCursor retinaCursorForNonRetinaCursor(const XRCursor& cursor);

    // Host time in seconds when the object was made.
    double hostTimeSeconds() const { return m_hostTimeSeconds; }

    const std::shared_ptr<const platform::Image>& image() const { return m_image; }
    void setImage(std::shared_ptr<const platform::Image> image) { m_image = std::move(image); }
    QPointF hotspot() const { return m_hotspot; }
    void setHotspot(QPointF hotspot) { m_hotspot = hotspot; }
    QRectF rect() const { return m_rect; }
    void setRect(QRectF rect) { m_rect = rect; }
    double scale() const { return m_scale; }
    void setScale(double scale) { m_scale = scale; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    bool isDrawnInFramebuffer() const { return m_isDrawnInFramebuffer; }
    void setDrawnInFramebuffer(bool drawn) { m_isDrawnInFramebuffer = drawn; }

    // The hot spot's position: (minimum x + hot spot x, maximum y − hot spot y), y up.
    QPointF location() const;

    // Outside the capture rectangle the cursor becomes invisible; an invisible cursor loses its image; the
    // rectangle's origin moves by minus the capture rectangle's origin.
    void updateRelativeToCaptureRect(QRectF captureRect);

private:
    double m_hostTimeSeconds = 0.0;
    std::shared_ptr<const platform::Image> m_image;
    QPointF m_hotspot;
    QRectF m_rect;
    double m_scale = 1.0;
    bool m_visible = false;
    bool m_isDrawnInFramebuffer = false;
};
