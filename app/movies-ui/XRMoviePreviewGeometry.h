#pragma once

#include <QColor>
#include <QRectF>
#include <QSizeF>

#include <functional>

// Where the preview puts the video, in the view's y-up coordinates (origin at the bottom left): inside the
// frame that may hold the movie, 54 points kept at the bottom for the controls and 10 at the top, never
// enlarged, x rounded down and y up.
namespace xrpreview {

inline constexpr double kMarginX = 40;
inline constexpr double kBottomMargin = 54;
inline constexpr double kTopMargin = 10;
inline constexpr QSizeF kPlaceholderSize{1280, 720};

// The bounds, or in full screen when the controls may not overlap the video, the bounds inset on every side by
// the controls' height + 12.
QRectF frameContainingMovie(const QRectF& bounds, bool fullscreen, bool controlsMayOverlap, double controlsHeight);
QRectF frameForImageSize(QSizeF imageSize, const QRectF& frameContainingMovie, bool fullscreen);

// A y-up rectangle of a view `height` high in Qt's y-down widget coordinates, and back (the same flip).
QRectF flipped(const QRectF& rect, double height);

}  // namespace xrpreview

// The playback meter: shown 2 s after the performance fell under 0.9 and hidden 2 s after it recovered, so a
// short dip never flickers it; its bar is red, orange, yellow or green and max(p × 50, 8) points long.
class XRPlaybackMeter
{
public:
    using Clock = std::function<double()>;  // seconds; tests drive it
    explicit XRPlaybackMeter(Clock clock);

    // Called at every time change; answers whether the meter is shown.
    bool update(bool playing, double performance);
    bool isShown() const { return m_shown; }

    static QColor barColor(double performance);
    static double barWidth(double performance);

private:
    Clock m_clock;
    bool m_shouldShow = false;
    double m_firstTimeShouldShow = 0;
    bool m_shown = false;
};
