#include "app/pixels/XRPixelBufferUtilities.h"

#include "platform/Assert.h"
#include "platform/Exception.h"
#include "platform/Log.h"

#include <QColorSpace>

#include <libyuv.h>

#include <cmath>
#include <cstring>
#include <vector>

using platform::PixelBuffer;
using platform::PixelBufferRef;
using platform::PixelFormat;

namespace {

// Holds a base-address lock for a scope.
class ScopedLock
{
public:
    ScopedLock(PixelBuffer& buffer, std::uint32_t flags) : m_buffer(buffer), m_flags(flags)
    {
        m_buffer.lockBaseAddress(m_flags);
    }
    ~ScopedLock() { m_buffer.unlockBaseAddress(m_flags); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    PixelBuffer& m_buffer;
    std::uint32_t m_flags;
};

void requireThirtyTwoBit(const PixelBuffer& buffer)
{
    if (!platform::isPixelFormat32Bit(buffer.pixelFormat()))
        platform::raise(platform::NSInvalidArgumentException,
                        QStringLiteral("XRResizePixelBuffer scales 32-bit pixel buffers only."));
}

void tagColorSpace(QImage& image, const PixelBuffer& buffer)
{
    const auto colorSpace = buffer.colorSpace();
    if (colorSpace && !colorSpace->isDeviceRGB()) {
        const QColorSpace qtSpace = QColorSpace::fromIccProfile(colorSpace->iccProfile());
        if (qtSpace.isValid())
            image.setColorSpace(qtSpace);
    }
}

}  // namespace

PixelBufferRef XRResizePixelBuffer(const PixelBufferRef& source, int mode, int width, int height,
                                   const std::shared_ptr<platform::PixelBufferPool>& pool, PixelBufferRef destination)
{
    MV_PARAMETER_ASSERT(source != nullptr);
    if (source->width() == width && source->height() == height)
        return source;
    if (!pool && !destination)
        platform::raise(platform::NSInvalidArgumentException,
                        QStringLiteral("Either an output pixel buffer or pixel buffer pool must be passed in."));
    if (!destination) {
        destination = pool->createPixelBuffer();
        if (!destination) {
            MVLog(kMVLogLevelError, "XRResizePixelBuffer Could not allocate buffer from pool.");
            return nullptr;
        }
        const QVariantMap attachments = source->attachments();
        for (auto it = attachments.cbegin(); it != attachments.cend(); ++it)
            destination->setAttachment(it.key(), it.value());
        if (source->colorSpace())
            destination->setColorSpace(source->colorSpace());
    }
    if (destination->width() != width || destination->height() != height)
        platform::raise(platform::NSInvalidArgumentException,
                        QStringLiteral("Input and output dimensions do not match."));
    requireThirtyTwoBit(*source);
    requireThirtyTwoBit(*destination);

    ScopedLock destinationLock(*destination, 0);
    ScopedLock sourceLock(*source, platform::kPixelBufferLockReadOnly);
    const XRPixelRegion from = XRResizePixelBuffer_ToFit_Destination(*source);
    XRPixelRegion to;
    if (mode == XRResizeModeLetterbox) {
        XRFillPixelBufferWithBlack(destination);
        to = XRResizePixelBuffer_Letterbox_Destination(*source, *destination);
    } else {
        to = XRResizePixelBuffer_ToFit_Destination(*destination);
    }
    if (const std::int32_t status = XRResizePixelBuffer_Scale(from, to); status != 0)
        MVLog(kMVLogLevelError, "XRResizePixelBuffer:vImageScale_ARGB8888 error %d", status);
    return destination;
}

QRectF XRResizePixelBuffer_Letterbox_Rect(unsigned sourceWidth, unsigned sourceHeight, unsigned destinationWidth,
                                          unsigned destinationHeight)
{
    const double sw = sourceWidth, sh = sourceHeight, dw = destinationWidth, dh = destinationHeight;
    const double fittedHeight = std::floor(sh / sw * dw);
    const double fittedWidth = std::floor(sw / sh * dh);
    if (dh > fittedHeight)
        return QRectF(0.0, std::floor((dh - fittedHeight) * 0.5), dw, fittedHeight);
    return QRectF(std::floor((dw - fittedWidth) * 0.5), 0.0, fittedWidth, dh);
}

XRPixelRegion XRResizePixelBuffer_ToFit_Destination(const PixelBuffer& buffer)
{
    return XRPixelRegion{buffer.baseAddress(), buffer.width(), buffer.height(), buffer.bytesPerRow()};
}

XRPixelRegion XRResizePixelBuffer_Letterbox_Destination(const PixelBuffer& source, const PixelBuffer& destination)
{
    const double sw = source.width(), sh = source.height();
    const double dw = destination.width(), dh = destination.height();
    const double fittedHeight = std::floor(sh / sw * dw);
    XRPixelRegion region{destination.baseAddress(), destination.width(), destination.height(),
                         destination.bytesPerRow()};
    if (dh > fittedHeight) {
        const std::size_t firstRow = std::size_t(std::floor((dh - fittedHeight) * 0.5));
        region.data += firstRow * region.rowBytes;
        region.height = int(fittedHeight);
    } else {
        const double fittedWidth = std::floor(sw / sh * dh);
        const std::size_t firstColumn = std::size_t(std::floor((dw - fittedWidth) * 0.5));
        region.data += firstColumn * 4;
        region.width = int(fittedWidth);
    }
    return region;
}

std::int32_t XRResizePixelBuffer_Scale(const XRPixelRegion& source, const XRPixelRegion& destination)
{
    if (!source.data || !destination.data || source.width <= 0 || source.height <= 0 || destination.width <= 0
        || destination.height <= 0)
        return kXRResizeScaleError;
    const int rc = libyuv::ARGBScale(source.data, int(source.rowBytes), source.width, source.height, destination.data,
                                     int(destination.rowBytes), destination.width, destination.height,
                                     libyuv::kFilterBilinear);
    return rc == 0 ? 0 : kXRResizeScaleError;
}

void XRFillPixelBufferWithBlack(const PixelBufferRef& buffer)
{
    if (!buffer || !platform::isPixelFormat32Bit(buffer->pixelFormat()))
        return;
    ScopedLock lock(*buffer, 0);
    const std::uint8_t pattern[4] = {
        std::uint8_t(buffer->pixelFormat() == PixelFormat::ARGB32 ? 255 : 0), 0, 0,
        std::uint8_t(buffer->pixelFormat() == PixelFormat::BGRA32 ? 255 : 0)};
    std::uint32_t word;
    std::memcpy(&word, pattern, 4);
    for (int y = 0; y < buffer->height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow());
        std::fill(row, row + buffer->width(), word);
    }
}

