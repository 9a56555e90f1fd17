#pragma once

#include <QRectF>

// The trimming bar's geometry in its own y-up coordinates: the kept part between two 9-point handles that lie
// outside it, the playhead inside it, and the time under a point. Halves round away from zero.
struct XRTrimmingGeometry
{
    static constexpr double kTrimHandleWidth = 9;
    static constexpr double kPlayheadWidth = 6;

    enum Part { None = 0, Playhead = 1, StartHandle = 2, EndHandle = 3 };

    QRectF bounds;
    double trimStartPercent = 0;
    double trimEndPercent = 1;

    QRectF fullOuterBarRect() const { return bounds; }
    QRectF fullInnerBarRect() const { return bounds.adjusted(1, 1, -1, -1); }
    double outerBarHeight() const { return bounds.height(); }
    double innerBarHeight() const { return bounds.height() - 2; }
    double playheadHeight() const { return innerBarHeight() - 2; }
    double innerTrimBarMaxWidth() const { return bounds.width() - 2 * kTrimHandleWidth; }
    double innerTrimBarX() const;
    double innerTrimBarWidth() const;
    QRectF innerTrimBarRect() const;
    QRectF startHandleRect() const;
    QRectF endHandleRect() const;
    // The yellow frame around the kept part, handles included.
    QRectF trimFrameRect() const;

    Part partHitAtPoint(double x, double y) const;
    double timeForPointInTimeline(double x, double duration) const;
    // The playhead's left edge for the current time within the kept part.
    double playheadX(double currentTrimmedTime, double trimmedDuration) const;
};
