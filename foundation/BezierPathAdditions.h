#pragma once

#include "platform/BezierPath.h"

#include <QColor>
#include <QFont>
#include <QSizeF>

#include <optional>

class QPainter;

// The user-interface kit's path additions, in QtGui-only code because the engine uses some of them (the
// keyboard visualizer outlines its strokes with strokedPath() while a movie is composited on export threads).
//
// Geometry is in the path's own coordinates; the kit keeps them y up (an unflipped view) and flips once where a
// widget paints. Corner masks follow the same convention: 1 is the corner at (minX, minY), 2 (maxX, minY),
// 4 (maxX, maxY), 8 (minX, maxY).
//
// Pure functions are thread-safe; the drawing functions draw with the given painter only, so distinct painters
// may be used on distinct threads at once.

namespace appkit {

inline constexpr unsigned kCornerMinXMinY = 1;
inline constexpr unsigned kCornerMaxXMinY = 2;
inline constexpr unsigned kCornerMaxXMaxY = 4;
inline constexpr unsigned kCornerMinXMaxY = 8;
inline constexpr unsigned kAllCorners = 15;

// A shadow: the colour (with its alpha), how far it spreads and how far it stands off the shape (y up).
struct Shadow
{
    QColor color = QColor(0, 0, 0, 85);
    double blurRadius = 0.0;
    QSizeF offset;

    bool operator==(const Shadow& other) const = default;
};

Shadow shadowWithColor(const QColor& color, double blurRadius, QSizeF offset);

// A new path with the elements of `path`. A null path is a broken precondition: raises
// NSInternalInconsistencyException "CG path was nil in bezierPathWithCGPath".
platform::BezierPath mv_bezierPathWithCGPath(const QPainterPath* path);
// The receiver's elements alone; nothing for a path without elements.
std::optional<QPainterPath> mv_quartzPath(const platform::BezierPath& path);
// Sets the painter's pen to the path's stroke settings (width, cap, join, miter limit, dash), keeping its brush.
// A null painter raises NSInternalInconsistencyException.
void setQuartzPathInContext(const platform::BezierPath& path, QPainter* painter);

// The outline of the path's stroke with its current line settings, as a path to fill (non-zero winding). Never
// the centre line: a line width of 0 outlines a line one unit wide.
platform::BezierPath strokedPath(const platform::BezierPath& path);

// Strokes with the painter's pen brush so that the whole line width lies outside / inside the shape.
void strokeOutside(const platform::BezierPath& path, QPainter& painter);
void strokeInside(const platform::BezierPath& path, QPainter& painter);

// How far a shadow of `blurRadius` may reach past its shape: 2 × the radius, at least 5.
double shadowMargin(double blurRadius);
// The shadow the shape casts inside itself / outside itself only.
void drawInnerShadow(const platform::BezierPath& path, QPainter& painter, const Shadow& shadow);
void drawOuterShadow(const platform::BezierPath& path, QPainter& painter, const Shadow& shadow);
// The plain shadow of filling `shape` (what the compositor casts under text and pictures).
void drawShadow(QPainter& painter, const QPainterPath& shape, const Shadow& shadow);

// The rectangle with the path cut out of it (even-odd).
platform::BezierPath bezierPathCutOutOfBounds(const platform::BezierPath& path, const QRectF& bounds);
// The rectangle with the corners in `corners` rounded by `radius`, which is not limited to half a side. Mask 15
// is the plain rounded rectangle (radius clamped), 0 the plain rectangle.
platform::BezierPath bezierPathWithRoundedRect(const QRectF& rect, unsigned corners, double radius);
// The same for the rectangle inset by `inset` on every side, the radius reduced by the inset. A negative inset
// grows both.
platform::BezierPath bezierPathInset(double inset, const QRectF& rect, unsigned corners, double radius);

// The glyph outlines of one line of `text` in `font`, baseline at the path's current point ((0, 0) for an empty
// path), glyphs upwards (y up). Needs a QGuiApplication for the fonts.
platform::BezierPath bezierPathWithString(const QString& text, const QFont& font);
void appendBezierPathWithString(platform::BezierPath& path, const QString& text, const QFont& font);

// Where the first drawn segment starts / where the path ends. A path without such a segment is a broken
// precondition that ends the process ("no valid point").
QPointF firstPoint(const platform::BezierPath& path);
QPointF lastPoint(const platform::BezierPath& path);

}  // namespace appkit
