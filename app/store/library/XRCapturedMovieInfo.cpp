#include "app/store/library/XRCapturedMovieInfo.h"

#include "app/store/video/XRFrameStreamer.h"
#include "foundation/DictionaryAdditions.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

#include <QFileInfo>

namespace {

const QString kRecordingInvalidDescription = QStringLiteral("The recording is invalid.");

platform::Error recordingError(const QString& description, const QString& reason)
{
    return MVMakeError([&](MVNSErrorBuilder& builder) {
        builder.setDomain(platform::kApplicationErrorDomain);
        builder.setCode(XRCapturedMovieInfo::kErrorRecordingInvalid);
        builder.setLocalizedDescription(description);
        builder.setLocalizedFailureReason(reason);
    });
}

std::uint64_t fileSize(const QString& path)
{
    const QFileInfo file(path);
    return file.isFile() ? std::uint64_t(file.size()) : 0;
}

}  // namespace

std::shared_ptr<XRCapturedMovieInfo> XRCapturedMovieInfo::initWithPackagePaths(XRCapturedMoviePaths paths,
                                                                               platform::Error* error,
                                                                               const VideoFacts* knownVideo,
                                                                               const QVariantMap* knownInfo)
{
    std::shared_ptr<XRCapturedMovieInfo> info(new XRCapturedMovieInfo(std::move(paths)));
    if (!info->loadInfoFromFile(error, knownVideo, knownInfo))
        return nullptr;
    return info;
}

std::optional<QVariantMap> XRCapturedMovieInfo::infoFromFile(platform::Error* error) const
{
    platform::Error readError;
    const QString infoPath = paths().info();
    const QVariant root = platform::readPropertyListFile(infoPath, nullptr, &readError,
                                                         XRCapturedMoviePaths::kMaxInfoFileBytes);
    if (!readError.isNull()) {
        platform::fail(error, readError);
        return std::nullopt;
    }
    if (root.metaType() != QMetaType::fromType<QVariantMap>()) {
        platform::fail(error, platform::Error(platform::NSCocoaErrorDomain, platform::kPropertyListReadCorruptError,
                                              {{platform::NSLocalizedDescriptionKey,
                                                QStringLiteral("The file is not a property-list dictionary.")},
                                               {platform::NSFilePathErrorKey, infoPath}}));
        return std::nullopt;
    }
    return root.toMap();
}

bool XRCapturedMovieInfo::loadInfoFromFile(platform::Error* error, const VideoFacts* knownVideo,
                                           const QVariantMap* knownInfo)
{
    const XRCapturedMoviePaths movie = paths();
    const QString infoPath = movie.info();
    if (!QFileInfo::exists(infoPath))
        return platform::fail(error, recordingError(kRecordingInvalidDescription,
                                                    QStringLiteral("This captured movie %1 does not have a video info file.")
                                                        .arg(infoPath)));
    std::optional<QVariantMap> info = knownInfo ? std::optional<QVariantMap>(*knownInfo) : infoFromFile(error);
    if (!info)
        return false;
    m_info = std::move(*info);

    const QFileInfo folder(movie.folder());
    m_name = folder.completeBaseName();
    const QString folderName = folder.fileName();
    const QVariant date = m_info.value(XRCapturedMovieDateKey);
    if (date.metaType() == QMetaType::fromType<QDateTime>())
        m_date = date.toDateTime();
    const QVariant uuid = m_info.value(XRCapturedMovieUUIDKey);
    if (uuid.metaType() == QMetaType::fromType<QString>())
        m_identifier = uuid.toString();
    m_recordedWithTessaroVersion = foundation::integerForKey(m_info, XRCapturedMoviePLVersionKey);
    if (m_name.isEmpty() || !m_date.isValid() || m_identifier.isEmpty())
        return platform::fail(
            error, recordingError(kRecordingInvalidDescription,
                                  QStringLiteral("The captured movie %1 is missing critical information from its video info file.")
                                      .arg(folderName)));

    m_hasVideo = true;
    m_hasAudio = foundation::boolForKey(m_info, XRCapturedMovieHasAudioKey);
    m_hasSystemAudio = QFileInfo::exists(movie.systemAudio());
    m_hasMicrophoneAudio = QFileInfo::exists(movie.microphoneAudio());
    if (m_info.contains(XRCapturedMovieHasMouseEventsKey) && m_info.contains(XRCapturedMovieHasKeyboardEventsKey)) {
        m_hasMouseEvents = foundation::boolForKey(m_info, XRCapturedMovieHasMouseEventsKey);
        m_hasKeyboardEvents = foundation::boolForKey(m_info, XRCapturedMovieHasKeyboardEventsKey);
    } else {
        // Files from before the event recorder said what it records: whatever it recorded is in `Events`.
        m_hasMouseEvents = m_hasKeyboardEvents = QFileInfo::exists(movie.events());
    }
    m_hasCamera = QFileInfo::exists(movie.camera());
    m_framesContainCursor = foundation::boolForKey(m_info, XRCapturedMovieFramesContainCursor);

    const QVariant profile = m_info.value(XRCapturedMovieColorProfileData);
    if (profile.metaType() != QMetaType::fromType<QByteArray>()) {
        const QString reason =
            QStringLiteral("The captured movie %1 is missing the color profile from its video info file.").arg(folderName);
        MVLogString(kMVLogLevelError, reason);
        return platform::fail(error,
                              recordingError(QStringLiteral("The recording is missing color data and cannot be read."), reason));
    }
    m_colorProfileData = profile.toByteArray();
    m_captureRate = std::int32_t(foundation::integerForKey(m_info, XRCapturedMovieCaptureRateKey));
    m_averageCaptureRate = foundation::floatForKey(m_info, XRCapturedMovieAverageCaptureRateKey);

    if (knownVideo) {
        m_version = knownVideo->version;
        m_duration = knownVideo->duration;
        m_numberOfFrames = knownVideo->numberOfFrames;
        m_originalSize = knownVideo->size;
        m_videoCodec = knownVideo->videoCodec;
        return true;
    }
    // The duration and frame count come from the video header: a recording whose stop was never merged into
    // this file still opens with its true length.
    auto streamer = XRFrameStreamer::streamerWithFilePathForReading(movie.video(), false, error);
    if (!streamer)
        return false;
    m_version = streamer->version();
    m_duration = streamer->duration();
    m_numberOfFrames = streamer->numberOfFrames();
    const XRVideoDimensions dimensions = streamer->dimensions();
    m_originalSize = {dimensions.width, dimensions.height};
    m_videoCodec = streamer->videoCodec();
    return true;
}

