#include "app/store/video/XRFrameStreamer.h"

#include "app/store/video/XRFrameStreamerV3.h"
#include "app/store/video/XRFrameStreamerV4.h"
#include "foundation/MVErrorAdditions.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Bundle.h"
#include "platform/Exception.h"
#include "platform/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

XRFrameStreamer::~XRFrameStreamer() = default;

QString XRFrameStreamer::indexPath(const QString& videoPath, const char* extension)
{
    return videoPath + QLatin1Char('.') + QLatin1String(extension);
}

QString XRFrameStreamer::cursorPath(const QString& videoPath)
{
    return QFileInfo(videoPath).dir().filePath(QStringLiteral("Cursor"));
}

platform::Error XRFrameStreamer::openError(const QString& failureReason, const platform::Error* underlying)
{
    return MVMakeError([&](MVNSErrorBuilder& builder) {
        builder.setDomain(platform::kApplicationErrorDomain);
        builder.setCode(kErrorCannotOpenVideo);
        builder.setLocalizedDescription(QStringLiteral("The video data file could not be opened for reading."));
        builder.setLocalizedFailureReason(failureReason);
        if (underlying)
            builder.setUnderlyingError(*underlying);
    });
}

platform::Error XRFrameStreamer::writeError(int errnoValue, const QString& filePath)
{
    // The volume's name tells the user which disk to clear.
    const QString volumeName = QStorageInfo(QFileInfo(filePath).absolutePath()).displayName();
    const QString systemText = QString::fromLocal8Bit(std::strerror(errnoValue));
    return MVMakeError([&](MVNSErrorBuilder& builder) {
        builder.setDomain(platform::NSPOSIXErrorDomain);
        builder.setCode(errnoValue);
        switch (errnoValue) {
        case ENOSPC:
            builder.setLocalizedDescription(
                QStringLiteral("The recording stopped because the disk (%1) is full.").arg(volumeName));
            builder.setLocalizedFailureReason(systemText);
            builder.setLocalizedRecoverySuggestion(
                QStringLiteral("Make room on the disk and start the recording again."));
            break;
        case EFBIG:
            builder.setLocalizedDescription(
                QStringLiteral("The recording stopped because the file has reached the maximum size allowed by the "
                               "file system on the disk %1.")
                    .arg(volumeName));
            builder.setLocalizedFailureReason(
                QStringLiteral("The video frame cannot be written because of an error.\n\n%1").arg(systemText));
            builder.setLocalizedRecoverySuggestion(
                QStringLiteral("Choose a Movies Folder location on a disk with a file system format such as HFS+ "
                               "with larger maximum file size. You can change the Movies Folder location in "
                               "Tessaro's preferences."));
            break;
        default:
            builder.setLocalizedDescription(QStringLiteral("The recording stopped because writing the file has failed."));
            builder.setLocalizedFailureReason(
                QStringLiteral("The video frame cannot be written because of a system-level error writing to the "
                               "file.\n\n%1")
                    .arg(systemText));
            break;
        }
        builder.setFilePath(filePath);
    });
}

bool XRFrameStreamer::isBeingWritten(const QString& filePath)
{
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A shared lock is refused only while a writer holds its exclusive one; taking it changes nothing for anyone.
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

std::shared_ptr<MVBinaryStream> XRFrameStreamer::openFilePathForReading(const QString& filePath,
                                                                         std::int32_t expectedVersion,
                                                                         platform::Error* error)
{
    std::shared_ptr<MVBinaryStream> stream = MVBinaryStream::createWithFilePath(filePath);
    platform::Error streamError;
    if (!stream->open(MVBinaryStreamOpenRead | MVBinaryStreamOpenLittleEndian, &streamError)) {
        MVLog(kMVLogLevelError, "XRFrameStreamer streamerWithFilePath: Can't open the file. %s",
              qUtf8Printable(streamError.description()));
        platform::fail(error, openError(QStringLiteral("An error occurred when opening the file. %1")
                                            .arg(foundation::localizedDescriptionFailureReasonAndSuggestion(streamError)),
                                        &streamError));
        return nullptr;
    }
    std::uint32_t magic = 0;
    std::uint32_t version = 0;
    try {
        stream->setPosition(0);
        magic = stream->readUInt32();
        version = stream->readUInt32();
        stream->setPosition(0);
    } catch (const platform::Exception& exception) {
        platform::fail(error, openError(exception.reason()));
        return nullptr;
    }
    if (magic != XRCapturedVideoMagic) {
        platform::fail(error, openError(QStringLiteral("The file type cannot be read by Tessaro.")));
        return nullptr;
    }
    if (expectedVersion != 0 && std::int64_t(version) != expectedVersion) {
        platform::fail(error, openError(QStringLiteral("Unknown file version, or the file is likely corrupted.")));
        return nullptr;
    }
    return stream;
}

std::unique_ptr<XRFrameStreamer> XRFrameStreamer::streamerWithFilePath(const QString& filePath,
                                                                       XRVideoDimensions dimensions,
                                                                       std::uint32_t codec, bool cursorIsInFrames,
                                                                       platform::Error* error)
{
    if (codec == XRVideoCodecPLJ1)
        return XRFrameStreamerV3::createForWriting(filePath, dimensions, codec, cursorIsInFrames, error);
    return XRFrameStreamerV4::createForWriting(filePath, dimensions, codec, cursorIsInFrames, error);
}

std::unique_ptr<XRFrameStreamer> XRFrameStreamer::streamerWithFilePathForReading(const QString& filePath,
                                                                                 bool ignoreReindexingError,
                                                                                 platform::Error* error)
{
    std::uint32_t version = 0;
    {
        const std::shared_ptr<MVBinaryStream> stream = openFilePathForReading(filePath, 0, error);
        if (!stream)
            return nullptr;
        try {
            stream->setPosition(4);
            version = stream->readUInt32();
        } catch (const platform::Exception& exception) {
            platform::fail(error, openError(exception.reason()));
            return nullptr;
        }
    }
    if (version == std::uint32_t(XRCapturedVideoVersion_v3))
        return XRFrameStreamerV3::createForReading(filePath, ignoreReindexingError, error);
    if (version == std::uint32_t(XRCapturedVideoVersion_v4))
        return XRFrameStreamerV4::createForReading(filePath, ignoreReindexingError, error);
    platform::fail(error, openError(QStringLiteral("Unknown file version, or the file is likely corrupted.")));
    return nullptr;
}
