#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>

// Rectangle geometry for every editor that resizes a rectangle by its handles: the screen-area selection and the
// movies window's cropping view. Coordinates count y up, so a rectangle's top edge is its largest y; QRectF only
// carries the numbers here (x(), y() are the minimum corner), never its y-down names such as top(). Pure and
// thread-safe.

// A bit set of edges; the corners are unions.
enum XRRectHandle : std::uint32_t {
    XRRectHandleTop = 1,
    XRRectHandleRight = 2,
    XRRectHandleBottom = 4,
    XRRectHandleLeft = 8,
    XRRectHandleTopRight = 3,
    XRRectHandleBottomRight = 6,
    XRRectHandleTopLeft = 9,
    XRRectHandleBottomLeft = 12,
};

struct XRResizeOptions {
    QSizeF minimumSize;
    QRectF bounds;
    bool integral = false;
    bool fromCenter = false;
    bool keepAspectRatio = false;
    double aspectRatio = 1.0;  // width ÷ height
};

namespace xrgeometry {

inline double minX(const QRectF& r) { return r.x(); }
inline double minY(const QRectF& r) { return r.y(); }
inline double maxX(const QRectF& r) { return r.x() + r.width(); }
inline double maxY(const QRectF& r) { return r.y() + r.height(); }
inline double midX(const QRectF& r) { return r.x() + r.width() / 2.0; }
inline double midY(const QRectF& r) { return r.y() + r.height() / 2.0; }
// Half-open on both axes, as the platform's point-in-rectangle test: the far edges lie outside.
inline bool contains(const QRectF& r, QPointF p)
{
    return p.x() >= minX(r) && p.x() < maxX(r) && p.y() >= minY(r) && p.y() < maxY(r);
}
// The handle that stays in place while `handle` is dragged; anything that is not a handle anchors bottom-right.
std::uint32_t oppositeHandle(std::uint32_t handle);

}  // namespace xrgeometry

// The handle's point of the rectangle; only the eight handles are meaningful (anything else gives the minimum
// corner).
QPointF CGRectPointForHandle(std::uint32_t handle, const QRectF& rect);
// The rectangle of the same size moved so that its handle point lies at `point`; other values leave it.
QRectF CGRectMoveHandle(std::uint32_t handle, QPointF point, const QRectF& rect);
// The largest size of `ratio` (width ÷ height) inside the maximum.
QSizeF CGSizeWithAspectRatioAndMaxSize(double ratio, double maxWidth, double maxHeight);
// `rect` (the rectangle when the drag began) with `handle` dragged by `offset` (pointer now minus pointer at the
// start), within the bounds and never below the minimum size. The anchor (the opposite handle, or the centre
// when resizing from the centre) never moves.
QRectF XRResizeRect(std::uint32_t handle, QPointF offset, const QRectF& rect, const XRResizeOptions& options);
