#include "app/store/video/PLFrameReaderV3.h"

#include "app/pixels/XRColorSpaces.h"
#include "foundation/MVGeometry.h"
#include "platform/Assert.h"
#include "platform/Exception.h"
#include "platform/Log.h"

#include <cstdlib>
#include <fcntl.h>

PLFrameReaderV3::~PLFrameReaderV3()
{
    close();
}

std::unique_ptr<PLFrameReaderV3> PLFrameReaderV3::create(const QString& filePath, const QByteArray& colorProfileData,
                                                         platform::Error* error)
{
    MV_ASSERT(!filePath.isNull() && "filePath != nil");
    std::unique_ptr<PLFrameReaderV3> reader(new PLFrameReaderV3);
    if (!reader->openFilePath(filePath, XRCapturedVideoVersion_v3, error))
        return nullptr;
    // The profile comes from the recording's Info.plist: data that is no profile leaves the buffers untagged
    // rather than ending the process.
    XRColorSpaceRef colorSpace;
    if (!colorProfileData.isEmpty())
        colorSpace = XRCreateColorSpaceWithICCProfile(colorProfileData);
    if (!colorSpace)
        MVLog(kMVLogLevelWarning, "PLFrameReaderV3: the recording has no usable colour profile");
    reader->m_destinationFramesPool = createBufferPool(reader->m_dimensions, std::move(colorSpace), error);
    if (!reader->m_destinationFramesPool)
        return nullptr;
    return reader;
}

std::shared_ptr<platform::PixelBufferPool> PLFrameReaderV3::createBufferPool(
    XRVideoDimensions dimensions, std::shared_ptr<const platform::ColorSpace> colorSpace, platform::Error* error)
{
    platform::PixelBufferPool::Attributes attributes;
    attributes.width = dimensions.width;
    attributes.height = dimensions.height;
    attributes.pixelFormat = platform::PixelFormat::BGRA32;
    attributes.maximumBufferAgeSeconds = kDestinationBufferMaximumAgeSeconds;
    attributes.colorSpace = std::move(colorSpace);
    std::int32_t status = platform::kPixelBufferSuccess;
    std::shared_ptr<platform::PixelBufferPool> pool = platform::PixelBufferPool::create(attributes, &status);
    if (!pool)
        platform::fail(error, platform::Error(
                                  QStringLiteral("com.apple.CoreVideo"), status,
                                  {{platform::NSLocalizedDescriptionKey,
                                    QStringLiteral("The pixel buffer pool for reading/decompression could not be "
                                                   "created.")},
                                   {platform::NSLocalizedFailureReasonErrorKey,
                                    QStringLiteral("CVPixelBufferPoolCreate failed with error %1.").arg(status)}}));
    return pool;
}

bool PLFrameReaderV3::openForReading(platform::Error* error)
{
    MVBinaryStream& stream = *m_fileStream;
    stream.readUInt32();
    stream.readUInt32();
    const XRVideoDimensions header{stream.readUInt16(), stream.readUInt16()};
    m_duration = stream.readDouble();
    m_numberOfFrames = stream.readUInt32();
    stream.readUInt32();
    stream.readUInt32();
    stream.readUInt8();
    m_cursorIsInFrames = stream.readUInt8() != 0;
    stream.setPosition(XRFrameStreamer::kHeaderSize);
    if (std::FILE* file = stream.file())
        posix_fadvise(fileno(file), 0, 0, POSIX_FADV_DONTNEED);

    // Some recorders stored a frame one pixel smaller than the header says; the first record, a key frame
    // covering the whole image, tells the truth.
    const std::uint32_t count = stream.readUInt32();
    stream.readDouble();
    for (int i = 0; i < 4; ++i)
        stream.readInt32();
    m_dimensions = header;
    if (count > 0) {
        const int x = stream.readUInt16(), y = stream.readUInt16();
        const int width = stream.readUInt16(), height = stream.readUInt16();
        (void)x;
        (void)y;
        if (std::abs(width - header.width) < 2 && std::abs(height - header.height) < 2)
            m_dimensions = {width, height};
        else
            MVLog(kMVLogLevelWarning,
                  "When reading the first frame's dimensions they were unexpectedly too dissimilar from the header's "
                  "values to be used. Header: {%f, %f}  First Frame: {%f, %f}",
                  double(header.width), double(header.height), double(width), double(height));
    }
    stream.setPosition(XRFrameStreamer::kHeaderSize);

    openCursorReader();
    platform::Error decompressorError;
    m_frameDecompressor = XRTJDecompressor::create({}, std::uint32_t(m_dimensions.width),
                                                   std::uint32_t(m_dimensions.height), &decompressorError);
    if (!m_frameDecompressor)
        return platform::fail(error, decompressorError);
    m_readMaxCompressedDataSize =
        m_frameDecompressor->maxCompressedLengthForWidth(m_dimensions.width, m_dimensions.height);
    m_dirtyRectBufferPool = PLBufferPool::create(kDirtyRectBufferMaximumAgeSeconds);
    return loadFrameIndex(error);
}

