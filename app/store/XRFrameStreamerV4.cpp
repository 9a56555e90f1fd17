#include "app/store/XRFrameStreamerV4.h"

#include "foundation/MVErrorAdditions.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/Exception.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/SampleBuffer.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kEndedPrematurely = QStringLiteral("XRFrameStreamerV4 video file ended prematurely.");

platform::Error unknownFormatError()
{
    return MVMakeError([&](MVNSErrorBuilder& builder) {
        builder.setDomain(platform::kApplicationErrorDomain);
        builder.setCode(0);
        builder.setLocalizedDescription(
            QStringLiteral("Tessaro could not open the video file because it's in an unknown format."));
        builder.setLocalizedFailureReason(QStringLiteral("The file is likely corrupted."));
        builder.setLocalizedRecoverySuggestion(QString(""));
    });
}

platform::Error exceptionError(const platform::Exception& exception)
{
    return MVMakeError([&](MVNSErrorBuilder& builder) {
        builder.setDomain(platform::kApplicationErrorDomain);
        builder.setCode(0);
        builder.setLocalizedDescription(QStringLiteral("Tessaro could not open the video file because of an error."));
        builder.setLocalizedFailureReason(exception.reason());
        builder.setLocalizedRecoverySuggestion(QStringLiteral("Contact Morvane support if needed."));
    });
}

int descriptorOf(const MVBinaryStream& stream)
{
    std::FILE* file = stream.file();
    return file ? fileno(file) : -1;
}

// A record's read ends with nil and this log line.
std::shared_ptr<XRRawVideoFrame> refuse(const char* text)
{
    MVLog(kMVLogLevelError, "%s", text);
    return nullptr;
}

}  // namespace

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
    streamer->m_filePath = filePath;
    streamer->m_dimensions = dimensions;
    streamer->m_cursorIsInFrames = cursorIsInFrames;
    streamer->m_videoCodec = codec;
    streamer->m_writing = true;

    streamer->m_fileStream = MVBinaryStream::createWithFilePath(filePath);
    platform::Error openError;
    if (!streamer->m_fileStream->open(MVBinaryStreamOpenRead | MVBinaryStreamOpenWrite, &openError)) {
        MVLog(kMVLogLevelError, "XRFrameStreamerV4: cannot create %s: %s", qUtf8Printable(filePath),
              qUtf8Printable(openError.description()));
        platform::fail(error, openError);
        return nullptr;
    }
    streamer->m_frameIndex = XRFrameIndex::createForWriting(indexPath(filePath), error);
    if (!streamer->m_frameIndex)
        return nullptr;
    streamer->m_cursorStreamer = XRCursorStreamer::createForWriting(cursorPath(filePath));
    if (!streamer->m_cursorStreamer) {
        platform::fail(error, platform::Error::posix(errno != 0 ? errno : EIO));
        return nullptr;
    }

    MVBinaryStream& stream = *streamer->m_fileStream;
    stream.setLittleEndian(true);
    stream.setPosition(0);
    posix_fadvise(descriptorOf(stream), 0, 0, POSIX_FADV_DONTNEED);
    stream.writeUInt32(XRCapturedVideoMagic);
    stream.writeUInt32(std::uint32_t(XRCapturedVideoVersion_v4));
    stream.writeUInt16(std::uint16_t(dimensions.width));
    stream.writeUInt16(std::uint16_t(dimensions.height));
    stream.writeDouble(0.0);
    stream.writeUInt32(0);
    stream.writeUInt32(codec);
    stream.writeUInt8(cursorIsInFrames ? 1 : 0);
    const char zeros[kHeaderSize - 29] = {};
    stream.writeData(zeros, sizeof zeros);
    return streamer;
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
        stream.readUInt32();
        stream.readUInt32();
        m_dimensions.width = stream.readUInt16();
        m_dimensions.height = stream.readUInt16();
        m_duration = stream.readDouble();
        m_numberOfFrames = stream.readUInt32();
        m_videoCodec = stream.readUInt32();
        m_cursorIsInFrames = stream.readUInt8() != 0;
        stream.setPosition(kHeaderSize);
        posix_fadvise(descriptorOf(stream), 0, 0, POSIX_FADV_DONTNEED);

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
        m_maxCompressedLength = m_frameDecompressor->maxCompressedLengthForWidth(m_dimensions.width,
                                                                                 m_dimensions.height);
        m_sampleMemory = std::make_shared<std::vector<std::uint8_t>>();
        return readFrameIndex(error);
    } catch (const platform::Exception& exception) {
        MVLog(kMVLogLevelError, "XRFrameStreamerV4 initWithFilePath:forReading:error: caught exception. %s",
              qUtf8Printable(exception.reason()));
        return platform::fail(error, exceptionError(exception));
    }
}

bool XRFrameStreamerV4::readFrameIndex(platform::Error* error)
{
    m_frameIndex = XRFrameIndex::createWithFilePath(indexPath(m_filePath), 3, error);
    if (!m_frameIndex)
        return false;
    if (m_ignoreReindexingError)
        return true;
    const std::uint64_t count = m_frameIndex->numberOfFrames();
    if (count == 0)
        return platform::fail(error, XRFrameIndex::inconsistencyError(QString()));
    const XRFrameIndexInfo last = m_frameIndex->frameInfoAtIndex(count - 1);
    if (last.framePosition > m_fileStreamLength)
        return platform::fail(error, XRFrameIndex::inconsistencyError(
                                         QStringLiteral("This last index position is past the end of the video data.")));
    try {
        gotoFrameIndex(std::uint32_t(count - 1));
        if (!readFrameInfoOnly())
            return platform::fail(error, XRFrameIndex::inconsistencyError(QString()));
    } catch (const platform::Exception& exception) {
        return platform::fail(
            error, XRFrameIndex::inconsistencyError(
                       QStringLiteral("This last frame could not be read because of an exception. \n%1")
                           .arg(exception.reason())));
    }
    gotoFrameIndex(0);
    // A recording that ended without finishing its header still has every frame in its index.
    if (m_numberOfFrames == 0) {
        m_numberOfFrames = std::uint32_t(count);
        m_duration = last.timestamp;
    }
    return true;
}

