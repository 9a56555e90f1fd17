#pragma once

#include <QPointF>
#include <QRectF>

#include <cstdint>

// Follow modes of the camera: the values of the screen-recording options' camera mode and of the crop record's
// follow-cursor mode, which files and defaults keep.
enum XRCameraMode : std::int32_t {
    XRCameraModeFixed = 0,
    XRCameraModeSmoothFollowCursor = 1,
    XRCameraModeScaledScreenFollowCursor = 2,
    XRCameraModeLazyFollowCursor = 3,
    XRCameraModeFollowCursor = 4,
};

struct XRCameraDimensions {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const XRCameraDimensions&, const XRCameraDimensions&) = default;
};

// A rectangle of fixed size that lives inside a larger one (the maximum bounds) and is moved toward the mouse by
// a follow mode each time it is given a mouse location and a time. Pure geometry: no clock, no mouse of its own,
// any coordinate space as long as the mouse locations and the maximum bounds share it. Rectangles are origin plus
// size (QRectF's own normalisation is never used).
//
// No lock: each camera is used by one thread (the recording session's timer, or the crop-movement writer).
class XRScreenCamera
{
public:
    // Mode fixed, zero bounds, time 0, speed 1000, cubic curve.
    XRScreenCamera(XRCameraDimensions dimensions, std::int32_t maxX, std::int32_t maxY, std::int32_t maxWidth,
                   std::int32_t maxHeight);

    std::int32_t mode() const { return m_mode; }
    void setMode(std::int32_t mode) { m_mode = mode; }
    XRCameraDimensions cameraDimensions() const { return m_dimensions; }
    QRectF maximumBounds() const { return m_maxBounds; }
    // The stored bounds, unrounded.
    QRectF bounds() const { return m_bounds; }
    double timeOfLastUpdate() const { return m_timeOfLastUpdate; }

    // Places the camera; the mouse location is not used.
    void setBounds(const QRectF& bounds, QPointF mouseLocation, double currentTime);
    // The camera centred on the point, on whole units, inside the maximum bounds.
    QRectF naturalBoundsForMouseLocation(QPointF mouseLocation) const;
    // Moves the bounds by the current mode; the time of last update becomes `time` in every mode.
    void updateBounds(double time, QPointF mouseLocation);
    // The bounds with the origin rounded to whole units, inside the maximum bounds.
    QRectF currentBounds() const;
    // Where the mouse belongs for the camera rectangle `bounds` in the current mode.
    QPointF mouseLocationForBounds(QPointF mouseLocation, const QRectF& bounds) const;

private:
    QRectF keptInside(const QRectF& rect) const;
    float curve(float value) const;

    QRectF m_maxBounds;
    XRCameraDimensions m_dimensions;
    std::int32_t m_mode = XRCameraModeFixed;
    QRectF m_bounds;
    double m_timeOfLastUpdate = 0.0;
    // Top speed of the smooth mode, in coordinate units per second.
    float m_speed = 1000.0f;
    // Speed curve of the smooth mode; 1 is cubic, the only one there is.
    std::int32_t m_curve = 1;
};
