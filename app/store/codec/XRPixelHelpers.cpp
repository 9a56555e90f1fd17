#include "app/store/codec/XRPixelHelpers.h"

#include "foundation/MVGeometry.h"
#include "platform/Assert.h"
#include "platform/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Rectangles compare by their four values, not by Qt's fuzzy equality.
bool exactlyEqual(const QRectF& a, const QRectF& b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

QString rectText(const QRectF& r)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

void reallocate(QRectF** array, std::size_t capacity)
{
    auto* grown = static_cast<QRectF*>(std::realloc(static_cast<void*>(*array), capacity * sizeof(QRectF)));
    if (!grown)
        throw std::bad_alloc();
    *array = grown;
}

}  // namespace

bool XRFlipBuffer(const void* source, void* destination, std::size_t height, std::size_t width,
                  std::size_t bytesPerRow)
{
    if (!source || !destination || bytesPerRow < width * 4) {
        MVLog(kMVLogLevelError, "vertical flip error %ld", -21773L);  // the platform's invalid-parameter code
        return false;
    }
    const auto* from = static_cast<const std::uint8_t*>(source);
    auto* to = static_cast<std::uint8_t*>(destination);
    const std::size_t rowBytes = width * 4;
    if (from == to) {
        std::vector<std::uint8_t> row(rowBytes);
        for (std::size_t top = 0, bottom = height; top + 1 < bottom; ++top, --bottom) {
            std::uint8_t* a = to + top * bytesPerRow;
            std::uint8_t* b = to + (bottom - 1) * bytesPerRow;
            std::memcpy(row.data(), a, rowBytes);
            std::memcpy(a, b, rowBytes);
            std::memcpy(b, row.data(), rowBytes);
        }
        return true;
    }
    for (std::size_t y = 0; y < height; ++y)
        std::memcpy(to + (height - 1 - y) * bytesPerRow, from + y * bytesPerRow, rowBytes);
    return true;
}

void XROverlayRGBDirtyRectOntoRGBPixelBuffer(const void* dirtyRectBuffer, std::size_t srcBytesPerRow,
                                             const platform::PixelBufferRef& pixelBuffer, QRectF rect)
{
    MV_ASSERT(dirtyRectBuffer != nullptr);
    MV_ASSERT(pixelBuffer != nullptr);
    MV_ASSERT(srcBytesPerRow > 0);
    MV_ASSERT(rect.x() >= 0);
    MV_ASSERT(rect.y() >= 0);
    MV_ASSERT(rect.height() > 0);
    MV_ASSERT(rect.width() > 0);

    if (const std::int32_t rc = pixelBuffer->lockBaseAddress(0); rc != platform::kPixelBufferSuccess) {
        MVLog(kMVLogLevelError, "XROverlayDirtyRectOntoPixelBuffer CVPixelBufferLockBaseAddress() failed with error %i",
              rc);
        return;
    }
    // Checked in doubles before truncating, so that huge values cannot overflow the integer conversion. The
    // rectangle must lie inside the buffer on both axes: a check of the byte span alone lets a rectangle past
    // the right edge wrap into the next rows.
    const double bufferWidth = pixelBuffer->width();
    const double bufferHeight = pixelBuffer->height();
    const bool inside = platform::isPixelFormat32Bit(pixelBuffer->pixelFormat())
                        && std::trunc(rect.x()) + std::trunc(rect.width()) <= bufferWidth
                        && std::trunc(rect.y()) + std::trunc(rect.height()) <= bufferHeight
                        && double(srcBytesPerRow) >= 4.0 * std::trunc(rect.width());
    if (!inside) {
        MVLog(kMVLogLevelError, "XROverlayDirtyRectOntoPixelBuffer would write out of bounds.");
    } else {
        const std::size_t x = std::size_t(rect.x());
        const std::size_t y = std::size_t(rect.y());
        const std::size_t w = std::size_t(rect.width());
        const std::size_t h = std::size_t(rect.height());
        const std::size_t P = pixelBuffer->bytesPerRow();
        const auto* from = static_cast<const std::uint8_t*>(dirtyRectBuffer);
        std::uint8_t* to = pixelBuffer->baseAddress();
        for (std::size_t i = 0; i < h; ++i)
            std::memcpy(to + (y + i) * P + x * 4, from + i * srcBytesPerRow, w * 4);
    }
    pixelBuffer->unlockBaseAddress(0);
}

QList<QRectF> XRMergeDirtyRects(const QList<QRectF>& rects, QRectF bounds)
{
    QList<QRectF> result;
    for (const QRectF& rect : rects) {
        if (!NSIntersectsRect(rect, bounds))
            continue;
        QRectF taken = NSIntersectionRect(rect, bounds);
        for (qsizetype i = result.size() - 1; i >= 0; --i) {
            if (NSIntersectsRect(result[i], taken)) {
                taken = NSUnionRect(taken, result[i]);
                result.removeAt(i);
            } else if (result[i].width() == 0 || result[i].height() == 0) {
                result.removeAt(i);
            }
        }
        result.append(taken);
    }
    return result;
}

void NSRectArrayCreate(QRectF** array, std::size_t* capacity, std::size_t* count)
{
    if (*capacity < 3)
        *capacity = 2;
    *count = 0;
    *array = nullptr;
    reallocate(array, *capacity);
}

void NSRectArrayPush(QRectF** array, std::size_t* capacity, std::size_t* count, QRectF rect)
{
    if (!*array)
        NSRectArrayCreate(array, capacity, count);
    if (*count >= *capacity) {
        *capacity += *capacity <= 21 ? 10 : *capacity / 2;
        reallocate(array, *capacity);
    }
    (*array)[(*count)++] = rect;
}

QRectF NSRectArrayPop(QRectF* array, std::size_t* count)
{
    return array[--*count];
}

void NSRectArrayRemoveRect(QRectF* array, std::size_t* /*capacity*/, std::size_t* count, QRectF rect)
{
    for (std::size_t i = 0; i < *count; ++i) {
        if (exactlyEqual(array[i], rect)) {
            std::memmove(static_cast<void*>(array + i), array + i + 1, (*count - i - 1) * sizeof(QRectF));
            --*count;
            return;
        }
    }
}

void NSRectArrayAddRectIfUnique(QRectF** array, std::size_t* capacity, std::size_t* count, QRectF rect)
{
    for (std::size_t i = 0; *array && i < *count; ++i)
        if (exactlyEqual((*array)[i], rect))
            return;
    NSRectArrayPush(array, capacity, count, rect);
}

void NSRectArrayPrint(const QRectF* array, std::size_t count)
{
    MVLog(kMVLogLevelInfo, "{");
    for (std::size_t i = 0; i < count; ++i)
        MVLogString(kMVLogLevelInfo, QStringLiteral("\t") + rectText(array[i]));
    MVLog(kMVLogLevelInfo, "}");
}
