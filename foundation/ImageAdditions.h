#pragma once

#include "platform/Image.h"

#include <QImage>

// Bitmap-representation queries of the user-interface kit's image additions. They live in the foundation kit
// so that the engine (the cursor files of a recording) can use them without Qt Widgets.

namespace appkit {

// The representations in order: the first one is taken, and each later one replaces the pick when it has fewer
// pixels across, or, when it has not, fewer pixels down (so 32 × 16 then 64 × 8 picks 64 × 8). A null QImage
// when the image has no representation.
QImage smallestBitmapRep(const platform::Image& image);

}  // namespace appkit
