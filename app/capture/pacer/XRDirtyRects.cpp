#include "app/capture/pacer/XRDirtyRects.h"

#include "foundation/MVCrashReporter.h"
#include "foundation/MVGeometry.h"
#include "platform/Assert.h"
#include "platform/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kTileRGB = 64;
constexpr int kTile2vuy = 32;

// The scan shared by both formats: `tile` pixels square, `bytesPerPixel` 4 or 2. A tile changed when any byte of
// its pixels differs. The images are read row by row, the way they lie in memory (a tile at a time would jump a
// whole image row every 256 bytes, which defeats the prefetcher at 4K): a pixel row equal over its whole width
// marks nothing, which is the common case of an idle or typing screen; otherwise every tile of the row not
// marked yet is compared, and a tile row stops as soon as all its tiles are marked.
//
// With `changed`, the images are known equal outside those rectangles: a tile none of them touches stays unmarked
// without being read, and only the touched tiles' bytes are compared, so the marks are the same as without.
void findDifferenceRectangles(const std::uint8_t* previous, const std::uint8_t* current, int width, int height,
                              std::size_t bytesPerRow, int tile, int bytesPerPixel, std::vector<QRectF>& rects,
                              const std::vector<QRect>* changed = nullptr)
{
    rects.clear();
    if (height < 1 || width < 1)
        return;
    const int columns = (width + tile - 1) / tile;
    const int rows = (height + tile - 1) / tile;
    const int lastColumnWidth = width % tile ? width % tile : tile;
    const int lastRowHeight = height % tile ? height % tile : tile;
    const std::size_t rowBytes = std::size_t(width) * std::size_t(bytesPerPixel);
    const std::size_t tileBytes = std::size_t(tile) * std::size_t(bytesPerPixel);
    const std::size_t lastTileBytes = std::size_t(lastColumnWidth) * std::size_t(bytesPerPixel);

    // One mark per column of the tile row being scanned; sized once per call, no allocation per tile.
    std::vector<char> marks(std::size_t(columns), 0);
    std::vector<char> touched;
    if (changed)
        touched.resize(std::size_t(columns));
    for (int row = 0; row < rows; ++row) {
        const int rowHeight = row == rows - 1 ? lastRowHeight : tile;
        std::fill(marks.begin(), marks.end(), 0);
        int unmarked = columns;
        if (changed) {
            // The tiles left out are marked as seen, not as changed: they take no part in the scan below.
            std::fill(touched.begin(), touched.end(), 0);
            const QRect band(0, row * tile, width, rowHeight);
            for (const QRect& rect : *changed)
                if (const QRect part = rect & band; !part.isEmpty())
                    std::fill(touched.begin() + part.left() / tile, touched.begin() + part.right() / tile + 1, 1);
            unmarked = int(std::count(touched.begin(), touched.end(), 1));
            for (int y = 0; y < rowHeight && unmarked > 0; ++y) {
                const std::size_t start = (std::size_t(row) * std::size_t(tile) + std::size_t(y)) * bytesPerRow;
                for (int column = 0; column < columns; ++column) {
                    if (!touched[std::size_t(column)] || marks[std::size_t(column)])
                        continue;
                    const std::size_t offset = start + std::size_t(column) * tileBytes;
                    const std::size_t bytes = column == columns - 1 ? lastTileBytes : tileBytes;
                    if (std::memcmp(previous + offset, current + offset, bytes) != 0) {
                        marks[std::size_t(column)] = 1;
                        --unmarked;
                    }
                }
            }
        }
        for (int y = 0; y < rowHeight && unmarked > 0 && !changed; ++y) {
            const std::size_t start = (std::size_t(row) * std::size_t(tile) + std::size_t(y)) * bytesPerRow;
            const std::uint8_t* p = previous + start;
            const std::uint8_t* c = current + start;
            // Until a tile of this row changed, one compare over the whole width decides for all of them.
            if (unmarked == columns && std::memcmp(p, c, rowBytes) == 0)
                continue;
            for (int column = 0; column < columns; ++column) {
                if (marks[std::size_t(column)])
                    continue;
                const std::size_t offset = std::size_t(column) * tileBytes;
                const std::size_t bytes = column == columns - 1 ? lastTileBytes : tileBytes;
                if (std::memcmp(p + offset, c + offset, bytes) != 0) {
                    marks[std::size_t(column)] = 1;
                    --unmarked;
                }
            }
        }

        for (int column = 0; column < columns;) {
            if (!marks[std::size_t(column)]) {
                ++column;
                continue;
            }
            const int first = column;
            while (column < columns && marks[std::size_t(column)])
                ++column;
            const int runWidth = (column - first) * tile - (column == columns ? tile - lastColumnWidth : 0);
            rects.push_back(QRectF(first * tile, row * tile, runWidth, rowHeight));
        }
    }
}

