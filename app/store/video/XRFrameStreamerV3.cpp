#include "app/store/video/XRFrameStreamerV3.h"

#include "foundation/MVErrorAdditions.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/DispatchGroup.h"
#include "platform/DispatchQueue.h"
#include "platform/Exception.h"
#include "platform/Log.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kEndedPrematurely = QStringLiteral("XRFrameStreamerV3 video file ended prematurely.");

}  // namespace

XRFrameStreamerV3::~XRFrameStreamerV3()
{
    close();
}

// ---- writing

std::unique_ptr<XRFrameStreamerV3> XRFrameStreamerV3::createForWriting(const QString& filePath,
                                                                       XRVideoDimensions dimensions, std::uint32_t,
                                                                       bool cursorIsInFrames, platform::Error* error)
{
    MV_ASSERT(!filePath.isNull());
    std::unique_ptr<XRFrameStreamerV3> streamer(new XRFrameStreamerV3);
    if (!streamer->createFiles(filePath, dimensions, cursorIsInFrames, error))
        return nullptr;
    return streamer;
}

void XRFrameStreamerV3::writeVersionHeaderFields(MVBinaryStream& stream) const
{
    stream.writeUInt32(0);
    stream.writeUInt32(0);
    stream.writeUInt8(0);
    stream.writeUInt8(m_cursorIsInFrames ? 1 : 0);
}

// ---- opening for reading

std::unique_ptr<XRFrameStreamerV3> XRFrameStreamerV3::createForReading(const QString& filePath,
                                                                       bool ignoreReindexingError,
                                                                       platform::Error* error)
{
    MV_ASSERT(!filePath.isNull());
    std::unique_ptr<XRFrameStreamerV3> streamer(new XRFrameStreamerV3);
    streamer->m_filePath = filePath;
    streamer->m_ignoreReindexingError = ignoreReindexingError;
    if (!streamer->openForReading(error))
        return nullptr;
    return streamer;
}

bool XRFrameStreamerV3::openForReading(platform::Error* error)
{
    try {
        m_fileStream = MVBinaryStream::createWithFilePath(m_filePath);
        platform::Error streamError;
        if (!m_fileStream->open(MVBinaryStreamOpenRead, &streamError)) {
            MVLog(kMVLogLevelError, "XRFrameStreamerV3 _openFilePath:forReading:error: Can't open the file. %s",
                  qUtf8Printable(streamError.description()));
            return platform::fail(
                error, openError(QStringLiteral("An error occurred when opening the file. %1")
                                     .arg(foundation::localizedDescriptionFailureReasonAndSuggestion(streamError)),
                                 &streamError));
        }
        MVBinaryStream& stream = *m_fileStream;
        stream.setLittleEndian(true);
        const std::uint32_t magic = stream.readUInt32();
        const std::uint32_t version = stream.readUInt32();
        stream.setPosition(0);
        m_fileStreamLength = stream.length();
        if (magic != XRCapturedVideoMagic) {
            MVLog(kMVLogLevelError, "XRFrameStreamerV3 _openFilePath:forReading:error: unknown file type");
            return platform::fail(error, openError(QStringLiteral("The file type cannot be read by Tessaro.")));
        }
        if (version != std::uint32_t(XRCapturedVideoVersion_v3)) {
            MVLog(kMVLogLevelError, "XRFrameStreamerV3 _openFilePath:forReading:error: unknown format %d", int(version));
            return platform::fail(error, unknownFormatError());
        }
        stream.readUInt32();
        m_fileFormat = std::int32_t(stream.readUInt32());
        m_dimensions.width = stream.readUInt16();
        m_dimensions.height = stream.readUInt16();
        m_duration = stream.readDouble();
        m_numberOfFrames = stream.readUInt32();
        stream.readUInt32();
        stream.readUInt32();
        stream.readUInt8();
        m_cursorIsInFrames = stream.readUInt8() != 0;
        stream.setPosition(kHeaderSize);
        adviseNoCache();

        m_cursorStreamer = XRCursorStreamer::createForReading(cursorPath(m_filePath));
        m_frameDecompressor = XRTJDecompressor::create({}, std::uint32_t(m_dimensions.width),
                                                       std::uint32_t(m_dimensions.height), error);
        if (!m_frameDecompressor)
            return false;
        m_readMaxCompressedDataSize =
            m_frameDecompressor->maxCompressedLengthForWidth(m_dimensions.width, m_dimensions.height);
        m_readBufferPool.setMaximumNumberOfObjects(kMaxReadBuffers);
        m_readBufferPool.setNewObjectHandler([](MVThreadSafePool<ReadBuffer>&) {
            auto buffer = std::make_shared<ReadBuffer>();
            buffer->reserve(kReadBufferCapacity);
            return buffer;
        });

        platform::Error indexError;
        if (!readFrameIndex(&indexError)) {
            if (indexError.code() != XRFrameIndex::kErrorInconsistent)
                MVLog(kMVLogLevelError, "XRFrameStreamerV3 _openFilePath:forReading:error: error %s",
                      qUtf8Printable(indexError.description()));
            return platform::fail(error, indexError);
        }
        return true;
    } catch (const platform::Exception& exception) {
        MVLog(kMVLogLevelError, "XRFrameStreamerV3 _openFilePath:forReading:error: caught exception. %s",
              qUtf8Printable(exception.reason()));
        return platform::fail(error, exceptionError(exception));
    }
}

