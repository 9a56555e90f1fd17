#pragma once

#include "platform/Image.h"
#include "platform/PixelBuffer.h"
#include "platform/PixelBufferPool.h"

#include <QImage>
#include <QRectF>

#include <cstddef>
#include <cstdint>
#include <memory>

// Scaling, filling and imaging of 32-bit pixel buffers ('ARGB' and 'BGRA'). Plain functions; any thread may
// call them, each on buffers it has to itself.

enum XRResizeMode : int {
    XRResizeModeToFit = 1,      // stretch the source over the whole destination
    XRResizeModeLetterbox = 2,  // keep the aspect ratio, black bars
};

// A region of 32-bit pixels inside a buffer: its first byte, its size in pixels and the buffer's row stride.
struct XRPixelRegion {
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t rowBytes = 0;
};

// The source itself when it already has `width` × `height`. Otherwise the destination (the one given, or a new
// one from the pool carrying the source's attachments and colour space) holding the source scaled by libyuv's
// bilinear filter; null when the pool has no buffer (logged). Neither pool nor destination, a destination of
// another size, or a buffer that is not 32-bit raise NSInvalidArgumentException (a programming error).
platform::PixelBufferRef XRResizePixelBuffer(const platform::PixelBufferRef& source, int mode, int width, int height,
                                             const std::shared_ptr<platform::PixelBufferPool>& pool,
                                             platform::PixelBufferRef destination);

// The rectangle (origin at the lower left) that a source of sw × sh fills in a destination of dw × dh with its
// aspect ratio kept; the lower or left bar takes the rounded-down half.
QRectF XRResizePixelBuffer_Letterbox_Rect(unsigned sourceWidth, unsigned sourceHeight, unsigned destinationWidth,
                                          unsigned destinationHeight);

// The steps of XRResizePixelBuffer: the whole buffer as a region; the fitted band of the destination (rows
// counted from the top of memory); the scaling, answering 0 or kXRResizeScaleError.
XRPixelRegion XRResizePixelBuffer_ToFit_Destination(const platform::PixelBuffer& buffer);
XRPixelRegion XRResizePixelBuffer_Letterbox_Destination(const platform::PixelBuffer& source,
                                                        const platform::PixelBuffer& destination);
inline constexpr std::int32_t kXRResizeScaleError = -6660;
std::int32_t XRResizePixelBuffer_Scale(const XRPixelRegion& source, const XRPixelRegion& destination);

// Every pixel opaque black: bytes 255 0 0 0 for 'ARGB', 0 0 0 255 for 'BGRA'. Buffers of other formats are left
// alone (their rows are not 4 bytes a pixel).
void XRFillPixelBufferWithBlack(const platform::PixelBufferRef& buffer);

// The memory layout of an image over a 32-bit buffer: alpha first and premultiplied, in 32-bit words of the
// given byte order ('ARGB' big-endian, 'BGRA' little-endian).
enum class XRBitmapInfo {
    AlphaFirstPremultipliedBigEndian32,
    AlphaFirstPremultipliedLittleEndian32,
};
// Any other format is a broken invariant.
XRBitmapInfo CGBitmapInfoForPixelFormatType(platform::PixelFormat format);

// A QImage of the buffer (Format_ARGB32_Premultiplied) tagged with the buffer's colour space; a null QImage
// for no buffer or an unsupported format. A 'BGRA' buffer is wrapped in place unless `copy` is set (the image
// then keeps the buffer alive); 'ARGB' and '2vuy' buffers are always converted into new memory, since QImage
// has no A R G B byte order ('2vuy' is read as BT.709 video range).
QImage CGImageFromCVPixelBuffer(const platform::PixelBufferRef& buffer, bool copy);
// The same as an image whose size in points is the buffer's size in pixels; a null image when none can be made.
platform::Image NSImageFromCVPixelBuffer(const platform::PixelBufferRef& buffer, bool copy);
