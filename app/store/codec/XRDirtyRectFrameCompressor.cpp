#include "app/store/codec/XRDirtyRectFrameCompressor.h"

#include "platform/Log.h"

#include <cmath>
#include <limits>

XRDirtyRectFrameCompressor::XRDirtyRectFrameCompressor(const QVariantMap& options, std::uint32_t width,
                                                       std::uint32_t height, double targetFrameRate)
    : XRFrameCompressor(options, width, height, targetFrameRate), m_bufferPool(XRBufferPool::create(kRecordBufferSize))
{
}

std::int64_t XRDirtyRectFrameCompressor::truncatedValue(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double kLimit = 9.2e18;  // inside the range of int64, so the conversion is defined
    if (value >= kLimit)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -kLimit)
        return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(value);
}

void XRDirtyRectFrameCompressor::compressFrame(const std::shared_ptr<XRRawVideoFrame>& frame, bool includeVideo,
                                               CompletionHandler completionHandler)
{
    completionHandler(frame ? compressFrame(*frame, includeVideo) : nullptr);
}

XRCompressedFrameRef XRDirtyRectFrameCompressor::compressFrame(const XRRawVideoFrame& frame, bool includeVideo)
{
    std::shared_ptr<XRBuffer> buffer = m_bufferPool->createBuffer();
    const std::shared_ptr<MVBinaryStream> stream = MVBinaryStream::createWithData(buffer->mutableData());
    stream->open(MVBinaryStreamOpenWrite | MVBinaryStreamOpenLittleEndian, nullptr);
    stream->setPosition(0);

    const std::uint64_t reportedCount = frame.usesDirtyRects() ? frame.numberOfDirtyRects() : 0;
    const QRectF capture = frame.globalCaptureRect();
    stream->writeUInt32(std::uint32_t(reportedCount));
    stream->writeDouble(frame.timestamp());
    stream->writeInt32(std::int32_t(truncatedValue(capture.x())));
    stream->writeInt32(std::int32_t(truncatedValue(capture.y())));
    stream->writeInt32(std::int32_t(truncatedValue(capture.width())));
    stream->writeInt32(std::int32_t(truncatedValue(capture.height())));

    std::uint32_t written = 0;
    if (reportedCount > 0) {
        const std::vector<QRectF>& withinFrame = frame.dirtyRectsWithinFrame();
        const std::vector<QRectF>& withinBuffer = frame.dirtyRectsWithinBuffer();
        const platform::PixelBufferRef& pixelBuffer = frame.pixelBuffer();
        if (pixelBuffer)
            pixelBuffer->lockBaseAddress(platform::kPixelBufferLockReadOnly);
        // A single rectangle as large as the frame is the whole picture.
        const bool wholeFrame = withinFrame.size() == 1 && withinFrame.front().topLeft() == QPointF(0, 0) &&
                                withinFrame.front().size() == QSizeF(width(), height());
        for (std::size_t i = 0; i < withinFrame.size() && i < withinBuffer.size(); ++i) {
            if (writeDirtyRect(withinFrame[i], withinBuffer[i], pixelBuffer.get(), includeVideo, *stream, wholeFrame)) {
                ++written;
            } else {
                const QRectF& r = withinBuffer[i];
                MVLog(kMVLogLevelError,
                      "XRDirtyRectFrameCompressor: the rectangle {%g, %g, %g, %g} of the frame at %.3f s could not be "
                      "coded and is left out; the next frame will be a key frame",
                      r.x(), r.y(), r.width(), r.height(), frame.timestamp());
                m_keyFrameRequested.store(true);
            }
        }
        if (pixelBuffer)
            pixelBuffer->unlockBaseAddress(platform::kPixelBufferLockReadOnly);
    }
    buffer->setUsedSize(std::uint64_t(stream->position()));

    if (reportedCount > 0) {
        if (written == 0)
            return nullptr;  // the buffer goes back to its pool
        const qint64 end = stream->position();
        stream->setPosition(0);
        stream->writeUInt32(written);
        stream->setPosition(end);
    }
    return std::make_shared<XRCompressedFrame>(frame.timestamp(), frame.flags(), frame.cursor(), std::move(buffer));
}

bool XRDirtyRectFrameCompressor::writeDirtyRect(const QRectF& frameRect, const QRectF& bufferRect,
                                                const platform::PixelBuffer* pixelBuffer, bool includeVideo,
                                                MVBinaryStream& stream, bool wholeFrame)
{
    if (includeVideo && !pixelBuffer)
        return false;
    const qint64 start = stream.position();
    stream.writeUInt16(std::uint16_t(truncatedValue(frameRect.x())));
    stream.writeUInt16(std::uint16_t(truncatedValue(frameRect.y())));
    stream.writeUInt16(std::uint16_t(truncatedValue(frameRect.width())));
    stream.writeUInt16(std::uint16_t(truncatedValue(frameRect.height())));
    stream.writeUInt8(includeVideo ? 1 : 0);
    if (!includeVideo) {
        stream.writeUInt32(0);
        return true;
    }

    const qint64 lengthPosition = stream.position();
    stream.writeUInt32(0);
    const std::uint64_t appended =
        wholeFrame ? compressWholeFrame(bufferRect, pixelBuffer->baseAddress(), pixelBuffer->width(),
                                        pixelBuffer->height(), pixelBuffer->bytesPerRow(), pixelBuffer->pixelFormat(),
                                        stream)
                   : compressRect(bufferRect, pixelBuffer->baseAddress(), pixelBuffer->width(), pixelBuffer->height(),
                                  pixelBuffer->bytesPerRow(), pixelBuffer->pixelFormat(), stream);
    if (appended == 0 || appended > std::numeric_limits<std::uint32_t>::max()) {
        stream.setPosition(start);
        stream.setLength(std::uint64_t(start));
        return false;
    }
    stream.setPosition(lengthPosition);
    stream.writeUInt32(std::uint32_t(appended));
    stream.setPosition(lengthPosition + 4 + qint64(appended));
    return true;
}

std::uint64_t XRDirtyRectFrameCompressor::compressRect(const QRectF&, const std::uint8_t*, int, int, std::size_t,
                                                       platform::PixelFormat, MVBinaryStream&)
{
    return 0;
}

std::uint64_t XRDirtyRectFrameCompressor::compressWholeFrame(const QRectF& rect, const std::uint8_t* baseAddress,
                                                             int bufferWidth, int bufferHeight,
                                                             std::size_t bytesPerRow,
                                                             platform::PixelFormat pixelFormat, MVBinaryStream& into)
{
    return compressRect(rect, baseAddress, bufferWidth, bufferHeight, bytesPerRow, pixelFormat, into);
}