// ---- reading records

std::shared_ptr<XRRawVideoFrame> XRFrameStreamerV3::readFrameIntoPixelBuffer(const platform::PixelBufferRef& pixelBuffer)
{
    return readFrame(pixelBuffer);
}

std::shared_ptr<XRRawVideoFrame> XRFrameStreamerV3::readFrameInfoOnly()
{
    return readFrame(nullptr);
}

std::shared_ptr<XRRawVideoFrame> XRFrameStreamerV3::readFrame(const platform::PixelBufferRef& pixelBuffer)
{
    if (!m_fileStream)
        return nullptr;
    MVBinaryStream& stream = *m_fileStream;
    auto frame = std::make_shared<XRRawVideoFrame>(pixelBuffer);
    frame->setUsesDirtyRects(true);

    platform::DispatchGroup group;
    platform::PixelBuffer* locked = nullptr;
    bool stopped = false;
    try {
        const std::uint32_t count = stream.readUInt32();
        frame->setTimestamp(stream.readDouble());
        const std::int32_t x = stream.readInt32();
        const std::int32_t y = stream.readInt32();
        const std::int32_t width = stream.readInt32();
        const std::int32_t height = stream.readInt32();
        frame->setGlobalCaptureRect(QRectF(x, y, width, height));

        // Every entry takes at least its 13 header bytes: a count the rest of the file cannot hold is damage.
        if (std::uint64_t(count) > bytesLeft() / kEntryHeaderSize)
            platform::raise(platform::NSInternalInconsistencyException, kEndedPrematurely);

        std::vector<QRectF> rects;
        rects.reserve(count);
        std::uint8_t* base = nullptr;
        std::size_t bytesPerRow = 0;
        int bufferWidth = 0, bufferHeight = 0;
        platform::PixelFormat format = platform::PixelFormat::BGRA32;
        if (count > 0 && pixelBuffer) {
            if (pixelBuffer->lockBaseAddress(0) != platform::kPixelBufferSuccess) {
                MVLog(kMVLogLevelError, "v3_readFrameIntoPixelBuffer CVPixelBufferLockBaseAddress() failed with error %i",
                      -1);
            } else {
                locked = pixelBuffer.get();
                base = pixelBuffer->baseAddress();
                bytesPerRow = pixelBuffer->bytesPerRow();
                bufferWidth = pixelBuffer->width();
                bufferHeight = pixelBuffer->height();
                format = pixelBuffer->pixelFormat();
                // The decoder writes 32-bit pixels, width × height of them at bytesPerRow.
                if (!platform::isPixelFormat32Bit(format) || bufferWidth <= 0 || bufferHeight <= 0
                    || bytesPerRow < std::size_t(bufferWidth) * 4) {
                    MVLog(kMVLogLevelError, "XRFrameStreamerV3: a %d x %d buffer of %zu bytes a row cannot be decoded into",
                          bufferWidth, bufferHeight, bytesPerRow);
                    base = nullptr;
                }
            }
        }

        for (std::uint32_t i = 0; i < count; ++i) {
            const int rx = stream.readUInt16();
            const int ry = stream.readUInt16();
            const int rw = stream.readUInt16();
            const int rh = stream.readUInt16();
            const bool hasData = stream.readUInt8() != 0;
            const std::uint32_t dataLength = stream.readUInt32();
            const QRectF rect(rx, ry, rw, rh);
            rects.push_back(rect);
            if (!base || !hasData) {
                skip(dataLength);
                continue;
            }
            bool outside = false;
            if (rx + rw > bufferWidth) {
                MVLog(kMVLogLevelError, "NSMaxX is > CVPixelBufferGetWidth. {%d, %d, %d, %d}, {%d, %d}", rx, ry, rw, rh,
                      bufferWidth, bufferHeight);
                outside = true;
            }
            if (ry + rh > bufferHeight) {
                MVLog(kMVLogLevelError, "NSMaxY is > CVPixelBufferGetWidth. {%d, %d, %d, %d}, {%d, %d}", rx, ry, rw, rh,
                      bufferWidth, bufferHeight);
                outside = true;
            }
            if (outside || rw == 0 || rh == 0) {
                skip(dataLength);
                continue;
            }
            if (dataLength > m_readMaxCompressedDataSize) {
                MVLog(kMVLogLevelError, "Going to overwrite in compressed buffer");
                stopped = true;
                break;
            }
            if (dataLength > bytesLeft())
                platform::raise(platform::NSInternalInconsistencyException, kEndedPrematurely);
            std::shared_ptr<ReadBuffer> data = m_readBufferPool.borrowObject();
            data->resize(dataLength);
            try {
                stream.readData(data->data(), dataLength);
            } catch (...) {
                MVLog(kMVLogLevelError, "Did not read all of the compressed data");
                m_readBufferPool.returnObject(std::move(data));
                throw;
            }
            std::uint8_t* into = base + std::size_t(ry) * bytesPerRow + std::size_t(rx) * 4;
            XRTJDecompressor* decompressor = m_frameDecompressor.get();
            MVThreadSafePool<ReadBuffer>* pool = &m_readBufferPool;
            group.async(platform::DispatchQueue::global(), [=]() mutable {
                decompressor->decompress(data->data(), data->size(), rw, rh, into, bytesPerRow, format);
                pool->returnObject(std::move(data));
            });
        }
        frame->setNumberOfDirtyRects(rects.size());
        frame->setDirtyRectsWithinFrame(rects);
        frame->setDirtyRectsWithinBuffer(std::move(rects));
        group.wait();
        if (locked)
            locked->unlockBaseAddress(0);
        locked = nullptr;
        if (stopped) {
            MVLog(kMVLogLevelError, "Decompression of the frame failed.");
            return nullptr;
        }
        readCursorInfo(*frame);
    } catch (const platform::Exception& exception) {
        group.wait();
        if (locked)
            locked->unlockBaseAddress(0);
        MVLog(kMVLogLevelDetail, "XRFrameStreamerV3: record not read: %s", qUtf8Printable(exception.reason()));
        return nullptr;
    }
    return frame;
}

