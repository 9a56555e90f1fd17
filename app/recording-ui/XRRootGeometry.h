#pragma once

#include <QPoint>
#include <QRect>
#include <QRectF>

class QScreen;

// Where a window must go so that its pixels land on given pixels of the X root. Screen coordinates count X pixels
// whatever Qt's scale factor, while Qt places windows in logical pixels per monitor: a monitor keeps its native
// origin and divides its size by its scale. Main thread only.
namespace xrroot {

// A rectangle in screen coordinates (y up from the bottom left of the primary screen) as root pixels (y down).
QRect rootRectFromScreenRect(const QRectF& screenRect);
// The monitor whose root pixels hold the centre of `rootRect`, else the nearest one; null without screens.
QScreen* screenForRootRect(const QRect& rootRect);
// The Qt geometry of a window whose root pixels cover at least `rootRect`, on `screen`.
QRect qtGeometryCovering(const QRect& rootRect, const QScreen* screen);
// The root pixel Qt puts a window's top left corner at for a logical position on `screen`.
QPoint rootPositionOf(QPoint qtPosition, const QScreen* screen);

}  // namespace xrroot
