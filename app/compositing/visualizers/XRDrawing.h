#pragma once

#include <QColor>
#include <QFont>
#include <QImage>

// Small drawing helpers of the visualizers, which draw their sprites with QPainter once and blend them per frame.

// A transparent premultiplied ARGB32 bitmap of w × h pixels whose resolution is 72 dpi, so that font sizes in
// points are sizes in pixels, as in the drawing contexts the styles were designed for.
QImage XRMakeBitmap(int width, int height);

// The system font of the visualizers at `points` (DejaVu Sans, which has the modifier and key symbols).
QFont XRSystemFont(double points, QFont::Weight weight);

// The shadow an image casts: its coverage in `color` (alpha multiplied), blurred by `blurRadius`.
QImage XRShadowOfImage(const QImage& image, const QColor& color, double blurRadius);
