#include "app/store/video/XRFrameStreamerV4.h"

#include "foundation/MVErrorAdditions.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/Exception.h"
#include "platform/Log.h"
#include "platform/SampleBuffer.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

XRFrameStreamerV4::~XRFrameStreamerV4()
{
    close();
}

// ---- writing

std::unique_ptr<XRFrameStreamerV4> XRFrameStreamerV4::createForWriting(const QString& filePath,
                                                                       XRVideoDimensions dimensions,
                                                                       std::uint32_t codec, bool cursorIsInFrames,
                                                                       platform::Error* error)
{
    MV_ASSERT(!filePath.isNull());
    std::unique_ptr<XRFrameStreamerV4> streamer(new XRFrameStreamerV4);
    streamer->m_videoCodec = codec;
    if (!streamer->createFiles(filePath, dimensions, cursorIsInFrames, error))
        return nullptr;
    return streamer;
}

void XRFrameStreamerV4::writeVersionHeaderFields(MVBinaryStream& stream) const
{
    stream.writeUInt32(m_videoCodec);
    stream.writeUInt8(m_cursorIsInFrames ? 1 : 0);
}

void XRFrameStreamerV4::releaseReading()
{
    m_frameDecompressor.reset();
    m_sampleMemory.reset();
}

// ---- opening for reading

std::unique_ptr<XRFrameStreamerV4> XRFrameStreamerV4::createForReading(const QString& filePath,
                                                                       bool ignoreReindexingError,
                                                                       platform::Error* error)
{
    MV_ASSERT(!filePath.isNull());
    std::unique_ptr<XRFrameStreamerV4> streamer(new XRFrameStreamerV4);
    streamer->m_filePath = filePath;
    streamer->m_ignoreReindexingError = ignoreReindexingError;
    platform::Error openError;
    if (!streamer->openForReading(&openError)) {
        if (openError.code() != XRFrameIndex::kErrorInconsistent)
            MVLog(kMVLogLevelError, "XRFrameStreamerV4 initWithFilePath:forReading:error: error %s",
                  qUtf8Printable(openError.description()));
        platform::fail(error, openError);
        return nullptr;
    }
    return streamer;
}

bool XRFrameStreamerV4::openForReading(platform::Error* error)
{
    try {
        m_fileStream = openFilePathForReading(m_filePath, XRCapturedVideoVersion_v4, error);
        if (!m_fileStream)
            return false;
        MVBinaryStream& stream = *m_fileStream;
        stream.setLittleEndian(true);
        stream.setPosition(0);
        m_fileStreamLength = stream.length();
        const XRFrameRecordReaderV4::Header header = XRFrameRecordReaderV4::readHeader(stream);
        m_dimensions = header.dimensions;
        m_duration = header.duration;
        m_numberOfFrames = header.numberOfFrames;
        m_videoCodec = header.videoCodec;
        m_cursorIsInFrames = header.cursorIsInFrames;
        adviseNoCache();

        m_cursorStreamer = XRCursorStreamer::createForReading(cursorPath(m_filePath));
        // The JPEG rectangles' tag in a version-4 header is damage, not a reason to end the process.
        if (m_videoCodec == XRVTFormatDescription::kCodecTypePLJ1) {
            MVLog(kMVLogLevelError, "XRFrameStreamerV4: a version-4 file with the codec 'PLJ1'");
            return platform::fail(error, unknownFormatError());
        }
        m_frameDecompressor = XRVTFrameDecompressor::create(m_videoCodec, {}, std::uint32_t(m_dimensions.width),
                                                            std::uint32_t(m_dimensions.height), error);
        if (!m_frameDecompressor)
            return false;
        m_recordReader.setMaxCompressedLength(
            m_frameDecompressor->maxCompressedLengthForWidth(m_dimensions.width, m_dimensions.height));
        m_sampleMemory = std::make_shared<std::vector<std::uint8_t>>();
        return readFrameIndex(error);
    } catch (const platform::Exception& exception) {
        MVLog(kMVLogLevelError, "XRFrameStreamerV4 initWithFilePath:forReading:error: caught exception. %s",
              qUtf8Printable(exception.reason()));
        return platform::fail(error, exceptionError(exception));
    }
}

