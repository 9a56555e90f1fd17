#include "app/store/PLFrameReaderV4.h"

#include "app/store/XRVTSample.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Bundle.h"
#include "platform/Assert.h"
#include "platform/Exception.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

#include <fcntl.h>

namespace {

std::shared_ptr<PLRawPartialSampleFrame> refuse(const char* text)
{
    MVLog(kMVLogLevelError, "%s", text);
    return nullptr;
}

}  // namespace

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
    stream.readUInt32();
    stream.readUInt32();
    m_dimensions.width = stream.readUInt16();
    m_dimensions.height = stream.readUInt16();
    m_duration = stream.readDouble();
    m_numberOfFrames = stream.readUInt32();
    m_videoCodec = stream.readUInt32();
    m_cursorIsInFrames = stream.readUInt8() != 0;
    stream.setPosition(XRFrameStreamer::kHeaderSize);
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
        auto frame = std::make_shared<PLRawPartialSampleFrame>();
        frame->setTimestamp(stream.readDouble());
        const std::int32_t x = stream.readInt32(), y = stream.readInt32();
        const std::int32_t width = stream.readInt32(), height = stream.readInt32();
        frame->setGlobalCaptureRect(QRectF(x, y, width, height));
        frame->setFlags(stream.readUInt32());

        if (stream.readUInt8() != 0) {
            const std::uint32_t codecType = stream.readUInt32();
            const std::uint32_t sampleWidth = stream.readUInt32();
            const std::uint32_t sampleHeight = stream.readUInt32();
            // Every length is checked against the bytes the file still holds before anything is read or taken.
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
                const QVariant dictionary =
                    platform::readPropertyList(stream.readDataOfLength(attachmentsLength), nullptr, nullptr);
                if (dictionary.typeId() == QMetaType::QVariantMap)
                    attachments = XRVTSample::Attachments::fromVariantMap(dictionary.toMap());
            }

            const std::uint32_t sampleLength = stream.readUInt32();
            if (m_readMaxCompressedDataSize != 0 && sampleLength > m_readMaxCompressedDataSize)
                return refuse("Frame's video data is larger than max compressed size");
            if (sampleLength > bytesLeft())
                return refuse("Did not read all of the compressed data");
            // The sample is decoded later, on the consumer's call: it keeps its own pooled memory until then.
            std::shared_ptr<PLBuffer> memory = m_sampleMemoryPool->makeBufferOfSize(sampleLength);
            if (sampleLength > 0)
                stream.readData(memory->buffer(), sampleLength);
            auto sample = std::make_shared<XRVTSample>();
            sample->data = memory->buffer();
            sample->size = sampleLength;
            sample->owner = std::move(memory);
            sample->formatDescription = std::move(formatDescription);
            sample->attachments = attachments;
            sample->presentationTime = platform::MediaTime::fromSeconds(frame->timestamp(), kTimescale);
            auto sampleBuffer = std::make_shared<platform::SampleBuffer>(
                sample->presentationTime, platform::MediaTime::invalid(), std::size_t(sampleLength), sample);
            frame->setSampleBuffer(std::move(sampleBuffer), m_frameDecompressor);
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