double area(const QRectF& r)
{
    return r.width() * r.height();
}

QRectF boundingBox(const QRectF& a, const QRectF& b)
{
    const double x = std::min(a.x(), b.x());
    const double y = std::min(a.y(), b.y());
    return QRectF(x, y, std::max(NSMaxX(a), NSMaxX(b)) - x, std::max(NSMaxY(a), NSMaxY(b)) - y);
}

QString rectText(const QRectF& r)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString bufferText(const platform::PixelBuffer& buffer)
{
    return QStringLiteral("<PixelBuffer %1 x %2, format 0x%3, %4 bytes per row>")
        .arg(buffer.width())
        .arg(buffer.height())
        .arg(std::uint32_t(buffer.pixelFormat()), 8, 16, QLatin1Char('0'))
        .arg(buffer.bytesPerRow());
}

}  // namespace

void FindDifferenceRectangles_RGB(const std::uint8_t* previous, const std::uint8_t* current, int width, int height,
                                  std::size_t bytesPerRow, std::vector<QRectF>& rects)
{
    findDifferenceRectangles(previous, current, width, height, bytesPerRow, kTileRGB, 4, rects);
}

void FindDifferenceRectangles_2vuy(const std::uint8_t* previous, const std::uint8_t* current, int width, int height,
                                   std::size_t bytesPerRow, std::vector<QRectF>& rects)
{
    findDifferenceRectangles(previous, current, width, height, bytesPerRow, kTile2vuy, 2, rects);
}

void CondenseRects(std::vector<QRectF>& rects)
{
    std::vector<QRectF> output;
    for (bool merged = true; merged && rects.size() >= 2;) {
        merged = false;
        output.clear();
        for (const QRectF& r : rects) {
            bool absorbed = false;
            for (QRectF& o : output) {
                const QRectF box = boundingBox(r, o);
                if (1.1 * (area(r) + area(o)) > area(box)) {
                    o = box;
                    absorbed = true;
                    merged = true;
                    break;
                }
            }
            if (!absorbed)
                output.push_back(r);
        }
        rects.swap(output);
    }
}

