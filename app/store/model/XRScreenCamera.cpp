#include "app/store/model/XRScreenCamera.h"

#include <cmath>

namespace {

// Halves away from zero.
double rounded(double value)
{
    return std::round(value);
}

// Single precision at exactly the points where the camera's arithmetic has always been done in floats; moving
// any of them changes where the camera lands by a unit now and then.
double single(double value)
{
    return static_cast<double>(static_cast<float>(value));
}

// One axis of "keep inside": the size no larger than the bounds', the origin pushed in from the low edge, then
// from the high edge.
void keepInsideAxis(double& origin, double& size, double boundsOrigin, double boundsSize)
{
    size = std::min(size, boundsSize);
    if (origin < boundsOrigin)
        origin = boundsOrigin;
    if (origin + size > boundsOrigin + boundsSize)
        origin = boundsOrigin + boundsSize - size;
}

}  // namespace

XRScreenCamera::XRScreenCamera(XRCameraDimensions dimensions, std::int32_t maxX, std::int32_t maxY,
                               std::int32_t maxWidth, std::int32_t maxHeight)
    : m_maxBounds(maxX, maxY, maxWidth, maxHeight), m_dimensions(dimensions)
{
}

QRectF XRScreenCamera::keptInside(const QRectF& rect) const
{
    double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    keepInsideAxis(x, w, m_maxBounds.x(), m_maxBounds.width());
    keepInsideAxis(y, h, m_maxBounds.y(), m_maxBounds.height());
    return QRectF(x, y, w, h);
}

float XRScreenCamera::curve(float value) const
{
    const double x = value;
    return static_cast<float>(((x - 1.0) * (x - 1.0) * (x - 1.0) + 1.0) * m_speed);
}

void XRScreenCamera::setBounds(const QRectF& bounds, QPointF, double currentTime)
{
    m_bounds = bounds;
    m_timeOfLastUpdate = currentTime;
}

QRectF XRScreenCamera::naturalBoundsForMouseLocation(QPointF m) const
{
    const double halfWidth = std::floor(0.5 * m_dimensions.width);
    const double halfHeight = std::floor(0.5 * m_dimensions.height);
    return keptInside(QRectF(rounded(m.x() - halfWidth), rounded(m.y() - halfHeight), m_dimensions.width,
                             m_dimensions.height));
}

void XRScreenCamera::updateBounds(double time, QPointF m)
{
    const double width = m_dimensions.width;
    const double height = m_dimensions.height;
    const double delta = time - m_timeOfLastUpdate;
    m_timeOfLastUpdate = time;

    switch (m_mode) {
    case XRCameraModeFollowCursor:
        m_bounds = keptInside(
            QRectF(m.x() - std::floor(0.5 * width), m.y() - std::floor(0.5 * height), width, height));
        break;

    case XRCameraModeScaledScreenFollowCursor: {
        const double fx = single((m.x() - m_maxBounds.x()) / m_maxBounds.width());
        const double fy = single((m.y() - m_maxBounds.y()) / m_maxBounds.height());
        m_bounds = keptInside(
            QRectF(m.x() - std::floor(fx * width), m.y() - std::floor(fy * height), width, height));
        break;
    }

    case XRCameraModeLazyFollowCursor: {
        double x = m_bounds.x(), y = m_bounds.y();
        const double w = m_bounds.width(), h = m_bounds.height();
        const double mx = single(0.15 * w);
        const double my = single(0.15 * h);
        if (x + mx > m.x())
            x = m.x() - mx;
        else if (m.x() > x + w - mx)
            x = x + (m.x() - (x + w - mx));
        if (y + my > m.y())
            y = m.y() - my;
        else if (m.y() > y + h - my)
            y = y + (m.y() - (y + h - my));
        m_bounds = keptInside(QRectF(x, y, w, h));
        break;
    }

    case XRCameraModeSmoothFollowCursor: {
        // First the least move that puts the mouse inside the camera.
        double ox = m_bounds.x(), oy = m_bounds.y();
        const double sw = m_bounds.width(), sh = m_bounds.height();
        if (ox > m.x())
            ox = m.x();
        else if (m.x() > ox + sw)
            ox = m.x() - sw;
        if (oy > m.y())
            oy = m.y();
        else if (m.y() > oy + sh)
            oy = m.y() - sh;
        QRectF inside = keptInside(QRectF(ox, oy, sw, sh));
        ox = inside.x();
        oy = inside.y();
        const double w = inside.width(), h = inside.height();

        // Then glide toward it, faster the further the mouse is from the camera's centre.
        const double ex = m.x() - (ox + 0.5 * w);
        const double ey = m.y() - (oy + 0.5 * h);
        const double d = single(std::sqrt(ex * ex + ey * ey));
        if (d > 0) {
            const double speedX = curve(static_cast<float>(d / (0.5 * w)));
            const double speedY = curve(static_cast<float>(d / (0.5 * h)));
            ox += delta * (speedX * ex / d);
            oy += delta * (speedY * ey / d);
        }
        m_bounds = keptInside(QRectF(rounded(ox), rounded(oy), w, h));
        break;
    }

    default:  // fixed, and values no mode has
        break;
    }
}

QRectF XRScreenCamera::currentBounds() const
{
    return keptInside(QRectF(rounded(m_bounds.x()), rounded(m_bounds.y()), m_bounds.width(), m_bounds.height()));
}

QPointF XRScreenCamera::mouseLocationForBounds(QPointF m, const QRectF& b) const
{
    switch (m_mode) {
    case XRCameraModeFollowCursor:
    case XRCameraModeSmoothFollowCursor:
        return QPointF(std::floor(b.x() + 0.5 * b.width()), std::floor(b.y() + 0.5 * b.height()));

    case XRCameraModeLazyFollowCursor: {
        const auto clampAxis = [](double value, double origin, double size) {
            const double margin = single(0.15 * size);
            const double low = origin + margin;
            const double high = origin + size - margin;
            if (value < low)
                return low;
            if (value > high)
                return high;
            return value;
        };
        return QPointF(clampAxis(m.x(), b.x(), b.width()), clampAxis(m.y(), b.y(), b.height()));
    }

    case XRCameraModeScaledScreenFollowCursor: {
        // The inverse of the scaled-screen update. A camera as large as the bounds on an axis has no place to
        // move along it, so any mouse position fits: keep the mouse where it is.
        const auto axis = [](double value, double origin, double size, double boundsOrigin, double boundsSize) {
            const double room = boundsSize - size;
            if (room == 0.0)
                return value;
            const double g = single((origin - boundsOrigin) / room);
            return boundsOrigin + boundsSize * g;
        };
        return QPointF(axis(m.x(), b.x(), b.width(), m_maxBounds.x(), m_maxBounds.width()),
                       axis(m.y(), b.y(), b.height(), m_maxBounds.y(), m_maxBounds.height()));
    }

    default:
        return m;
    }
}