// ---- reindexing

void XRFrameStreamerV3::releaseReading() {}

bool XRFrameStreamerV3::keepsReindexedEntry(std::uint64_t frameNumber, double timestamp) const
{
    return timestamp > 0.001 || frameNumber == 0;
}

bool XRFrameStreamerV3::reindexReadFrame(std::uint64_t frameNumber, double* timestamp, std::uint32_t* flags)
{
    try {
        MVBinaryStream& stream = *m_fileStream;
        const std::uint32_t count = stream.readUInt32();
        *timestamp = stream.readDouble();
        stream.readInt32();
        stream.readInt32();
        stream.readInt32();
        stream.readInt32();
        // Zero bytes past the written data read as a time of 0.
        if (frameNumber > 0 && *timestamp <= 0.001)
            return false;
        bool wholeFrame = false;
        for (std::uint32_t i = 0; i < count; ++i) {
            const int x = stream.readUInt16();
            const int y = stream.readUInt16();
            const int w = stream.readUInt16();
            const int h = stream.readUInt16();
            stream.readUInt8();
            skip(stream.readUInt32());
            wholeFrame = count == 1 && x == 0 && y == 0 && w == m_dimensions.width && h == m_dimensions.height;
        }
        if (m_cursorStreamer)
            m_cursorStreamer->readCursor();
        *flags = count == 0 ? XRFrameFlagUnchanged : wholeFrame ? XRFrameFlagKeyFrame : 0;
        return true;
    } catch (const platform::Exception&) {
        return false;
    }
}

