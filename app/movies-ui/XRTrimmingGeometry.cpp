#include "app/movies-ui/XRTrimmingGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

double roundHalfAway(double v)
{
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

bool within(const QRectF& r, double x, double y)
{
    return x >= r.x() && x < r.x() + r.width() && y >= r.y() && y < r.y() + r.height();
}

}  // namespace

double XRTrimmingGeometry::innerTrimBarX() const
{
    return roundHalfAway(innerTrimBarMaxWidth() * trimStartPercent) + kTrimHandleWidth;
}

double XRTrimmingGeometry::innerTrimBarWidth() const
{
    return roundHalfAway((trimEndPercent - trimStartPercent) * innerTrimBarMaxWidth());
}

QRectF XRTrimmingGeometry::innerTrimBarRect() const
{
    return QRectF(innerTrimBarX(), 1, innerTrimBarWidth(), innerBarHeight());
}

QRectF XRTrimmingGeometry::startHandleRect() const
{
    return QRectF(innerTrimBarX() - kTrimHandleWidth, 0, kTrimHandleWidth, outerBarHeight());
}

QRectF XRTrimmingGeometry::endHandleRect() const
{
    return QRectF(innerTrimBarX() + innerTrimBarWidth(), 0, kTrimHandleWidth, outerBarHeight());
}

QRectF XRTrimmingGeometry::trimFrameRect() const
{
    return QRectF(innerTrimBarX() - kTrimHandleWidth, 0, innerTrimBarWidth() + 2 * kTrimHandleWidth, outerBarHeight());
}

XRTrimmingGeometry::Part XRTrimmingGeometry::partHitAtPoint(double x, double y) const
{
    const QRectF kept = innerTrimBarRect();
    if (within(kept, x, y))
        return Playhead;
    if (within(fullInnerBarRect(), x, y)) {
        if (x < kept.x())
            return StartHandle;
        if (x >= kept.x() + kept.width())
            return EndHandle;
    }
    return None;
}

double XRTrimmingGeometry::timeForPointInTimeline(double x, double duration) const
{
    const double width = innerTrimBarMaxWidth();
    if (width <= 0)
        return 0;
    return duration * std::clamp((x - kTrimHandleWidth) / width, 0.0, 1.0);
}

double XRTrimmingGeometry::playheadX(double currentTrimmedTime, double trimmedDuration) const
{
    const QRectF kept = innerTrimBarRect();
    const double f = trimmedDuration > 0 ? currentTrimmedTime / trimmedDuration : 0.0;
    return bounds.x() + kept.x() + 1 + (kept.width() - 2 - kPlayheadWidth) * f;
}