XRBitmapInfo CGBitmapInfoForPixelFormatType(PixelFormat format)
{
    MV_ASSERT(format == PixelFormat::ARGB32 || format == PixelFormat::BGRA32);
    return format == PixelFormat::ARGB32 ? XRBitmapInfo::AlphaFirstPremultipliedBigEndian32
                                         : XRBitmapInfo::AlphaFirstPremultipliedLittleEndian32;
}

QImage CGImageFromCVPixelBuffer(const PixelBufferRef& buffer, bool copy)
{
    if (!buffer)
        return {};
    const int width = buffer->width();
    const int height = buffer->height();
    QImage image;
    switch (buffer->pixelFormat()) {
    case PixelFormat::BGRA32: {
        ScopedLock lock(*buffer, platform::kPixelBufferLockReadOnly);
        if (copy) {
            image = QImage(buffer->baseAddress(), width, height, qsizetype(buffer->bytesPerRow()),
                           QImage::Format_ARGB32_Premultiplied)
                        .copy();
        } else {
            // The image keeps the buffer alive for as long as it refers to its memory.
            auto* keeper = new PixelBufferRef(buffer);
            image = QImage(buffer->baseAddress(), width, height, qsizetype(buffer->bytesPerRow()),
                           QImage::Format_ARGB32_Premultiplied,
                           [](void* info) { delete static_cast<PixelBufferRef*>(info); }, keeper);
        }
        break;
    }
    case PixelFormat::ARGB32: {
        ScopedLock lock(*buffer, platform::kPixelBufferLockReadOnly);
        image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return {};
        // libyuv names formats by 32-bit word: its "BGRA" is the bytes A R G B, its "ARGB" the bytes B G R A.
        libyuv::BGRAToARGB(buffer->baseAddress(), int(buffer->bytesPerRow()), image.bits(), int(image.bytesPerLine()),
                           width, height);
        break;
    }
    case PixelFormat::YUV422_2vuy: {
        ScopedLock lock(*buffer, platform::kPixelBufferLockReadOnly);
        image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return {};
        const int chromaWidth = (width + 1) / 2;
        std::vector<std::uint8_t> planes(std::size_t(width) * height + 2 * std::size_t(chromaWidth) * height);
        std::uint8_t* y = planes.data();
        std::uint8_t* u = y + std::size_t(width) * height;
        std::uint8_t* v = u + std::size_t(chromaWidth) * height;
        libyuv::UYVYToI422(buffer->baseAddress(), int(buffer->bytesPerRow()), y, width, u, chromaWidth, v, chromaWidth,
                           width, height);
        libyuv::I422ToARGBMatrix(y, width, u, chromaWidth, v, chromaWidth, image.bits(), int(image.bytesPerLine()),
                                 &libyuv::kYuvH709Constants, width, height);
        break;
    }
    default:
        return {};
    }
    tagColorSpace(image, *buffer);
    return image;
}

platform::Image NSImageFromCVPixelBuffer(const PixelBufferRef& buffer, bool copy)
{
    const QImage image = CGImageFromCVPixelBuffer(buffer, copy);
    if (image.isNull())
        return {};
    return platform::Image::withRepresentation(image);
}
