#include "app/media/phone/RemoteCameraSample.h"

#include "app/media/camera/XRCaptureDeviceFormat.h"
#include "platform/Assert.h"

namespace {

constexpr std::uint32_t kAVC1 = XRFourCC('a', 'v', 'c', '1');
constexpr std::uint32_t kHVC1 = XRFourCC('h', 'v', 'c', '1');

// The phone sends the codec as the platform's big-endian four-character number.
std::uint32_t fromBigEndianCode(std::uint32_t code)
{
    return XRFourCC(char(code >> 24), char(code >> 16), char(code >> 8), char(code));
}

int nalLengthSize(const RemoteCameraFormat& format)
{
    const QByteArray& record = format.parameterSets;
    if (format.isHEVC())
        return record.size() > 21 ? (std::uint8_t(record[21]) & 3) + 1 : 4;
    return record.size() > 4 ? (std::uint8_t(record[4]) & 3) + 1 : 4;
}

}  // namespace

std::optional<RemoteCameraFormat> RemoteCameraFormat::fromDescription(const QVariantMap& description)
{
    RemoteCameraFormat format;
    format.codec = fromBigEndianCode(std::uint32_t(description.value(QStringLiteral("codec")).toULongLong()));
    if (format.codec != kAVC1 && format.codec != kHVC1)
        return std::nullopt;
    const qint64 width = description.value(QStringLiteral("width")).toLongLong();
    const qint64 height = description.value(QStringLiteral("height")).toLongLong();
    if (width < 16 || height < 16 || width > kMaxDimension || height > kMaxDimension)
        return std::nullopt;
    format.width = std::int32_t(width);
    format.height = std::int32_t(height);
    const QVariantMap extensions = description.value(QStringLiteral("extensions")).toMap();
    const QString atom = format.codec == kAVC1 ? QStringLiteral("avcC") : QStringLiteral("hvcC");
    QVariant record = extensions.value(QStringLiteral("SampleDescriptionExtensionAtoms")).toMap().value(atom);
    if (!record.isValid())
        record = extensions.value(atom);
    if (record.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    format.parameterSets = record.toByteArray();
    const qsizetype minimum = format.codec == kAVC1 ? 7 : 23;
    if (format.parameterSets.size() < minimum || format.parameterSets.size() > kMaxParameterSetBytes
        || std::uint8_t(format.parameterSets[0]) != 1)
        return std::nullopt;
    return format;
}

bool RemoteCameraFormat::isHEVC() const
{
    return codec == kHVC1;
}

std::shared_ptr<platform::SampleBuffer> RemoteCameraSampleBuffer(std::shared_ptr<RemoteCameraSample> sample,
                                                                 platform::MediaTime presentationTime,
                                                                 platform::MediaTime duration)
{
    const std::size_t size = std::size_t(sample->data.size());
    return platform::SampleBuffer::create(presentationTime, duration, size, std::move(sample));
}

std::shared_ptr<platform::SampleBuffer> RetimedSampleBuffer(const platform::SampleBuffer& sampleBuffer,
                                                            platform::MediaTime presentationTime,
                                                            platform::MediaTime, platform::MediaTime duration)
{
    std::shared_ptr<RemoteCameraSample> sample = sampleBuffer.payload<RemoteCameraSample>();
    MV_ASSERT(sample != nullptr);
    return RemoteCameraSampleBuffer(std::move(sample), presentationTime, duration);
}

bool RemoteCameraSampleDependsOnOthers(const RemoteCameraSample& sample)
{
    if (!sample.format)
        return true;
    const int lengthSize = nalLengthSize(*sample.format);
    const auto* data = reinterpret_cast<const std::uint8_t*>(sample.data.constData());
    const std::size_t size = std::size_t(sample.data.size());
    std::size_t at = 0;
    while (at + std::size_t(lengthSize) < size) {
        std::size_t length = 0;
        for (int i = 0; i < lengthSize; ++i)
            length = length << 8 | data[at + std::size_t(i)];
        at += std::size_t(lengthSize);
        if (length == 0 || length > size - at)
            return true;
        if (sample.format->isHEVC()) {
            const int type = (data[at] >> 1) & 0x3f;
            if (type >= 16 && type <= 23)
                return false;
        } else if ((data[at] & 0x1f) == 5) {
            return false;
        }
        at += length;
    }
    return true;
}

bool SampleBufferDependsOnOthers(const platform::SampleBuffer& sampleBuffer)
{
    const std::shared_ptr<RemoteCameraSample> sample = sampleBuffer.payload<RemoteCameraSample>();
    return !sample || RemoteCameraSampleDependsOnOthers(*sample);
}
