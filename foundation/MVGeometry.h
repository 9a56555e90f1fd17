#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <algorithm>

// Rectangles here are plain origin-plus-size values, as on the platform the formats come from: QRectF carries
// x, y, width and height and nothing of Qt's own rectangle rules is used (Qt normalises negative sizes and
// treats some degenerate rectangles differently). No function assumes which way y points; "min" and "max" are
// the low and high edges.

inline constexpr QRectF NSZeroRect{0.0, 0.0, 0.0, 0.0};

inline QRectF NSMakeRect(double x, double y, double w, double h) { return QRectF(x, y, w, h); }

inline double NSMinX(const QRectF& r) { return r.x(); }
inline double NSMinY(const QRectF& r) { return r.y(); }
inline double NSMaxX(const QRectF& r) { return r.x() + r.width(); }
inline double NSMaxY(const QRectF& r) { return r.y() + r.height(); }
inline double NSMidX(const QRectF& r) { return r.x() + r.width() * 0.5; }
inline double NSMidY(const QRectF& r) { return r.y() + r.height() * 0.5; }
inline double NSWidth(const QRectF& r) { return r.width(); }
inline double NSHeight(const QRectF& r) { return r.height(); }

// A rectangle without area: zero or negative width or height.
inline bool NSIsEmptyRect(const QRectF& r) { return !(r.width() > 0.0 && r.height() > 0.0); }

// Exact comparison of origin and size; QRectF's operator== is fuzzy.
inline bool NSEqualRects(const QRectF& a, const QRectF& b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

// True only for a shared area: rectangles that merely touch along an edge, and empty rectangles, do not intersect.
inline bool NSIntersectsRect(const QRectF& a, const QRectF& b)
{
    return !(NSIsEmptyRect(a) || NSIsEmptyRect(b) || NSMaxX(a) <= NSMinX(b) || NSMaxX(b) <= NSMinX(a)
             || NSMaxY(a) <= NSMinY(b) || NSMaxY(b) <= NSMinY(a));
}

// True when b is not empty and reaches nowhere beyond a; edges may coincide.
inline bool NSContainsRect(const QRectF& a, const QRectF& b)
{
    return !NSIsEmptyRect(b) && NSMinX(b) >= NSMinX(a) && NSMaxX(b) <= NSMaxX(a) && NSMinY(b) >= NSMinY(a)
           && NSMaxY(b) <= NSMaxY(a);
}

inline bool NSPointInRect(const QPointF& p, const QRectF& r)
{
    return p.x() >= NSMinX(r) && p.x() < NSMaxX(r) && p.y() >= NSMinY(r) && p.y() < NSMaxY(r);
}

// The shared part of a and b, or NSZeroRect when they are apart or only touch.
inline QRectF NSIntersectionRect(const QRectF& a, const QRectF& b)
{
    if (NSMaxX(a) <= NSMinX(b) || NSMaxX(b) <= NSMinX(a) || NSMaxY(a) <= NSMinY(b) || NSMaxY(b) <= NSMinY(a))
        return NSZeroRect;
    const double x = std::max(NSMinX(a), NSMinX(b));
    const double y = std::max(NSMinY(a), NSMinY(b));
    return QRectF(x, y, std::min(NSMaxX(a), NSMaxX(b)) - x, std::min(NSMaxY(a), NSMaxY(b)) - y);
}

// The bounding rectangle; an empty rectangle does not widen it, and two empty ones give NSZeroRect.
inline QRectF NSUnionRect(const QRectF& a, const QRectF& b)
{
    const bool aEmpty = NSIsEmptyRect(a);
    const bool bEmpty = NSIsEmptyRect(b);
    if (aEmpty && bEmpty)
        return NSZeroRect;
    if (aEmpty)
        return b;
    if (bEmpty)
        return a;
    const double x = std::min(NSMinX(a), NSMinX(b));
    const double y = std::min(NSMinY(a), NSMinY(b));
    return QRectF(x, y, std::max(NSMaxX(a), NSMaxX(b)) - x, std::max(NSMaxY(a), NSMaxY(b)) - y);
}

inline QRectF NSOffsetRect(const QRectF& r, double dx, double dy)
{
    return QRectF(r.x() + dx, r.y() + dy, r.width(), r.height());
}

// When a and b share an area, stores in *out (if given) rectangles that are pairwise disjoint and cover exactly
// the union of a and b, and returns true. Returns false, leaving *out untouched, when they do not intersect and
// for the one kind of overlap that only the exchanged order (b, a) breaks: b reaching into a through one side.
bool NSBreakOverlappingRects(QList<QRectF>* out, const QRectF& a, const QRectF& b);

// The list functions return a new list and never change their input. Each restarts its pair scan after every
// change, so it costs quadratic time per change: they are meant for the handful of rectangles of one frame.

// The same area as the input, as pairwise non-overlapping rectangles; rectangles that only touch stay as they are.
QList<QRectF> NSMergeRects(const QList<QRectF>& rects);
// Exactly adjacent rectangles that span the same range on the shared edge joined into one.
QList<QRectF> NSReduceRects(const QList<QRectF>& rects);
// Intersecting rectangles replaced by their bounding rectangle until no two intersect.
QList<QRectF> NSUnionIntersectingRects(const QList<QRectF>& rects);
// Each rectangle cut to `clip`, in order; those left without area are dropped.
QList<QRectF> NSClipRects(const QList<QRectF>& rects, const QRectF& clip);
QList<QRectF> NSOffsetRects(const QList<QRectF>& rects, double dx, double dy);

// Flips a rectangle between a bottom-left and a top-left origin inside a container of the given height;
// flipping twice gives the rectangle back.
inline QRectF NSFlipRect(const QRectF& r, double height)
{
    return QRectF(r.x(), height - r.y() - r.height(), r.width(), r.height());
}
