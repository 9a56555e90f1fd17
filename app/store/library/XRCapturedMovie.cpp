#include "app/store/library/XRCapturedMovie.h"

#include "app/store/codec/XRAtomicTrackStartFinder.h"
#include "app/store/library/XRFrameRetriever.h"
#include "foundation/FileManagerAdditions.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/FileWriting.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace {

std::mutex g_hookMutex;
XRCapturedMovie::PreviewFrameHook g_previewFrameHook = &XRFrameRetriever::previewImage;  // guarded by g_hookMutex

platform::Error applicationError(qint64 code, const QString& description, const QString& reason,
                                 const QString& suggestion = {})
{
    return MVMakeError([&](MVNSErrorBuilder& builder) {
        builder.setDomain(platform::kApplicationErrorDomain);
        builder.setCode(code);
        builder.setLocalizedDescription(description);
        if (!reason.isNull())
            builder.setLocalizedFailureReason(reason);
        if (!suggestion.isNull())
            builder.setLocalizedRecoverySuggestion(suggestion);
    });
}

platform::Error invalidRecordingError(const QString& reasonFormat, const QString& folderPath)
{
    return applicationError(XRCapturedMovie::kErrorRecordingInvalid, QStringLiteral("The recording is invalid."),
                            reasonFormat.arg(folderPath));
}

QString timestamp()
{
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

// Moves `from` to `to` without ever replacing what is at `to`: a plain rename(2) would silently replace an
// existing empty folder of the new name.
bool moveWithoutReplacing(const QString& from, const QString& to, platform::Error* error)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray destination = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE) == 0)
        return true;
    int code = errno;
    if (code == EINVAL || code == ENOSYS) {
        // A file system without the no-replace flag: check, then move (a narrow race, but no silent loss).
        if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
            code = EEXIST;
        else if (::rename(source.constData(), destination.constData()) == 0)
            return true;
        else
            code = errno;
    }
    platform::Error moveError = platform::Error::posix(code);
    moveError.setUserInfoValue(platform::NSFilePathErrorKey, from);
    return platform::fail(error, moveError);
}

platform::Image placeholderImage()
{
    QImage red(XRCapturedMovie::kPlaceholderWidth, XRCapturedMovie::kPlaceholderHeight, QImage::Format_ARGB32);
    red.fill(Qt::red);
    return platform::Image::withRepresentation(red);
}

}  // namespace

XRCapturedMovie::PreviewFrameHook XRCapturedMovie::previewFrameHook()
{
    std::lock_guard lock(g_hookMutex);
    return g_previewFrameHook;
}

void XRCapturedMovie::setPreviewFrameHook(PreviewFrameHook hook)
{
    std::lock_guard lock(g_hookMutex);
    g_previewFrameHook = std::move(hook);
}

const MVObservableClass& XRCapturedMovie::staticObservableClass()
{
    static const MVObservableClass cls =
        MVObservableClass(QStringLiteral("XRCapturedMovie"), &MVObservable::staticObservableClass())
            .property(QStringLiteral("name"), &XRCapturedMovie::name);
    return cls;
}

XRCapturedMovie::~XRCapturedMovie() = default;

std::shared_ptr<XRCapturedMovie> XRCapturedMovie::initWithMovieFolderPath(const QString& path, platform::Error* error,
                                                                         const XRCapturedMovieInfo::VideoFacts* knownVideo,
                                                                         const QVariantMap* knownInfo)
{
    std::shared_ptr<XRCapturedMovie> movie(new XRCapturedMovie());
    QString standardized = path;
    if (standardized == QStringLiteral("~") || standardized.startsWith(QStringLiteral("~/")))
        standardized.replace(0, 1, QDir::homePath());
    movie->m_folderURL = QUrl::fromLocalFile(QDir::cleanPath(QDir(standardized).absolutePath()));

    if (!movie->isMovieValid(error))
        return nullptr;
    {
        // The Video file exists now: one that vanishes later is noted in the log.
        std::lock_guard lock(movie->m_mutex);
        movie->m_videoPathWasValid = true;
    }
    std::shared_ptr<XRCapturedMovieInfo> info = XRCapturedMovieInfo::initWithPackagePaths(movie->paths(), error, knownVideo, knownInfo);
    if (!info)
        return nullptr;
    {
        std::lock_guard lock(movie->m_mutex);
        movie->m_info = info;
    }
    const std::weak_ptr<XRCapturedMovie> weakMovie = movie;
    std::shared_ptr<XRCapturedMovieOptions> options = XRCapturedMovieOptions::initWithPackagePaths(
        movie->paths(),
        [weakMovie] {
            if (const std::shared_ptr<XRCapturedMovie> strongMovie = weakMovie.lock())
                strongMovie->resetQuickLookImage();
        },
        error);
    if (!options)
        return nullptr;
    {
        std::lock_guard lock(movie->m_mutex);
        movie->m_options = options;
    }
    movie->appendToRenamingLog(
        QStringLiteral("Created %1 at %2\n").arg(info->name(), timestamp()));
    MV_ASSERT(!info->name().isEmpty() && "self.info.name");
    return movie;
}

