#pragma once

#include <QList>
#include <QRectF>

#include <array>

// Rectangle subtraction, shared by the capture side (which parts of a frame changed) and the compositing side
// (which parts of a dirty-rectangle frame later frames leave visible). Pure functions; thread-safe.

// The part of A's area outside every rectangle of B, as rectangles that do not overlap B.
QList<QRectF> PLGetSubRectsOfRectListWhichDoNotIntersectRectsFromList(const QList<QRectF>& a, const QList<QRectF>& b);

// The grid of up to 3 × 3 cells cut by the edges of c and r, in order of rising y then x: cells inside r or c keep
// their rectangle, the others (and unused slots) have no area. For overlapping rectangles, r not inside c.
std::array<QRectF, 9> PLGetNonIntersectingRects(QRectF c, QRectF r);
