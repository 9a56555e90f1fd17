#include "app/store/video/PLFrameReaderV4.h"

#include "app/store/codec/XRVTSample.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Bundle.h"
#include "platform/Assert.h"
#include "platform/Exception.h"
#include "platform/Log.h"

#include <fcntl.h>

PLFrameReaderV4::~PLFrameReaderV4()
{
    close();
}

std::unique_ptr<PLFrameReaderV4> PLFrameReaderV4::create(const QString& filePath, platform::Error* error)
{
    MV_ASSERT(!filePath.isNull() && "filePath != nil");
    std::unique_ptr<PLFrameReaderV4> reader(new PLFrameReaderV4);
    if (!reader->openFilePath(filePath, XRCapturedVideoVersion_v4, error))
        return nullptr;
    return reader;
}

bool PLFrameReaderV4::openForReading(platform::Error* error)
{
    MVBinaryStream& stream = *m_fileStream;
    const XRFrameRecordReaderV4::Header header = XRFrameRecordReaderV4::readHeader(stream);
    m_dimensions = header.dimensions;
    m_duration = header.duration;
    m_numberOfFrames = header.numberOfFrames;
    m_videoCodec = header.videoCodec;
    m_cursorIsInFrames = header.cursorIsInFrames;
    if (std::FILE* file = stream.file())
        posix_fadvise(fileno(file), 0, 0, POSIX_FADV_DONTNEED);

    openCursorReader();
    // The JPEG rectangles' tag in a version-4 header is damage, not a reason to end the process.
    if (m_videoCodec == XRVTFormatDescription::kCodecTypePLJ1) {
        MVLog(kMVLogLevelError, "PLFrameReaderV4: a version-4 file with the codec 'PLJ1'");
        return platform::fail(error, MVMakeError([&](MVNSErrorBuilder& builder) {
                                  builder.setDomain(platform::kApplicationErrorDomain);
                                  builder.setCode(kErrorUnsupportedFormat);
                                  builder.setLocalizedDescription(QStringLiteral(
                                      "Tessaro could not open the video file because it's in an unsupported format."));
                                  builder.setLocalizedFailureReason(QStringLiteral("The file is likely corrupted."));
                              }));
    }
    std::unique_ptr<XRVTFrameDecompressor> decompressor =
        XRVTFrameDecompressor::create(m_videoCodec, {}, std::uint32_t(m_dimensions.width),
                                      std::uint32_t(m_dimensions.height), error);
    if (!decompressor)
        return false;
    m_frameDecompressor = std::move(decompressor);
    m_readMaxCompressedDataSize =
        m_frameDecompressor->maxCompressedLengthForWidth(m_dimensions.width, m_dimensions.height);
    m_recordReader.setMaxCompressedLength(m_readMaxCompressedDataSize);
    m_sampleMemoryPool = PLBufferPool::create(kSampleMemoryMaximumAgeSeconds);
    return loadFrameIndex(error);
}

std::shared_ptr<PLRawPartialFrame> PLFrameReaderV4::readFrame()
{
    return readSampleFrame();
}

std::shared_ptr<PLRawPartialSampleFrame> PLFrameReaderV4::readSampleFrame()
{
    if (!m_fileStream || bytesLeft() == 0)
        return nullptr;
    MVBinaryStream& stream = *m_fileStream;
    try {
        const qint64 start = stream.position();
        XRFrameRecordReaderV4::Record record;
        if (!m_recordReader.readRecord(stream, m_fileStreamLength, &record))
            return nullptr;
        // Zero bytes past the written records read as a record at time 0: the end, as reindexing takes it.
        if (start != XRFrameStreamer::kHeaderSize && record.timestamp <= kZeroRecordTime)
            return nullptr;
        auto frame = std::make_shared<PLRawPartialSampleFrame>();
        frame->setTimestamp(record.timestamp);
        frame->setGlobalCaptureRect(record.globalCaptureRect);
        frame->setFlags(record.flags);
        if (record.hasSample) {
            // The sample is decoded later, on the consumer's call: it keeps its own pooled memory until then.
            std::shared_ptr<PLBuffer> memory = m_sampleMemoryPool->makeBufferOfSize(record.sampleLength);
            if (record.sampleLength > 0)
                stream.readData(memory->buffer(), record.sampleLength);
            const std::uint8_t* data = memory->buffer();
            frame->setSampleBuffer(XRFrameRecordReaderV4::makeSampleBuffer(record, data, std::move(memory)),
                                   m_frameDecompressor);
        }

        XRCursor cursor;
        bool cursorIsInBuffer = false;
        readCursor(&cursor, &cursorIsInBuffer);
        frame->setCursor(std::move(cursor));
        frame->setCursorIsInBuffer(cursorIsInBuffer);
        return frame;
    } catch (const platform::Exception& exception) {
        MVLog(kMVLogLevelDetail, "PLFrameReaderV4: record not read: %s", qUtf8Printable(exception.reason()));
        return nullptr;
    }
}
