#pragma once

#include "platform/PixelBuffer.h"

#include <QList>
#include <QRectF>

#include <cstddef>

// Pixel and rectangle helpers of the recording store. Plain functions; callers own the memory they pass.

// Copies 32-bit pixels from source to destination upside down (both height rows of bytesPerRow, width pixels a
// row; the two may be the same memory). False, logged at level 1, when a pointer is missing or a row cannot
// hold the width.
bool XRFlipBuffer(const void* source, void* destination, std::size_t height, std::size_t width,
                  std::size_t bytesPerRow);

// Copies a rectangle of 32-bit pixels (rows `rectBytesPerRow` apart) into the 32-bit pixel buffer at the
// rectangle's place (x, y, w, h truncated to integers; y counts rows from the top of memory). Missing memory,
// a bytes-per-row of 0, a negative origin or an empty size are broken invariants. A rectangle that does not lie
// inside the buffer, source rows shorter than the rectangle, or a buffer that is not 32-bit copy nothing and
// log "XROverlayDirtyRectOntoPixelBuffer would write out of bounds." at level 1.
void XROverlayRGBDirtyRectOntoRGBPixelBuffer(const void* dirtyRectBuffer, std::size_t srcBytesPerRow,
                                             const platform::PixelBufferRef& pixelBuffer, QRectF rect);

// Each rectangle that meets the bounds, clipped to them, swallows the result entries that it meets (walking the
// result from its last entry) and is appended. Entries passed earlier in the walk are not looked at again, so
// the result may still overlap.
QList<QRectF> XRMergeDirtyRects(const QList<QRectF>& rects, QRectF bounds);

// A growable contiguous array of rectangles, kept in three caller variables: the storage (malloc'd; free it with
// std::free), its capacity and its count.
void NSRectArrayCreate(QRectF** array, std::size_t* capacity, std::size_t* count);
// Creates the array when it has no storage; when full, grows by 10 while the capacity is at most 21 and by half
// of itself beyond.
void NSRectArrayPush(QRectF** array, std::size_t* capacity, std::size_t* count, QRectF rect);
// The last rectangle; the caller makes sure the array is not empty.
QRectF NSRectArrayPop(QRectF* array, std::size_t* count);
// Removes the first rectangle exactly equal to `rect`, moving the later ones down.
void NSRectArrayRemoveRect(QRectF* array, std::size_t* capacity, std::size_t* count, QRectF rect);
void NSRectArrayAddRectIfUnique(QRectF** array, std::size_t* capacity, std::size_t* count, QRectF rect);
// Logs "{", each rectangle as "\t{{x, y}, {w, h}}", then "}" at level 5.
void NSRectArrayPrint(const QRectF* array, std::size_t count);