bool XRCapturedMovieInfo::writeInfoFile(const QString& path, const QVariantMap& info, platform::Error* error)
{
    return platform::writePropertyListFile(path, info, platform::PropertyListFormat::Xml, error);
}

void XRCapturedMovieInfo::mergeResultsAtStop(const QString& path, float averageCaptureRate, double duration,
                                            std::uint64_t numberOfFrames, const QVariantMap& performanceStats)
{
    QVariantMap info = platform::readPropertyListFile(path, nullptr, nullptr).toMap();
    info.insert(XRCapturedMovieIsValidKey, true);
    info.insert(XRCapturedMovieAverageCaptureRateKey, averageCaptureRate);
    info.insert(XRCapturedMovieDurationKey, duration);
    info.insert(XRCapturedMovieNumberOfFramesKey, quint64(numberOfFrames));
    info.insert(XRCapturedMoviePerformanceStatsKey, performanceStats);
    platform::Error error;
    const QByteArray data = platform::writePropertyList(info, platform::PropertyListFormat::Xml, &error);
    if (data.isEmpty()) {
        MVLogString(kMVLogLevelError, QStringLiteral("Error serializing movieInfo plist:\n\n%1\n\n%2")
                                          .arg(error.description(), QVariant(info).toString()));
        return;
    }
    if (!platform::writePropertyListFile(path, info, platform::PropertyListFormat::Xml, &error))
        MVLogString(kMVLogLevelError, QStringLiteral("Error writing movieInfo plist:\n\n%1").arg(error.description()));
}

void XRCapturedMovieInfo::nameDidChange(const QString& name, const XRCapturedMoviePaths& paths)
{
    std::lock_guard lock(m_nameMutex);
    m_name = name;
    m_paths = paths;
}

XRCapturedMoviePaths XRCapturedMovieInfo::paths() const
{
    std::lock_guard lock(m_nameMutex);
    return m_paths;
}

QString XRCapturedMovieInfo::name() const
{
    std::lock_guard lock(m_nameMutex);
    return m_name;
}

std::uint64_t XRCapturedMovieInfo::videoDataSize() const
{
    return fileSize(paths().video());
}

std::uint64_t XRCapturedMovieInfo::diskSpace() const
{
    const XRCapturedMoviePaths movie = paths();
    return fileSize(movie.video()) + fileSize(movie.systemAudio()) + fileSize(movie.microphoneAudio()) +
           fileSize(movie.events()) + fileSize(movie.camera());
}
