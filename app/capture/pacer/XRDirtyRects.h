#pragma once

#include "app/pixels/XRRectSubtraction.h"
#include "platform/PixelBuffer.h"

#include <QList>
#include <QRectF>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Which parts of a screen image changed since the previous one, found in square tiles (64 pixels for the 32-bit
// formats, 32 for 2vuy), turned into horizontal runs per tile row and merged while merging wastes little area.
// Plain functions without state; safe on any thread for buffers nobody writes meanwhile.

// How XRGetDirtyRects reads its two area rectangles.
enum : int {
    XRDirtyRectsBottomLeftOrigin = 0,  // what the pacer passes
    XRDirtyRectsTopLeftOrigin = 1,
};

// Compares the area `previousRect` of `previous` with the area `currentRect` of `current` (same size). The
// rectangles found are relative to the compared area, top-left origin, y down, whatever the mode. False, with a
// log line and `rects` untouched, when a buffer cannot be locked or the area does not lie inside both buffers.
// `rects` is the caller's, reused from frame to frame so that its storage stays allocated.
bool XRGetDirtyRects(const std::shared_ptr<platform::PixelBuffer>& previous,
                     const std::shared_ptr<platform::PixelBuffer>& current, int mode, std::vector<QRectF>& rects,
                     QRectF previousRect, QRectF currentRect);

// As XRGetDirtyRects, for two areas known to be equal outside `changed` (rectangles of the compared area, top-left
// origin, y down; parts outside the area do not count): only the tiles those rectangles touch are compared, with
// the same result as comparing all of them.
bool XRGetDirtyRectsWithin(const std::shared_ptr<platform::PixelBuffer>& previous,
                           const std::shared_ptr<platform::PixelBuffer>& current, int mode, std::vector<QRectF>& rects,
                           QRectF previousRect, QRectF currentRect, const std::vector<QRect>& changed);

// The tile scans over raw rows: `previous` and `current` point at the first pixel of the area; `rects` is
// cleared first.
void FindDifferenceRectangles_RGB(const std::uint8_t* previous, const std::uint8_t* current, int width, int height,
                                  std::size_t bytesPerRow, std::vector<QRectF>& rects);
void FindDifferenceRectangles_2vuy(const std::uint8_t* previous, const std::uint8_t* current, int width, int height,
                                   std::size_t bytesPerRow, std::vector<QRectF>& rects);

// Merges two rectangles into their bounding box while the box is smaller than 1.1 × their areas together,
// pass after pass until a pass merges nothing.
void CondenseRects(std::vector<QRectF>& rects);