// ---- reading records


std::shared_ptr<XRRawVideoFrame> XRFrameStreamerV4::readFrameIntoPixelBuffer(
    const platform::PixelBufferRef& pixelBuffer)
{
    return readFrame(pixelBuffer != nullptr);
}

std::shared_ptr<XRRawVideoFrame> XRFrameStreamerV4::readFrameInfoOnly()
{
    return readFrame(false);
}



std::shared_ptr<XRRawVideoFrame> XRFrameStreamerV4::readFrame(bool decode)
{
    if (!m_fileStream)
        return nullptr;
    MVBinaryStream& stream = *m_fileStream;
    auto frame = std::make_shared<XRRawVideoFrame>();
    try {
        frame->setTimestamp(stream.readDouble());
        const std::int32_t x = stream.readInt32();
        const std::int32_t y = stream.readInt32();
        const std::int32_t width = stream.readInt32();
        const std::int32_t height = stream.readInt32();
        frame->setGlobalCaptureRect(QRectF(x, y, width, height));
        frame->setFlags(stream.readUInt32());
        if (stream.readUInt8() == 0) {
            readCursorInfo(*frame);
            return frame;
        }

        const std::uint32_t codecType = stream.readUInt32();
        const std::uint32_t sampleWidth = stream.readUInt32();
        const std::uint32_t sampleHeight = stream.readUInt32();
        // Every length is checked against the bytes the file still holds before anything is read or allocated.
        const std::uint32_t extensionsLength = stream.readUInt32();
        if (extensionsLength > bytesLeft())
            return refuse("Could not read complete sdesc length");
        XRVTFormatDescriptionRef formatDescription;
        if (extensionsLength > 0) {
            const QByteArray extensions = stream.readDataOfLength(extensionsLength);
            if (m_lastFormatDescription && extensions == m_lastExtensions &&
                m_lastFormatDescription->codecType() == codecType &&
                std::uint32_t(m_lastFormatDescription->width()) == sampleWidth &&
                std::uint32_t(m_lastFormatDescription->height()) == sampleHeight) {
                formatDescription = m_lastFormatDescription;
            } else {
                const QVariant dictionary = platform::readPropertyList(extensions, nullptr, nullptr);
                if (dictionary.typeId() != QMetaType::QVariantMap)
                    return refuse("sdesc data is invalid");
                // The file stores frame sides as u16: a larger sample is damage.
                if (sampleWidth > 0xffff || sampleHeight > 0xffff)
                    return refuse("The video decompression session format description could not be created.");
                formatDescription = std::make_shared<const XRVTFormatDescription>(
                    codecType, std::int32_t(sampleWidth), std::int32_t(sampleHeight), dictionary.toMap());
                m_lastExtensions = extensions;
                m_lastFormatDescription = formatDescription;
            }
        }

        const std::uint32_t attachmentsLength = stream.readUInt32();
        if (attachmentsLength > bytesLeft())
            return refuse("Could not read complete sample attachments length");
        XRVTSample::Attachments attachments;
        if (attachmentsLength > 0) {
            // Attachments that are not a dictionary are ignored: the sample then carries none.
            const QVariant dictionary =
                platform::readPropertyList(stream.readDataOfLength(attachmentsLength), nullptr, nullptr);
            if (dictionary.typeId() == QMetaType::QVariantMap)
                attachments = XRVTSample::Attachments::fromVariantMap(dictionary.toMap());
        }

        const std::uint32_t sampleLength = stream.readUInt32();
        if (m_maxCompressedLength != 0 && sampleLength > m_maxCompressedLength)
            return refuse("Frame's video data is larger than max compressed size");
        if (sampleLength > bytesLeft())
            return refuse("Did not read all of the compressed data");
        if (!decode) {
            skip(sampleLength);
            readCursorInfo(*frame);
            return frame;
        }

        // One buffer serves every record: the decoder copies what it keeps before decompress() returns.
        if (!m_sampleMemory || m_sampleMemory.use_count() > 1)
            m_sampleMemory = std::make_shared<std::vector<std::uint8_t>>();
        m_sampleMemory->resize(sampleLength);
        if (sampleLength > 0)
            stream.readData(m_sampleMemory->data(), sampleLength);
        auto sample = std::make_shared<XRVTSample>();
        sample->data = m_sampleMemory->data();
        sample->size = sampleLength;
        sample->owner = m_sampleMemory;
        sample->formatDescription = std::move(formatDescription);
        sample->attachments = attachments;
        sample->presentationTime = platform::MediaTime::fromSeconds(frame->timestamp(), kTimescale);
        auto sampleBuffer = std::make_shared<platform::SampleBuffer>(
            sample->presentationTime, platform::MediaTime::invalid(), std::size_t(sampleLength), sample);
        sample.reset();
        platform::PixelBufferRef pixelBuffer = m_frameDecompressor->decompress(sampleBuffer);
        if (!pixelBuffer)
            return refuse("Could not decompress CMSampleBuffer");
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