bool XRCapturedMovie::isMovieValid(platform::Error* error) const
{
    const QString folder = movieFolderPath();
    if (!QFileInfo::exists(infoFilePath()))
        return platform::fail(error, invalidRecordingError(
                                         QStringLiteral("This captured movie %1 does not have a video info file."), folder));
    if (!QFileInfo::exists(paths().video()))
        return platform::fail(error, invalidRecordingError(
                                         QStringLiteral("This captured movie %1 does not have a video data file!"), folder));
    if (!QFileInfo::exists(videoIndexPath()))
        return platform::fail(error, invalidRecordingError(
                                         QStringLiteral("This captured movie %1 does not have a video index file!"), folder));
    if (QFileInfo::exists(eventsPath()) && !QFileInfo::exists(eventsIndexPath()))
        return platform::fail(error,
                              invalidRecordingError(
                                  QStringLiteral("This captured movie %1 does not have an events index file!"), folder));
    return true;
}

QUrl XRCapturedMovie::folderURL() const
{
    std::lock_guard lock(m_mutex);
    return m_folderURL;
}

std::shared_ptr<XRCapturedMovieInfo> XRCapturedMovie::info() const
{
    std::lock_guard lock(m_mutex);
    return m_info;
}

std::shared_ptr<XRCapturedMovieOptions> XRCapturedMovie::options() const
{
    std::lock_guard lock(m_mutex);
    return m_options;
}

QString XRCapturedMovie::movieFolderPath() const
{
    return folderURL().toLocalFile();
}

QString XRCapturedMovie::infoFilePath() const { return paths().info(); }
QString XRCapturedMovie::videoIndexPath() const { return paths().videoIndex(); }
QString XRCapturedMovie::cameraPath() const { return paths().camera(); }
QString XRCapturedMovie::eventsPath() const { return paths().events(); }
QString XRCapturedMovie::eventsIndexPath() const { return paths().eventsIndex(); }
QString XRCapturedMovie::cursorPath() const { return paths().cursor(); }
QString XRCapturedMovie::optionsPath() const { return paths().options(); }
QString XRCapturedMovie::quickLookImagePath() const { return paths().quickLookImage(); }

QString XRCapturedMovie::videoDataPath()
{
    const QString path = paths().video();
    const bool exists = QFileInfo::exists(path);
    QString logged;
    {
        std::lock_guard lock(m_mutex);
        if (exists) {
            m_videoPathWasValid = true;
        } else if (m_videoPathWasValid) {
            const QString line = QString::asprintf("ERROR!! VideoDataPath is now nil!!! (<%p>, %f)\n",
                                                   static_cast<const void*>(this),
                                                   QDateTime::currentMSecsSinceEpoch() / 1000.0);
            m_renamingLog += line;
            logged = QString::asprintf("ERROR!! VideoDataPath is now nil!!! (<%p>, %f): \n=====BEGIN=====\n",
                                       static_cast<const void*>(this), QDateTime::currentMSecsSinceEpoch() / 1000.0) +
                     m_renamingLog + QStringLiteral("\n======END======");
        }
    }
    if (!logged.isEmpty())
        MVLogString(kMVLogLevelError, logged);
    return path;
}

QString XRCapturedMovie::systemAudioPath() const { return paths().systemAudio(); }
QString XRCapturedMovie::microphoneAudioPath() const { return paths().microphoneAudio(); }

