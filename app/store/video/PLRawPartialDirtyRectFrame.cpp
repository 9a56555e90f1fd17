#include "app/store/video/PLRawPartialDirtyRectFrame.h"

#include "foundation/MVGeometry.h"
#include "platform/Assert.h"
#include "platform/DispatchGroup.h"
#include "platform/DispatchQueue.h"
#include "platform/DispatchWorkerPool.h"
#include "platform/Log.h"

#include <cmath>

std::shared_ptr<PLRawPartialDirtyRectFrame> PLRawPartialDirtyRectFrame::create()
{
    return std::shared_ptr<PLRawPartialDirtyRectFrame>(new PLRawPartialDirtyRectFrame());
}

PLRawPartialDirtyRectFrame::~PLRawPartialDirtyRectFrame()
{
    // The decoding tasks hold the frame, so a frame can only go once they are all done.
    MV_ASSERT(m_decompressionStarted == m_decompressionFinished);
}

void PLRawPartialDirtyRectFrame::setCompressedDirtyRectBuffers(std::vector<PLRawDirtyRectBufferRef> buffers,
                                                              std::shared_ptr<XRTJDecompressor> decompressor)
{
    std::lock_guard lock(m_mutex);
    m_numberOfDirtyRects = buffers.size();
    m_dirtyRectBuffers = std::move(buffers);
    m_decompressor = std::move(decompressor);
}

std::vector<QRectF> PLRawPartialDirtyRectFrame::compressedDirtyRects() const
{
    std::lock_guard lock(m_mutex);
    std::vector<QRectF> rects;
    rects.reserve(m_dirtyRectBuffers.size());
    for (const PLRawDirtyRectBufferRef& buffer : m_dirtyRectBuffers)
        rects.push_back(buffer->rect());
    return rects;
}

void PLRawPartialDirtyRectFrame::setNeededRectsForOverlay(std::vector<QRectF> rects)
{
    std::lock_guard lock(m_mutex);
    m_neededRects = std::move(rects);
}

void PLRawPartialDirtyRectFrame::startDecompression()
{
    std::vector<PLRawDirtyRectBufferRef> chosen;
    {
        std::lock_guard lock(m_mutex);
        MV_ASSERT(!m_decompressionStarted);
        m_decompressionStarted = true;
        if (m_neededRects.empty()) {
            chosen = m_dirtyRectBuffers;
        } else {
            for (const PLRawDirtyRectBufferRef& buffer : m_dirtyRectBuffers) {
                std::vector<QRectF> inside;
                for (const QRectF& needed : m_neededRects)
                    if (NSContainsRect(buffer->rect(), needed))
                        inside.push_back(needed);
                if (inside.empty())
                    continue;
                buffer->setNeededRects(std::move(inside));
                chosen.push_back(buffer);
            }
        }
        m_dirtyRectBuffers = chosen;
    }

    platform::Error poolError;
    platform::PixelBufferRef pixelBuffer = makePixelBuffer(&poolError);
    {
        std::lock_guard lock(m_mutex);
        m_decompressedPixelBuffer = pixelBuffer;
        if (!pixelBuffer) {
            // Nothing can be decoded; the consumer learns why from decompressionError().
            m_decompressionError = poolError;
            m_dirtyRectBuffers.clear();
            chosen.clear();
        }
    }

    platform::DispatchGroup group;
    const std::shared_ptr<PLRawPartialDirtyRectFrame> self = shared_from_this();
    for (PLRawDirtyRectBufferRef& buffer : chosen)
        group.async(platform::DispatchQueue::global(), [self, buffer = std::move(buffer)] { self->decode(*buffer); });
    group.notify(platform::DispatchQueue::global(), [self] { self->finishDecompression(); });
}

