#include "app/movies-ui/XRMoviePreviewGeometry.h"

#include <algorithm>
#include <cmath>

namespace xrpreview {

QRectF frameContainingMovie(const QRectF& bounds, bool fullscreen, bool controlsMayOverlap, double controlsHeight)
{
    if (!fullscreen || controlsMayOverlap)
        return bounds;
    const double inset = controlsHeight + 12;
    return bounds.adjusted(inset, inset, -inset, -inset);
}

QRectF frameForImageSize(QSizeF imageSize, const QRectF& frame, bool fullscreen)
{
    double areaWidth = frame.width();
    double areaHeight = frame.height();
    double offsetX = frame.x();
    double offsetY = frame.y();
    if (!fullscreen) {
        areaWidth = frame.width() - 2 * kMarginX;
        areaHeight = frame.height() - (kBottomMargin + kTopMargin);
        offsetX = kMarginX;
        offsetY = kBottomMargin;
    }
    double w = imageSize.width();
    double h = imageSize.height();
    if (w <= 0 || h <= 0)
        return QRectF(offsetX, offsetY, 0, 0);
    if (w > areaWidth) {
        h = std::floor(areaWidth / (w / h));
        w = areaWidth;
    }
    if (h > areaHeight) {
        w = std::floor((w / h) * areaHeight);
        h = areaHeight;
    }
    const double x = std::floor(offsetX + areaWidth * 0.5) - std::floor(w * 0.5);
    const double y = std::ceil(offsetY + areaHeight * 0.5) - std::floor(h * 0.5);
    return QRectF(x, y, std::max(0.0, w), std::max(0.0, h));
}

QRectF flipped(const QRectF& rect, double height)
{
    return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

}  // namespace xrpreview

XRPlaybackMeter::XRPlaybackMeter(Clock clock) : m_clock(std::move(clock)) {}

bool XRPlaybackMeter::update(bool playing, double performance)
{
    if (!playing) {
        m_shouldShow = false;
        m_firstTimeShouldShow = 0;
        m_shown = false;
        return m_shown;
    }
    const bool wanted = performance < 0.9;
    const double now = m_clock();
    if (wanted != m_shouldShow)
        m_firstTimeShouldShow = now;
    m_shouldShow = wanted;
    if (m_firstTimeShouldShow != 0 && now - m_firstTimeShouldShow > 2.0)
        m_shown = m_shouldShow;
    return m_shown;
}

QColor XRPlaybackMeter::barColor(double p)
{
    if (p < 0.6)
        return QColor(255, 59, 48);
    if (p < 0.75)
        return QColor(255, 149, 0);
    if (p < 0.9)
        return QColor(255, 204, 0);
    return QColor(40, 205, 65);
}

double XRPlaybackMeter::barWidth(double p)
{
    return std::max(p * 50.0, 8.0);
}