bool XRCapturedMovie::videoDataExists() { return QFileInfo::exists(videoDataPath()); }
bool XRCapturedMovie::systemAudioExists() const { return QFileInfo::exists(systemAudioPath()); }
bool XRCapturedMovie::microphoneAudioExists() const { return QFileInfo::exists(microphoneAudioPath()); }
bool XRCapturedMovie::cameraExists() const { return QFileInfo::exists(cameraPath()); }
bool XRCapturedMovie::eventsExists() const { return QFileInfo::exists(eventsPath()); }

double XRCapturedMovie::trimmedDuration() const
{
    const auto opts = options();
    if (opts && opts->trimEndTime() != 0.0 && opts->trimEndTime() >= opts->trimStartTime())
        return opts->trimEndTime() - opts->trimStartTime();
    return duration();
}

double XRCapturedMovie::trimmedAndScaledDuration() const
{
    const auto opts = options();
    return trimmedDuration() * (opts && opts->timeOptions() ? opts->timeOptions()->timeScalar() : 1.0);
}

XRCapturedMovieInfo::Size XRCapturedMovie::croppedDimensions() const
{
    const auto opts = options();
    if (opts && opts->hasCustomCrop()) {
        const XRCropRect rect = opts->crop()->cropRect();
        return {rect.width, rect.height};
    }
    return originalSize();
}

QString XRCapturedMovie::description() const
{
    return QString::asprintf("<XRCapturedMovie: %p> ", static_cast<const void*>(this)) + name();
}

bool XRCapturedMovie::validateName(QString* name, platform::Error* error)
{
    if (!name || name->isEmpty()) {
        if (name)
            *name = this->name();
        return true;
    }
    const QString suggestion = QStringLiteral("Choose a different name.");
    if (name->contains(QLatin1Char('/')))
        return platform::fail(error, applicationError(kErrorInvalidName,
                                                      QStringLiteral("The movie name cannot contain the forward slash "
                                                                     "'/' character."),
                                                      {}, suggestion));
    // The name becomes a folder name as it stands, so one that the file-name cleaning would change (control
    // characters, too long, "." or "..") is refused rather than written; a different Unicode normal form alone
    // is not a change.
    const QString cleaned = foundation::validatedFileName(*name);
    if (cleaned.isEmpty() || cleaned != name->normalized(QString::NormalizationForm_D))
        return platform::fail(error, applicationError(kErrorInvalidName,
                                                      QStringLiteral("The movie cannot be renamed because the given "
                                                                     "new name is invalid."),
                                                      {}, suggestion));
    return true;
}

bool XRCapturedMovie::renameTo(const QString& newName, platform::Error* error)
{
    MVLogString(kMVLogLevelInfo, QStringLiteral("Renaming the movie %1 to \"%2\"").arg(movieFolderPath(), newName));
    appendToRenamingLog(QStringLiteral("Rename to \"%1\" requested at %2\n").arg(newName, timestamp()));
    if (newName.isEmpty()) {
        if (error)
            *error = platform::Error();
        return false;
    }
    QString name = newName;
    if (!validateName(&name, error))
        return false;

    const QString oldPath = movieFolderPath();
    const QString newPath = QFileInfo(oldPath).dir().filePath(name + QLatin1Char('.') + kPackageExtension);
    platform::Error moveError;
    if (!moveWithoutReplacing(oldPath, newPath, &moveError)) {
        MVLogString(kMVLogLevelError, QStringLiteral("Renaming the movie %1 to %2 failed. %3")
                                          .arg(oldPath, newPath, moveError.description()));
        appendToRenamingLog(QStringLiteral("Renaming %1 to %2 failed at %3\n").arg(oldPath, newPath, timestamp()));
        return platform::fail(error, moveError);
    }

    willChangeValueForKey(QStringLiteral("name"));
    {
        std::lock_guard lock(m_mutex);
        m_folderURL = QUrl::fromLocalFile(newPath);
    }
    const XRCapturedMoviePaths moved = paths();
    info()->nameDidChange(name, moved);
    options()->packageDidMove(moved);
    didChangeValueForKey(QStringLiteral("name"));
    MVLogString(kMVLogLevelInfo, QStringLiteral("Renamed the movie %1 to %2").arg(oldPath, newPath));
    appendToRenamingLog(QStringLiteral("Renamed %1 to %2 at %3: succeeded\n").arg(oldPath, newPath, timestamp()));
    return true;
}