std::shared_ptr<PLRawPartialFrame> PLFrameReaderV3::readFrame()
{
    return readDirtyRectFrame();
}

std::shared_ptr<PLRawPartialDirtyRectFrame> PLFrameReaderV3::readDirtyRectFrame()
{
    if (!m_fileStream)
        return nullptr;
    MVBinaryStream& stream = *m_fileStream;
    try {
        std::shared_ptr<PLRawPartialDirtyRectFrame> frame = PLRawPartialDirtyRectFrame::create();
        const qint64 start = stream.position();
        const std::uint32_t count = stream.readUInt32();
        frame->setTimestamp(stream.readDouble());
        // Zero bytes past the written records (a file grown but not written before a crash) read as a record at
        // time 0: the end, by the rule reindexing stops at. Only the first record may be at 0.
        if (start != XRFrameStreamer::kHeaderSize && frame->timestamp() <= kZeroRecordTime)
            return nullptr;
        const std::int32_t cx = stream.readInt32(), cy = stream.readInt32();
        const std::int32_t cw = stream.readInt32(), ch = stream.readInt32();
        frame->setGlobalCaptureRect(QRectF(cx, cy, cw, ch));
        // Every entry takes at least its header bytes: a count the rest of the file cannot hold is damage.
        if (std::uint64_t(count) > bytesLeft() / kEntryHeaderSize)
            return nullptr;

        std::vector<PLRawDirtyRectBufferRef> buffers;
        for (std::uint32_t i = 0; i < count; ++i) {
            const int x = stream.readUInt16(), y = stream.readUInt16();
            const int w = stream.readUInt16(), h = stream.readUInt16();
            const bool hasData = stream.readUInt8() != 0;
            const std::uint32_t dataLength = stream.readUInt32();
            if (!hasData) {
                skip(dataLength);
                continue;
            }
            if (dataLength > m_readMaxCompressedDataSize) {
                MVLog(kMVLogLevelError, "Going to overwrite in compressed buffer");
                skip(dataLength);
                continue;
            }
            // The frame decodes each rectangle at its place in a buffer of the reader's size.
            if (w == 0 || h == 0 || x + w > m_dimensions.width || y + h > m_dimensions.height) {
                if (!m_loggedOutsideRect)
                    MVLog(kMVLogLevelError, "PLFrameReaderV3: rectangle {%d, %d, %d, %d} outside the %d x %d frame left out",
                          x, y, w, h, m_dimensions.width, m_dimensions.height);
                m_loggedOutsideRect = true;
                skip(dataLength);
                continue;
            }
            if (dataLength > bytesLeft()) {
                MVLog(kMVLogLevelError, "Did not read all of the compressed data");
                return nullptr;
            }
            std::shared_ptr<PLBuffer> data = m_dirtyRectBufferPool->makeBufferOfSize(dataLength);
            if (dataLength > 0)
                stream.readData(data->buffer(), dataLength);
            buffers.push_back(
                std::make_shared<PLRawDirtyRectBuffer>(QRectF(x, y, w, h), std::move(data), dataLength, false));
        }

        std::uint32_t flags = 0;
        if (buffers.empty())
            flags |= XRFrameFlagUnchanged;
        else if (buffers.size() == 1 &&
                 NSEqualRects(buffers.front()->rect(), QRectF(0, 0, m_dimensions.width, m_dimensions.height)))
            flags |= XRFrameFlagKeyFrame;
        if (!buffers.empty())
            frame->setCompressedDirtyRectBuffers(std::move(buffers), m_frameDecompressor);

        XRCursor cursor;
        bool cursorIsInBuffer = false;
        readCursor(&cursor, &cursorIsInBuffer);
        frame->setCursor(std::move(cursor));
        frame->setCursorIsInBuffer(cursorIsInBuffer);
        frame->setFlags(flags);
        frame->setPixelBufferPool(m_destinationFramesPool);
        return frame;
    } catch (const platform::Exception& exception) {
        MVLog(kMVLogLevelDetail, "PLFrameReaderV3: record not read: %s", qUtf8Printable(exception.reason()));
        return nullptr;
    }
}
