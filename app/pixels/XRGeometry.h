#pragma once

#include <QRectF>
#include <QSizeF>

// Size and placement arithmetic shared by capture and the visualizers. Coordinates have their origin at the
// lower left, y up. Pure functions; thread-safe.

// width = round(scale × width); height = round(that rounded width ÷ (width ÷ height)); halves away from zero.
// The height follows the rounded width, so the aspect ratio survives as closely as whole pixels allow.
QSizeF XRSizeScaledLikeAVFoundation(QSizeF size, double scale);

// Position codes of XRRectPositionedInRect (also the emblem, camera and keystroke positions).
enum XRRectPosition : int {
    XRRectPositionCenter = 0,
    XRRectPositionTopCenter = 1,
    XRRectPositionRightMiddle = 2,
    XRRectPositionBottomCenter = 3,
    XRRectPositionLeftMiddle = 4,
    XRRectPositionTopLeft = 5,
    XRRectPositionTopRight = 6,
    XRRectPositionBottomRight = 7,
    XRRectPositionBottomLeft = 8,
};

// The rectangle with its size kept and its origin placed in the container by the position code, `padding`
// from the chosen edges. Centring takes ⌊size ÷ 2⌋ but not the container's half, which stays fractional. An
// unknown code returns the rectangle unchanged.
QRectF XRRectPositionedInRect(int position, double padding, QRectF rect, QRectF container);
