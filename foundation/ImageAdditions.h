#pragma once

#include "platform/Image.h"

#include <QColor>
#include <QImage>
#include <QString>

// Bitmap-representation queries of the user-interface kit's image additions. They live in the foundation kit
// so that the engine (the cursor files of a recording) can use them without Qt Widgets.

namespace appkit {

// The representations in order: the first one is taken, and each later one replaces the pick when it has fewer
// pixels across, or, when it has not, fewer pixels down (so 32 × 16 then 64 × 8 picks 64 × 8). A null QImage
// when the image has no representation.
QImage smallestBitmapRep(const platform::Image& image);
// The same walk keeping the one with more pixels across, or, when it has not, more pixels down.
QImage largestBitmapRep(const platform::Image& image);
// Whether a representation holds at least twice the pixels of the size in points, each side truncated to a
// whole point first (10.5 points with 21 pixels counts).
bool hasRetinaRepresentation(const platform::Image& image);
// The image's shape and transparency painted in one colour, every representation at its own resolution.
platform::Image imageWithSolidFillColor(const platform::Image& image, const QColor& color);

// The first picture of an image file, or a null QImage when the file cannot be read as one.
QImage CGImageCreateFromContentsOfFile(const QString& path);
// The first representation of the image, or a null QImage.
QImage CGImageFromNSImage(const platform::Image& image);

}  // namespace appkit
