#include "app/compositing/reader/XRFrameFlattener.h"

#include "app/pixels/XRColorSpaces.h"
#include "app/store/codec/XRPixelHelpers.h"
#include "app/store/video/PLRawPartialDirtyRectFrame.h"
#include "platform/Assert.h"
#include "platform/Log.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>

namespace {

const QString kCoreVideoDomain = QStringLiteral("com.apple.CoreVideo");

}  // namespace

std::unique_ptr<XRFrameFlattener> XRFrameFlattener::create(PLBufferedFrameReader* reader, platform::Error* error)
{
    MV_ASSERT(reader);
    std::unique_ptr<XRFrameFlattener> flattener(new XRFrameFlattener);
    flattener->m_reader = reader;
    if (!reader->colorProfileData().isEmpty())
        flattener->m_colorSpace = XRCreateColorSpaceWithICCProfile(reader->colorProfileData());
    platform::PixelBufferPool::Attributes attributes;
    attributes.width = reader->dimensions().width;
    attributes.height = reader->dimensions().height;
    attributes.pixelFormat = platform::PixelFormat::BGRA32;
    attributes.maximumBufferAgeSeconds = kBufferMaximumAgeSeconds;
    attributes.colorSpace = flattener->m_colorSpace;
    std::int32_t status = 0;
    flattener->m_pool = platform::PixelBufferPool::create(attributes, &status);
    if (!flattener->m_pool) {
        const platform::Error poolError(
            kCoreVideoDomain, status,
            {{platform::NSLocalizedDescriptionKey,
              QCoreApplication::translate("XRFrameFlattener", "The pixel buffer pool for compositing could not be created.")},
             {platform::NSLocalizedFailureReasonErrorKey,
              QStringLiteral("XRFrameFlattenerMetal CVPixelBufferPoolCreate failed with error %1.").arg(status)}});
        MVLogString(1, poolError.description());
        platform::fail(error, poolError);
        return nullptr;
    }
    return flattener;
}

platform::PixelBufferRef XRFrameFlattener::makePixelBuffer(platform::Error* error)
{
    std::int32_t status = 0;
    platform::PixelBufferRef buffer = m_pool ? m_pool->createPixelBuffer(&status) : nullptr;
    if (!buffer) {
        const platform::Error bufferError(
            kCoreVideoDomain, status ? status : platform::kPixelBufferErrorAllocationFailed,
            {{platform::NSLocalizedDescriptionKey,
              QCoreApplication::translate("XRFrameFlattener", "A pixel buffer for flattening could not be created.")},
             {platform::NSLocalizedFailureReasonErrorKey,
              QStringLiteral("XRFrameFlattenerMetal CVPixelBufferPoolCreatePixelBuffer failed with error %1.").arg(status)}});
        MVLogString(1, bufferError.description());
        platform::fail(error, bufferError);
        return nullptr;
    }
    if (m_colorSpace)
        buffer->setColorSpace(m_colorSpace);
    return buffer;
}

platform::PixelBufferRef XRFrameFlattener::flattenFramesUpToIndex(std::uint64_t i, std::uint64_t /*tracking*/,
                                                                  platform::Error* error)
{
    if (m_indexOfFullFrame == i && m_flattened)
        return m_flattened;
    const std::uint64_t key = m_reader->keyframeIndexAtOrBeforeFrameIndex(i);
    const std::uint64_t first = m_indexOfFullFrame == PLBufferedFrameReader::kNotFound
                                    ? key
                                    : std::max(key, std::min(m_indexOfFullFrame + 1, i));
    const auto frames = m_reader->framesInRange(first, i - first + 1);
    MV_ASSERT(frames.empty() || std::dynamic_pointer_cast<PLRawPartialDirtyRectFrame>(frames.back()));

    bool copied = false;
    for (const auto& base : frames) {
        auto frame = std::dynamic_pointer_cast<PLRawPartialDirtyRectFrame>(base);
        if (!frame || frame->numberOfDirtyRects() == 0)
            continue;
        const platform::PixelBufferRef decoded = frame->decompressedPixelBuffer();
        if (!decoded) {
            platform::fail(error, frame->decompressionError().value_or(platform::Error(
                                      kCoreVideoDomain, platform::kPixelBufferErrorAllocationFailed)));
            return nullptr;
        }
        if (!m_fullPicture) {
            m_fullPicture = platform::PixelBuffer::create(decoded->width(), decoded->height(),
                                                          platform::PixelFormat::BGRA32);
            if (!m_fullPicture)
                return makePixelBuffer(error);
        }
        decoded->lockBaseAddress(platform::kPixelBufferLockReadOnly);
        for (const auto& buffer : frame->decompressedDirtyRects()) {
            std::vector<QRectF> rects = buffer->neededRects();
            if (rects.empty())
                rects.push_back(buffer->rect());
            for (const QRectF& rect : rects) {
                const int x = int(rect.x());
                const int y = int(rect.y());
                if (x < 0 || y < 0 || x >= decoded->width() || y >= decoded->height())
                    continue;
                const std::uint8_t* from = decoded->baseAddress() + std::size_t(y) * decoded->bytesPerRow() +
                                           std::size_t(x) * 4;
                XROverlayRGBDirtyRectOntoRGBPixelBuffer(from, decoded->bytesPerRow(), m_fullPicture,
                                                        QRectF(x, y, int(rect.width()), int(rect.height())));
                ++m_rectanglesApplied;
            }
        }
        decoded->unlockBaseAddress(platform::kPixelBufferLockReadOnly);
        copied = true;
    }
    if (copied) {
        platform::PixelBufferRef output = makePixelBuffer(error);
        if (!output)
            return nullptr;
        const std::size_t rowBytes = std::size_t(std::min(output->width(), m_fullPicture->width())) * 4;
        const int rows = std::min(output->height(), m_fullPicture->height());
        for (int row = 0; row < rows; ++row)
            std::memcpy(output->baseAddress() + std::size_t(row) * output->bytesPerRow(),
                        m_fullPicture->baseAddress() + std::size_t(row) * m_fullPicture->bytesPerRow(), rowBytes);
        m_flattened = std::move(output);
    }
    m_indexOfFullFrame = i;
    MV_ASSERT(m_flattened);
    return m_flattened;
}