namespace {

bool getDirtyRects(const std::shared_ptr<platform::PixelBuffer>& previous,
                   const std::shared_ptr<platform::PixelBuffer>& current, int mode, std::vector<QRectF>& rects,
                   QRectF previousRect, QRectF currentRect, const std::vector<QRect>* changed)
{
    struct ClearAnnotation {
        ~ClearAnnotation() { OSXCrashReporterInfoClear(); }
    } clearAnnotation;

    if (const std::int32_t status = previous->lockBaseAddress(platform::kPixelBufferLockReadOnly); status != 0) {
        MVLog(kMVLogLevelError, "XRGetDirtyRects: could not lock base address of pixel buffer 1. %ld", long(status));
        return false;
    }
    if (const std::int32_t status = current->lockBaseAddress(platform::kPixelBufferLockReadOnly); status != 0) {
        MVLog(kMVLogLevelError, "XRGetDirtyRects: could not lock base address of pixel buffer 2. %ld", long(status));
        previous->unlockBaseAddress(platform::kPixelBufferLockReadOnly);
        return false;
    }
    const auto unlockBoth = [&] {
        current->unlockBaseAddress(platform::kPixelBufferLockReadOnly);
        previous->unlockBaseAddress(platform::kPixelBufferLockReadOnly);
    };

    const platform::PixelFormat format = previous->pixelFormat();
    int bytesPerPixel = 0;
    switch (format) {
    case platform::PixelFormat::ARGB32:
    case platform::PixelFormat::BGRA32:
        bytesPerPixel = 4;
        break;
    case platform::PixelFormat::YUV422_2vuy:
        bytesPerPixel = 2;
        break;
    default:
        MV_ASSERT(false && "XRGetDirtyRects: pixel format without a tile scan");
    }

    const int fullWidth = previous->width();
    const int fullHeight = previous->height();
    const std::size_t bytesPerRow = previous->bytesPerRow();
    long long previousX = 0, previousY = 0, currentX = 0, currentY = 0;
    long long width = fullWidth, height = fullHeight;
    if (!(previousRect.width() == fullWidth && currentRect.height() == fullHeight)) {
        width = std::llround(previousRect.width());
        height = std::llround(currentRect.height());
        previousX = std::llround(previousRect.x());
        currentX = std::llround(currentRect.x());
        if (mode == XRDirtyRectsTopLeftOrigin) {
            previousY = std::llround(previousRect.y());
            currentY = std::llround(currentRect.y());
        } else {
            previousY = fullHeight - std::llround(previousRect.y()) - height;
            currentY = fullHeight - std::llround(currentRect.y()) - height;
        }
    }

    // Both buffers are read with the previous one's row length, so they must share it, and the area must lie
    // inside both: a capture rectangle from a screen that changed size in between would read outside otherwise.
    const auto inside = [&](const platform::PixelBuffer& buffer, long long x, long long y) {
        return x >= 0 && y >= 0 && width >= 0 && height >= 0 && x + width <= buffer.width() &&
               y + height <= buffer.height() && buffer.pixelFormat() == format && buffer.bytesPerRow() == bytesPerRow;
    };
    if (!inside(*previous, previousX, previousY) || !inside(*current, currentX, currentY)) {
        MVLogString(kMVLogLevelError, QStringLiteral("XRGetDirtyRects:\n%1\n%2\n%3 <--> %4   (%5)")
                                          .arg(bufferText(*previous), bufferText(*current), rectText(previousRect),
                                               rectText(currentRect))
                                          .arg(mode));
        unlockBoth();
        return false;
    }

    const std::uint8_t* previousStart =
        previous->baseAddress() + std::size_t(previousY) * bytesPerRow + std::size_t(previousX) * bytesPerPixel;
    const std::uint8_t* currentStart =
        current->baseAddress() + std::size_t(currentY) * bytesPerRow + std::size_t(currentX) * bytesPerPixel;
    findDifferenceRectangles(previousStart, currentStart, int(width), int(height), bytesPerRow,
                             bytesPerPixel == 4 ? kTileRGB : kTile2vuy, bytesPerPixel, rects, changed);
    unlockBoth();
    CondenseRects(rects);
    return true;
}

}  // namespace

bool XRGetDirtyRects(const std::shared_ptr<platform::PixelBuffer>& previous,
                     const std::shared_ptr<platform::PixelBuffer>& current, int mode, std::vector<QRectF>& rects,
                     QRectF previousRect, QRectF currentRect)
{
    return getDirtyRects(previous, current, mode, rects, previousRect, currentRect, nullptr);
}

bool XRGetDirtyRectsWithin(const std::shared_ptr<platform::PixelBuffer>& previous,
                           const std::shared_ptr<platform::PixelBuffer>& current, int mode, std::vector<QRectF>& rects,
                           QRectF previousRect, QRectF currentRect, const std::vector<QRect>& changed)
{
    return getDirtyRects(previous, current, mode, rects, previousRect, currentRect, &changed);
}
