#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QPainter>
#include <QString>

class QImage;

// Small drawing helpers shared by the kit's painted controls. Most of those controls lay themselves out with y
// growing upwards (the origin at the bottom left), so their painters are flipped once at the paint boundary and
// text, which must not be mirrored, is drawn through drawText() below. Main thread only (fonts).

namespace appkit::kit {

// A rectangle with y counted up from the bottom of a view `height` high, in Qt's y-down coordinates, and back.
QRectF flipped(const QRectF& rect, double height);
// Makes `painter` count y upwards in a view `height` high.
void flipPainter(QPainter& painter, double height);

// The desktop's font at a size in points (one point is one device-independent pixel here).
QFont systemFont(double points, int weight = QFont::Normal);
QFont boldSystemFont(double points);
QSizeF textSize(const QString& text, const QFont& font);

// A grey of level `white` (0 black, 1 white), and a grey in 255ths.
QColor grey(double white, double alpha = 1.0);
QColor grey255(int level, double alpha = 1.0);

// Draws one line of text whose box's lower-left corner is at `rect`'s origin in the painter's current (possibly
// flipped) coordinates, upright, clipped to nothing; `elide` cuts the text at its tail to fit the width.
void drawText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
              bool elide = false);

// Draws `image` upright, scaled into `rect` (in the painter's possibly flipped coordinates), source-over.
void drawImage(QPainter& painter, const QImage& image, const QRectF& rect, double opacity = 1.0);

// Plus-darker of one premultiplied source pixel over one premultiplied destination pixel, channels 0 to 255:
// the result alpha is sa + da − sa·da and each colour max(0, ra − ((da − d) + (sa − s))).
QRgb plusDarker(QRgb destination, QRgb source);
// Fills `rect` (in the painter's coordinates) with `color` composited plus-darker over what the painter's image
// already holds. QPainter has no such mode, so the pixels are combined here; the painter must paint on a QImage
// in ARGB32 premultiplied.
void fillPlusDarker(QPainter& painter, const QRectF& rect, const QColor& color);

}  // namespace appkit::kit

class QPainterPath;
class QWidget;

namespace appkit {
class Gradient;
}

namespace appkit::kit {

// A transparent layer covering `widget` at its device pixel ratio, for drawing apart and then at (0, 0).
QImage transparentLayer(const QWidget& widget);
// A layer over `widget` holding `path` stroked one point wide in `gradient` (drawn at 90° over `gradientRect`)
// composited through `mode`: source-in keeps the gradient only where the stroke is.
QImage gradientStrokeLayer(const QWidget& widget, const QPainterPath& path, const Gradient& gradient,
                           const QRectF& gradientRect, QPainter::CompositionMode mode);

// Appends, to a path whose current point lies on the line towards `corner`, a quarter arc of `radius` that
// turns at `corner` towards `next` (the platform's arc "through a corner to a point").
void appendArcThroughCorner(QPainterPath& path, QPointF corner, QPointF next, double radius);
// Draws `image` scaled into `rect` composited plus-darker (see fillPlusDarker for the painter's needs).
void drawImagePlusDarker(QPainter& painter, const QImage& image, const QRectF& rect);

}  // namespace appkit::kit