platform::Image XRCapturedMovie::quickLookImage()
{
    std::lock_guard lock(m_quickLookMutex);
    if (m_quickLookImage.isNull())
        m_quickLookImage = makeQuickLookImage();
    return m_quickLookImage;
}

platform::Image XRCapturedMovie::makeQuickLookImage()
{
    const QString path = quickLookImagePath();
    if (QFileInfo::exists(path)) {
        const QImage stored(path);
        if (!stored.isNull())
            return platform::Image::withRepresentation(stored);
    }

    PreviewFrameHook previewFrame;
    {
        std::lock_guard lock(g_hookMutex);
        previewFrame = g_previewFrameHook;
    }
    const auto opts = options();
    const std::optional<QImage> frame =
        previewFrame ? previewFrame(*this, opts ? opts->trimStartTime() : 0.0) : std::nullopt;
    if (!frame)
        return placeholderImage();

    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpg");
        if (frame->isNull() || !writer.write(*frame))
            jpeg.clear();
    }
    // A preview that cannot be stored (a full disk) is made again next time; the old one stays meanwhile.
    if (!jpeg.isEmpty() && QDir().mkpath(QFileInfo(path).path()))
        platform::writeFileAtomically(path, jpeg, nullptr);
    return frame->isNull() ? platform::Image() : platform::Image::withRepresentation(*frame);
}

void XRCapturedMovie::resetQuickLookImage()
{
    const QString path = quickLookImagePath();
    MVLogString(kMVLogLevelDetail, QStringLiteral("Removing QuickLook Image Path: %1").arg(path));
    QFile::remove(path);
    {
        std::lock_guard lock(m_quickLookMutex);
        m_quickLookImage = makeQuickLookImage();
    }
    platform::NotificationCenter::defaultCenter().post(XRCapturedMovieQuickLookImageDidChangeNotificationName, this);
}

bool XRCapturedMovie::cameraContainsAudioTrack(bool* containsAudio, std::uint64_t* startingSampleNumber,
                                               platform::Error* error)
{
    bool audio = false;
    std::uint64_t start = 0;
    bool result = true;
    if (cameraExists()) {
        const std::optional<QVariantList> tracks =
            XRAtomicTrackStartFinder::findStartTimesInAssetURL(QUrl::fromLocalFile(cameraPath()), error);
        if (!tracks) {
            result = false;
        } else {
            for (const QVariant& track : *tracks) {
                const QVariantMap values = track.toMap();
                if (values.value(QStringLiteral("mediaType")).toString() == QStringLiteral("soun")) {
                    audio = true;
                    start = values.value(QStringLiteral("start")).toULongLong();
                    break;
                }
            }
        }
    }
    if (containsAudio)
        *containsAudio = audio;
    if (startingSampleNumber)
        *startingSampleNumber = start;
    return result;
}

bool XRCapturedMovie::cropRequiresMovement(const XRCapturedMovieCrop& crop) const
{
    return XRCropMovement::cropRequiresMovement(crop);
}

std::shared_ptr<XRCropMovement> XRCapturedMovie::movementForCrop(const XRCapturedMovieCrop& crop) const
{
    return XRCropMovement::storedMovement(movieFolderPath(), crop);
}

std::shared_ptr<XRCropMovement> XRCapturedMovie::calculateMovementForCrop(const XRCapturedMovieCrop& crop,
                                                                          platform::Error* error,
                                                                          const XRCropMovement::ProgressHandler& progress)
{
    const XRCapturedMovieInfo::Size size = originalSize();
    return XRCropMovement::calculateMovement(videoDataPath(), movieFolderPath(), {size.width, size.height}, crop,
                                             progress, error);
}

QString XRCapturedMovie::renamingLog() const
{
    std::lock_guard lock(m_mutex);
    return m_renamingLog;
}

void XRCapturedMovie::appendToRenamingLog(const QString& text)
{
    std::lock_guard lock(m_mutex);
    m_renamingLog += text;
}

void XRCapturedMovie::insertRenameLogMessageAboutUnexpectedDeletion()
{
    const QString rule(30, QLatin1Char('-'));
    appendToRenamingLog(rule + QLatin1Char('\n') +
                        QStringLiteral("The folder watcher detected the movie's video data path no longer exists.\n") +
                        rule + QLatin1Char('\n'));
}
