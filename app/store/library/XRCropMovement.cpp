#include "app/store/library/XRCropMovement.h"

#include "app/store/video/XRFrameStreamer.h"
#include "app/store/model/XRRawVideoFrame.h"
#include "app/store/model/XRScreenCamera.h"
#include "foundation/MVBinaryStream.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/Exception.h"
#include "platform/FileWriting.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

const QString kFileName = QStringLiteral("Crop Movement");

// Toward zero, kept inside 32 bits.
std::int32_t truncated(double value)
{
    if (!(value == value))
        return 0;
    const double t = std::trunc(value);
    if (t <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (t >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return std::int32_t(t);
}

XRCropRect rectOf(const XRCropMovement::Entry& entry)
{
    return XRCropRect{entry.x, entry.y, entry.width, entry.height};
}

}  // namespace

QString XRCropMovement::filePathInPackage(const QString& packageFolder)
{
    return QDir(packageFolder).filePath(kFileName);
}

bool XRCropMovement::cropRequiresMovement(const XRCapturedMovieCrop& crop)
{
    return crop.mode() == XRMovieCropModeFollowCursor;
}

std::shared_ptr<XRCropMovement> XRCropMovement::movementWithFilePath(const QString& filePath, platform::Error* error)
{
    const std::shared_ptr<MVBinaryStream> stream = MVBinaryStream::createWithFilePath(filePath);
    if (!stream->open(MVBinaryStreamOpenRead | MVBinaryStreamOpenLittleEndian, error))
        return nullptr;
    auto movement = std::make_shared<XRCropMovement>();
    try {
        if (stream->readUInt32() != kCode)
            return nullptr;
        movement->m_mode = stream->readInt32();
        movement->m_fullDimensions.width = stream->readInt32();
        movement->m_fullDimensions.height = stream->readInt32();
        movement->m_croppedDimensions.width = stream->readInt32();
        movement->m_croppedDimensions.height = stream->readInt32();
        const std::uint32_t count = stream->readUInt32();
        movement->m_duration = stream->readDouble();
        // The count comes from the file: believe it only as far as the file holds entries.
        const std::uint64_t length = stream->length();
        if (std::uint64_t(kHeaderSize) + std::uint64_t(count) * kEntrySize > length) {
            platform::fail(error, platform::Error(platform::kApplicationErrorDomain, 0,
                                                  {{platform::NSLocalizedDescriptionKey,
                                                    QStringLiteral("The crop movement file %1 is cut short.").arg(filePath)}}));
            return nullptr;
        }
        movement->m_entries.resize(count);
        for (Entry& entry : movement->m_entries) {
            stream->readUInt32();  // frame number
            entry.time = stream->readDouble();
            stream->readDouble();  // cursor x and y, kept for diagnosis only
            stream->readDouble();
            entry.x = stream->readInt32();
            entry.y = stream->readInt32();
            entry.width = stream->readInt32();
            entry.height = stream->readInt32();
        }
    } catch (const platform::Exception& exception) {
        platform::fail(error, platform::Error(platform::kApplicationErrorDomain, 0,
                                              {{platform::NSLocalizedDescriptionKey, exception.reason()}}));
        return nullptr;
    }
    stream->close();
    return movement;
}

std::shared_ptr<XRCropMovement> XRCropMovement::storedMovement(const QString& packageFolder,
                                                               const XRCapturedMovieCrop& crop)
{
    if (!cropRequiresMovement(crop))
        return nullptr;
    const QString path = filePathInPackage(packageFolder);
    if (!QFile::exists(path))
        return nullptr;
    std::shared_ptr<XRCropMovement> movement = movementWithFilePath(path, nullptr);
    if (!movement)
        return nullptr;
    const Dimensions wanted{crop.cropRect().width, crop.cropRect().height};
    if (movement->mode() != crop.followCursorMode() || !(movement->croppedDimensions() == wanted))
        return nullptr;
    return movement;
}

std::shared_ptr<XRCropMovement> XRCropMovement::calculateMovement(const QString& videoPath, const QString& packageFolder,
                                                                  Dimensions originalSize,
                                                                  const XRCapturedMovieCrop& crop,
                                                                  const ProgressHandler& progress,
                                                                  platform::Error* error)
{
    if (!cropRequiresMovement(crop)) {
        if (error)
            *error = platform::Error();
        return nullptr;
    }
    const std::unique_ptr<XRFrameStreamer> video =
        XRFrameStreamer::streamerWithFilePathForReading(videoPath, true, error);
    if (!video)
        return nullptr;

    const XRVideoDimensions videoSize = video->dimensions();
    const std::uint32_t frameCount = video->numberOfFrames();
    XRScreenCamera camera({crop.cropRect().width, crop.cropRect().height}, 0, 0, videoSize.width, videoSize.height);
    camera.setMode(crop.followCursorMode());

    auto bytes = std::make_shared<QByteArray>();
    bytes->reserve(int(kHeaderSize + qint64(frameCount) * kEntrySize));
    const std::shared_ptr<MVBinaryStream> out = MVBinaryStream::createWithData(bytes);
    out->open(MVBinaryStreamOpenWrite | MVBinaryStreamOpenLittleEndian, nullptr);
    out->writeUInt32(kCode);
    out->writeInt32(crop.followCursorMode());
    out->writeInt32(originalSize.width);
    out->writeInt32(originalSize.height);
    out->writeInt32(crop.cropRect().width);
    out->writeInt32(crop.cropRect().height);
    out->writeUInt32(frameCount);
    out->writeDouble(video->duration());

    std::uint32_t written = 0;
    double lastTime = 0.0;
    if (frameCount > 0) {
        video->gotoFrameIndex(0);
        for (std::uint32_t n = 0; n < frameCount; ++n) {
            const std::shared_ptr<XRRawVideoFrame> frame = video->readFrameInfoOnly();
            if (!frame)
                break;
            // The cursor is stored in points relative to the capture rectangle, the camera moves in video pixels:
            // they differ when the recording was scaled (a full-resolution capture of a 2x screen).
            QPointF location = frame->cursor() ? frame->cursor()->location() : QPointF();
            const QRectF capture = frame->globalCaptureRect();
            if (capture.width() > 0 && capture.height() > 0)
                location = QPointF(location.x() * videoSize.width / capture.width(),
                                   location.y() * videoSize.height / capture.height());
            if (n == 0)
                camera.setBounds(camera.naturalBoundsForMouseLocation(location), location, 0.0);
            else
                camera.updateBounds(frame->timestamp(), location);
            const QRectF bounds = camera.currentBounds();
            out->writeUInt32(n);
            out->writeDouble(frame->timestamp());
            out->writeDouble(location.x());
            out->writeDouble(location.y());
            out->writeInt32(truncated(bounds.x()));
            out->writeInt32(truncated(bounds.y()));
            out->writeInt32(truncated(bounds.width()));
            out->writeInt32(truncated(bounds.height()));
            ++written;
            lastTime = frame->timestamp();
            if (n % 100 == 0 && progress && !progress(n, frameCount)) {
                if (error)
                    *error = platform::Error();
                return nullptr;
            }
        }
    }
    out->setPosition(24);
    out->writeUInt32(written);
    out->writeDouble(lastTime);

    const QString path = filePathInPackage(packageFolder);
    platform::Error writeError;
    if (!platform::writeFileAtomically(path, *bytes, &writeError)) {
        platform::fail(error, platform::Error(platform::NSCocoaErrorDomain, writeError.code(),
                                              {{platform::NSLocalizedDescriptionKey,
                                                QStringLiteral("The crop movement could not be saved.")},
                                               {platform::NSLocalizedFailureReasonErrorKey,
                                                writeError.localizedFailureReason()},
                                               {platform::NSFilePathErrorKey, path},
                                               {platform::NSUnderlyingErrorKey, QVariant::fromValue(writeError)}}));
        return nullptr;
    }
    return movementWithFilePath(path, error);
}

XRCropRect XRCropMovement::cropRectAtIndex(std::uint64_t index, double* timestamp) const
{
    MV_ASSERT(index < m_entries.size());
    m_lastIndex.store(index, std::memory_order_relaxed);
    if (timestamp)
        *timestamp = m_entries[index].time;
    return rectOf(m_entries[index]);
}

XRCropRect XRCropMovement::cropRectAtTime(double seconds) const
{
    if (m_entries.empty())
        return XRCropRect();
    // The scan is right from any start it is given, so a cursor moved by another thread only costs steps.
    std::uint64_t index = m_lastIndex.load(std::memory_order_relaxed);
    XRCropRect previous;
    if (index < m_entries.size() && seconds > m_entries[index].time)
        previous = rectOf(m_entries[index]);
    else
        index = 0;
    for (;;) {
        const Entry& entry = m_entries[index];
        m_lastIndex.store(index, std::memory_order_relaxed);
        if (entry.time == seconds)
            return rectOf(entry);
        if (entry.time > seconds)
            return previous;
        if (index + 1 >= m_entries.size())
            return rectOf(entry);
        previous = rectOf(entry);
        ++index;
    }
}

QStringList XRCropMovement::codingClassHierarchy()
{
    return {QStringLiteral("XRCropMovement"), platform::kNSObjectClass};
}

void XRCropMovement::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    coder.encodeInt32(m_mode, QStringLiteral("mode"));
    coder.encodeInt32(m_fullDimensions.width, QStringLiteral("fullDimensions.width"));
    coder.encodeInt32(m_fullDimensions.height, QStringLiteral("fullDimensions.height"));
    coder.encodeInt32(m_croppedDimensions.width, QStringLiteral("croppedDimensions.width"));
    coder.encodeInt32(m_croppedDimensions.height, QStringLiteral("croppedDimensions.height"));
    coder.encodeInt64(qint64(m_entries.size()), QStringLiteral("numberOfFrames"));
    coder.encodeDouble(m_duration, QStringLiteral("duration"));
    coder.encodeData(QByteArray(reinterpret_cast<const char*>(m_entries.data()),
                                qsizetype(m_entries.size() * sizeof(Entry))),
                     QStringLiteral("entries"));
}

std::shared_ptr<XRCropMovement> XRCropMovement::decode(platform::KeyedUnarchiver& coder)
{
    auto movement = std::make_shared<XRCropMovement>();
    movement->m_mode = coder.decodeInt32(QStringLiteral("mode"));
    movement->m_fullDimensions = {coder.decodeInt32(QStringLiteral("fullDimensions.width")),
                                  coder.decodeInt32(QStringLiteral("fullDimensions.height"))};
    movement->m_croppedDimensions = {coder.decodeInt32(QStringLiteral("croppedDimensions.width")),
                                     coder.decodeInt32(QStringLiteral("croppedDimensions.height"))};
    const qint64 count = coder.decodeInt64(QStringLiteral("numberOfFrames"));
    movement->m_duration = coder.decodeDouble(QStringLiteral("duration"));
    const QByteArray entries = coder.decodeData(QStringLiteral("entries"));
    if (count < 0 || quint64(count) > quint64(entries.size()) / sizeof(Entry))
        return nullptr;
    movement->m_entries.resize(std::size_t(count));
    std::memcpy(movement->m_entries.data(), entries.constData(), std::size_t(count) * sizeof(Entry));
    return movement;
}