void PLRawPartialDirtyRectFrame::decode(const PLRawDirtyRectBuffer& buffer)
{
    platform::PixelBufferRef pixelBuffer;
    std::shared_ptr<XRTJDecompressor> decompressor;
    {
        std::lock_guard lock(m_mutex);
        pixelBuffer = m_decompressedPixelBuffer;
        decompressor = m_decompressor;
    }
    if (!pixelBuffer || !decompressor || !buffer.buffer())
        return;
    if (pixelBuffer->lockBaseAddress(0) != platform::kPixelBufferSuccess)
        return;
    // Rectangles come from a file: one that does not lie inside the buffer is not decoded, so that a damaged
    // record never writes outside it.
    const QRectF rect = buffer.rect();
    const double x = std::trunc(rect.x()), y = std::trunc(rect.y());
    const double w = std::trunc(rect.width()), h = std::trunc(rect.height());
    const bool inside = platform::isPixelFormat32Bit(pixelBuffer->pixelFormat()) && x >= 0 && y >= 0 && w > 0
                        && h > 0 && x + w <= pixelBuffer->width() && y + h <= pixelBuffer->height()
                        && buffer.dataLength() <= buffer.buffer()->bufferSize();
    if (inside) {
        const std::size_t bytesPerRow = pixelBuffer->bytesPerRow();
        std::uint8_t* into = pixelBuffer->baseAddress() + std::size_t(y) * bytesPerRow + std::size_t(x) * 4;
        decompressor->decompress(buffer.buffer()->buffer(), buffer.dataLength(), int(w), int(h), into, bytesPerRow,
                                 pixelBuffer->pixelFormat());
    } else {
        MVLog(kMVLogLevelError, "PLRawPartialDirtyRectFrame: rectangle {%g, %g, %g, %g} lies outside the %d x %d buffer",
              rect.x(), rect.y(), rect.width(), rect.height(), pixelBuffer->width(), pixelBuffer->height());
    }
    pixelBuffer->unlockBaseAddress(0);
}

void PLRawPartialDirtyRectFrame::finishDecompression()
{
    {
        std::lock_guard lock(m_mutex);
        m_decompressor.reset();
        m_decompressionFinished = true;
    }
    m_finishedCondition.notify_all();
}

void PLRawPartialDirtyRectFrame::waitForDecompression()
{
    std::unique_lock lock(m_mutex);
    MV_ASSERT(m_decompressionStarted && "_decompressionFinished");
    if (m_decompressionFinished)
        return;
    // The decoding runs on the global queues, often queued behind a consumer on one of their threads (an
    // export's frame work): a wait that counted against their bound would keep it from ever running.
    lock.unlock();
    platform::DispatchWorkerPool::BlockingScope blocking;
    lock.lock();
    m_finishedCondition.wait(lock, [this] { return m_decompressionFinished; });
}

std::vector<PLRawDirtyRectBufferRef> PLRawPartialDirtyRectFrame::decompressedDirtyRects()
{
    waitForDecompression();
    std::lock_guard lock(m_mutex);
    return m_dirtyRectBuffers;
}

PLRawDirtyRectBufferRef PLRawPartialDirtyRectFrame::decompressedDirtyRectAtIndex(std::uint64_t index)
{
    waitForDecompression();
    std::lock_guard lock(m_mutex);
    MV_ASSERT(index < m_dirtyRectBuffers.size());
    return m_dirtyRectBuffers[index];
}

platform::PixelBufferRef PLRawPartialDirtyRectFrame::decompressedPixelBuffer()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_decompressionStarted)
            return m_decompressedPixelBuffer;
    }
    waitForDecompression();
    std::lock_guard lock(m_mutex);
    return m_decompressedPixelBuffer;
}

std::optional<platform::Error> PLRawPartialDirtyRectFrame::decompressionError() const
{
    std::lock_guard lock(m_mutex);
    return m_decompressionError;
}

bool PLRawPartialDirtyRectFrame::decompressionStarted() const
{
    std::lock_guard lock(m_mutex);
    return m_decompressionStarted;
}

bool PLRawPartialDirtyRectFrame::decompressionFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_decompressionFinished;
}

std::uint64_t PLRawPartialDirtyRectFrame::numberOfDirtyRects() const
{
    std::lock_guard lock(m_mutex);
    return m_numberOfDirtyRects;
}
