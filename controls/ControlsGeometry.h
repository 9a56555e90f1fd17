#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QScreen;

// Rectangle and screen helpers of the controls. Every rectangle is in screen coordinates (origin at the bottom
// left of the primary screen, y up), as the main application sends them.

namespace controls {

// The first screen, in Qt's order, whose frame equals `frame` exactly, or null.
QScreen* screenWithFrame(const QRectF& frame);

inline QPointF center(const QRectF& rect)
{
    return {rect.x() + rect.width() / 2, rect.y() + rect.height() / 2};
}
inline QRectF centeredOn(const QRectF& rect, QPointF point)
{
    return {point.x() - rect.width() / 2, point.y() - rect.height() / 2, rect.width(), rect.height()};
}
inline QRectF centeredIn(const QRectF& rect, const QRectF& other)
{
    return centeredOn(rect, center(other));
}

// `rect`, counted in the screen's own pixels as the application sends frames and capture rectangles, in the points
// Qt places windows in, given the screen's frame in each. They differ by the screen's ratio under a Qt scale
// factor; a frame without width leaves `rect` as it is.
QRectF pointsFromPixels(const QRectF& rect, const QRectF& pixelFrame, const QRectF& pointFrame);

// Where the controls of `size` go for the capture rectangle C on a screen whose visible frame is V: below C when
// that fits V wholly; else the top right corner of V when that stays off C; else over C, 180 points below its
// centre but never below V's bottom.
QPointF controlsWindowOrigin(QSizeF size, const QRectF& capture, const QRectF& visible);

}  // namespace controls