// ---- reading records

std::shared_ptr<XRRawVideoFrame> XRFrameStreamerV4::readFrameIntoPixelBuffer(
    const platform::PixelBufferRef& pixelBuffer)
{
    return readFrame(pixelBuffer ? Decoding::WithImage : Decoding::None);
}

std::shared_ptr<XRRawVideoFrame> XRFrameStreamerV4::readFrameInfoOnly()
{
    return readFrame(Decoding::None);
}

std::shared_ptr<XRRawVideoFrame> XRFrameStreamerV4::readFrameWithoutImage(bool* decoded)
{
    *decoded = false;
    return readFrame(Decoding::WithoutImage, decoded);
}

platform::PixelBufferRef XRFrameStreamerV4::imageOfLastRecord()
{
    return m_frameDecompressor ? m_frameDecompressor->imageOfLastSample() : nullptr;
}

std::shared_ptr<XRRawVideoFrame> XRFrameStreamerV4::readFrame(Decoding decoding, bool* decoded)
{
    if (!m_fileStream)
        return nullptr;
    MVBinaryStream& stream = *m_fileStream;
    auto frame = std::make_shared<XRRawVideoFrame>();
    try {
        XRFrameRecordReaderV4::Record record;
        if (!m_recordReader.readRecord(stream, m_fileStreamLength, &record))
            return nullptr;
        frame->setTimestamp(record.timestamp);
        frame->setGlobalCaptureRect(record.globalCaptureRect);
        frame->setFlags(record.flags);
        if (!record.hasSample) {
            readCursorInfo(*frame);
            return frame;
        }
        if (decoding == Decoding::None) {
            skip(record.sampleLength);
            readCursorInfo(*frame);
            return frame;
        }

        // One buffer serves every record: the decoder copies what it keeps before decompress() returns.
        if (!m_sampleMemory || m_sampleMemory.use_count() > 1)
            m_sampleMemory = std::make_shared<std::vector<std::uint8_t>>();
        m_sampleMemory->resize(record.sampleLength);
        if (record.sampleLength > 0)
            stream.readData(m_sampleMemory->data(), record.sampleLength);
        const std::shared_ptr<platform::SampleBuffer> sample =
            XRFrameRecordReaderV4::makeSampleBuffer(record, m_sampleMemory->data(), m_sampleMemory);
        if (decoding == Decoding::WithoutImage) {
            if (!m_frameDecompressor->decompressWithoutImage(sample))
                return nullptr;
            *decoded = true;
            readCursorInfo(*frame);
            return frame;
        }
        platform::PixelBufferRef pixelBuffer = m_frameDecompressor->decompress(sample);
        if (!pixelBuffer) {
            MVLog(kMVLogLevelError, "Could not decompress CMSampleBuffer");
            return nullptr;
        }
        frame->setPixelBuffer(std::move(pixelBuffer));
        readCursorInfo(*frame);
    } catch (const platform::Exception& exception) {
        MVLog(kMVLogLevelDetail, "XRFrameStreamerV4: record not read: %s", qUtf8Printable(exception.reason()));
        return nullptr;
    }
    return frame;
}

// ---- reindexing

bool XRFrameStreamerV4::reindexReadFrame(std::uint64_t frameNumber, double* timestamp, std::uint32_t* flags)
{
    try {
        MVBinaryStream& stream = *m_fileStream;
        *timestamp = stream.readDouble();
        stream.readInt32();
        stream.readInt32();
        stream.readInt32();
        stream.readInt32();
        *flags = stream.readUInt32();
        // Zero bytes past the written data read as a time of 0.
        if (frameNumber > 0 && *timestamp <= 0.001)
            return false;
        if (stream.readUInt8() != 0) {
            stream.readUInt32();
            stream.readUInt32();
            stream.readUInt32();
            for (int block = 0; block < 3; ++block)
                skip(stream.readUInt32());
        }
        if (m_cursorStreamer)
            m_cursorStreamer->readCursor();
        return true;
    } catch (const platform::Exception&) {
        return false;
    }
}

