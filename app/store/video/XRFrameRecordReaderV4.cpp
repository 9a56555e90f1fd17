#include "app/store/video/XRFrameRecordReaderV4.h"
#include "app/store/support/XRBoundedReader.h"

#include "platform/Log.h"
#include "platform/PropertyList.h"

#include <cstring>

namespace {

bool refuse(const char* text)
{
    MVLog(kMVLogLevelError, "%s", text);
    return false;
}

}  // namespace

XRFrameRecordReaderV4::Header XRFrameRecordReaderV4::readHeader(MVBinaryStream& stream)
{
    Header header;
    stream.setPosition(8);
    header.dimensions.width = stream.readUInt16();
    header.dimensions.height = stream.readUInt16();
    header.duration = stream.readDouble();
    header.numberOfFrames = stream.readUInt32();
    header.videoCodec = stream.readUInt32();
    header.cursorIsInFrames = stream.readUInt8() != 0;
    stream.setPosition(XRFrameStreamer::kHeaderSize);
    return header;
}

bool XRFrameRecordReaderV4::readRecord(MVBinaryStream& stream, std::uint64_t fileLength, Record* record)
{
    record->timestamp = stream.readDouble();
    const std::int32_t x = stream.readInt32();
    const std::int32_t y = stream.readInt32();
    const std::int32_t width = stream.readInt32();
    const std::int32_t height = stream.readInt32();
    record->globalCaptureRect = QRectF(x, y, width, height);
    record->flags = stream.readUInt32();
    record->hasSample = stream.readUInt8() != 0;
    record->formatDescription.reset();
    record->attachments = {};
    record->sampleLength = 0;
    if (!record->hasSample)
        return true;

    const std::uint32_t codecType = stream.readUInt32();
    const std::uint32_t sampleWidth = stream.readUInt32();
    const std::uint32_t sampleHeight = stream.readUInt32();
    const std::uint32_t extensionsLength = stream.readUInt32();
    if (extensionsLength > XRBoundedReader::bytesLeft(stream, fileLength))
        return refuse("Could not read complete sdesc length");
    if (extensionsLength > 0) {
        readScratch(stream, extensionsLength);
        if (m_lastFormatDescription && scratchEquals(m_lastExtensions) &&
            m_lastFormatDescription->codecType() == codecType &&
            std::uint32_t(m_lastFormatDescription->width()) == sampleWidth &&
            std::uint32_t(m_lastFormatDescription->height()) == sampleHeight) {
            record->formatDescription = m_lastFormatDescription;
        } else {
            const QByteArray extensions(m_scratch.data(), qsizetype(extensionsLength));
            const QVariant dictionary = platform::readPropertyList(extensions, nullptr, nullptr);
            if (dictionary.typeId() != QMetaType::QVariantMap)
                return refuse("sdesc data is invalid");
            // The file stores frame sides as u16: a larger sample is damage.
            if (sampleWidth > 0xffff || sampleHeight > 0xffff)
                return refuse("The video decompression session format description could not be created.");
            record->formatDescription = std::make_shared<const XRVTFormatDescription>(
                codecType, std::int32_t(sampleWidth), std::int32_t(sampleHeight), dictionary.toMap());
            m_lastExtensions = extensions;
            m_lastFormatDescription = record->formatDescription;
        }
    }

    const std::uint32_t attachmentsLength = stream.readUInt32();
    if (attachmentsLength > XRBoundedReader::bytesLeft(stream, fileLength))
        return refuse("Could not read complete sample attachments length");
    if (attachmentsLength > 0) {
        readScratch(stream, attachmentsLength);
        if (!scratchEquals(m_lastAttachmentBytes)) {
            m_lastAttachmentBytes = QByteArray(m_scratch.data(), qsizetype(attachmentsLength));
            // Attachments that are not a dictionary are ignored: the sample then carries none.
            const QVariant dictionary = platform::readPropertyList(m_lastAttachmentBytes, nullptr, nullptr);
            m_lastAttachments = dictionary.typeId() == QMetaType::QVariantMap
                                    ? XRVTSample::Attachments::fromVariantMap(dictionary.toMap())
                                    : XRVTSample::Attachments{};
        }
        record->attachments = m_lastAttachments;
    }

    record->sampleLength = stream.readUInt32();
    if (m_maxCompressedLength != 0 && record->sampleLength > m_maxCompressedLength)
        return refuse("Frame's video data is larger than max compressed size");
    if (record->sampleLength > XRBoundedReader::bytesLeft(stream, fileLength))
        return refuse("Did not read all of the compressed data");
    return true;
}

std::shared_ptr<platform::SampleBuffer> XRFrameRecordReaderV4::makeSampleBuffer(const Record& record,
                                                                                const std::uint8_t* data,
                                                                                std::shared_ptr<const void> owner)
{
    const platform::MediaTime presentationTime = platform::MediaTime::fromSeconds(record.timestamp, kTimescale);
    auto sample = std::make_shared<XRVTSample>();
    sample->data = data;
    sample->size = record.sampleLength;
    sample->owner = std::move(owner);
    sample->formatDescription = record.formatDescription;
    sample->attachments = record.attachments;
    sample->presentationTime = presentationTime;
    return std::make_shared<platform::SampleBuffer>(presentationTime, platform::MediaTime::invalid(),
                                                    std::size_t(record.sampleLength), std::move(sample));
}

void XRFrameRecordReaderV4::readScratch(MVBinaryStream& stream, std::uint32_t length)
{
    m_scratch.resize(length);
    stream.readData(m_scratch.data(), length);
}

bool XRFrameRecordReaderV4::scratchEquals(const QByteArray& bytes) const
{
    return std::size_t(bytes.size()) == m_scratch.size() &&
           std::memcmp(bytes.constData(), m_scratch.data(), m_scratch.size()) == 0;
}
