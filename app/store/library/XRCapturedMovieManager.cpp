#include "app/store/library/XRCapturedMovieManager.h"

#include "app/store/library/XRCapturedMovieSummaries.h"
#include "app/store/library/XRFolderWatcher.h"
#include "app/store/video/XRFrameIndex.h"
#include "app/store/video/XRFrameStreamer.h"
#include "foundation/FileTreeOperations.h"
#include "foundation/MVStringPaths.h"
#include "foundation/SupportPathAdditions.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kNSFileNoSuchFileError = 4;
constexpr qint64 kNSFileWriteUnknownError = 512;
constexpr qint64 kNSFileWriteNoPermissionError = 513;

std::mutex g_sharedMutex;
XRCapturedMovieManager* g_shared = nullptr;  // guarded by g_sharedMutex

QString normalizedPath(const QString& path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

bool isMainThread()
{
    return platform::DispatchQueue::main().isCurrent();
}

void postOnMainThread(const platform::Notification& notification)
{
    if (isMainThread())
        platform::NotificationCenter::defaultCenter().post(notification);
    else
        platform::DispatchQueue::main().async([notification] { platform::NotificationCenter::defaultCenter().post(notification); });
}

// The platform's "is deletable": its folder can be written.
bool isDeletableFileAtPath(const QString& path)
{
    const QString parent = QFileInfo(QDir::cleanPath(path)).absolutePath();
    return ::access(QFile::encodeName(parent).constData(), W_OK) == 0;
}

// A package that opens with "no video index file" has everything a rebuild needs: it belongs with the packages
// to repair, not out of sight.
bool isMissingOnlyItsIndex(const QString& path, const platform::Error& error)
{
    if (error.domain() != platform::kApplicationErrorDomain || error.code() != XRCapturedMovie::kErrorRecordingInvalid)
        return false;
    const QDir folder(path);
    return QFileInfo::exists(folder.filePath(XRCapturedMovie::kInfoFileName)) &&
           QFileInfo(folder.filePath(XRCapturedMovie::kVideoFileName)).isFile() &&
           !QFileInfo::exists(folder.filePath(XRCapturedMovie::kVideoIndexFileName)) &&
           !QFileInfo(folder.filePath(XRCapturedMovie::kVideoIndexFileName)).isSymLink();
}

// A package whose `Video` holds no whole frame record: cut inside its header, or nothing after it. A video file
// that cannot be read as one (another format, damage in the header) is not taken for empty.
bool holdsNoFrame(const QString& path)
{
    const QString videoPath = QDir(path).filePath(XRCapturedMovie::kVideoFileName);
    const QFileInfo video(videoPath);
    if (!video.isFile() || video.isSymLink())
        return false;
    if (video.size() < XRFrameStreamer::kHeaderSize) {
        // Only the start of one of our headers (or nothing): the magic, stored reversed, then version 3 or 4.
        QFile file(videoPath);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray start = file.read(8);
        if (!QByteArray("ORST").startsWith(start.left(4)))
            return false;
        return start.size() < 8 || start.mid(4) == QByteArray("\x03\0\0\0", 4) ||
               start.mid(4) == QByteArray("\x04\0\0\0", 4);
    }
    const std::unique_ptr<XRFrameStreamer> streamer =
        XRFrameStreamer::streamerWithFilePathForReading(videoPath, true, nullptr);
    return streamer && !streamer->holdsWholeRecord();
}

// The freedesktop trash of the user: $XDG_DATA_HOME/Trash with its "files" and "info" folders, made when missing.
// Qt 6.4 moves an item into "files" below the working directory, and reports success, when it cannot make this
// folder itself; so it must exist before the item is handed to Qt. False with the cause otherwise.
bool prepareHomeTrash(platform::Error* error)
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        return platform::fail(error, platform::Error::posix(ENOENT));
    if (!foundation::filetree::createDirectories(dataHome, error))
        return false;
    const QString trash = dataHome + QStringLiteral("/Trash");
    for (const QString& folder : {trash, trash + QStringLiteral("/files"), trash + QStringLiteral("/info")}) {
        const QByteArray bytes = QFile::encodeName(folder);
        if (::mkdir(bytes.constData(), 0700) != 0 && errno != EEXIST)
            return platform::fail(error, foundation::filetree::posixError(errno, bytes));
        if (!foundation::filetree::isDirectory(folder))
            return platform::fail(error, foundation::filetree::posixError(ENOTDIR, bytes));
    }
    return true;
}

// What an atomic replace of Info.plist or Options leaves when the process is killed between writing its new
// file and renaming it into place: ".Options.k3Xf9Q". Only files older than a minute go, so that a replace
// under way in this process (a save after a recording, while the folder watcher reloads) keeps its file.
void removeAtomicWriteLeftovers(const QString& packagePath)
{
    static const QRegularExpression leftover(QStringLiteral("^\\.(Info\\.plist|Options)\\.[A-Za-z0-9]{6}$"));
    const QDateTime settled = QDateTime::currentDateTimeUtc().addSecs(-60);
    const QFileInfoList entries = QDir(packagePath).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (!leftover.match(entry.fileName()).hasMatch() || entry.lastModified().toUTC() > settled)
            continue;
        if (QFile::remove(entry.filePath()))
            MVLogString(kMVLogLevelInfo, QStringLiteral("XRCapturedMovieManager removed %1, left by an interrupted "
                                                        "save")
                                             .arg(entry.filePath()));
    }
}

}  // namespace

QString XRCapturedMovieManager::defaultMoviesFolder()
{
    return appkit::pathInApplicationSupportDirectory(QStringLiteral("Movies"), appkit::NSUserDomainMask, false);
}

QString XRCapturedMovieManager::moviesFolder(const platform::UserDefaultsStore& defaults)
{
    return defaults.stringForKey(kMoviesFolderPathKey);
}

bool XRCapturedMovieManager::isCapturedMovieAtPath(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(QDir::cleanPath(path));
    return info.isDir() && info.suffix() == XRCapturedMovie::kPackageExtension;
}

QString XRCapturedMovieManager::identifierOfMovieAtPath(const QString& path)
{
    const QString infoPath = QDir(path).filePath(XRCapturedMovie::kInfoFileName);
    if (!QFileInfo::exists(infoPath))
        return {};
    const QVariant info = platform::readPropertyListFile(infoPath, nullptr, nullptr, XRCapturedMovie::kMaxInfoFileBytes);
    const QVariant identifier = info.toMap().value(XRCapturedMovieUUIDKey);
    if (identifier.typeId() != QMetaType::QString)
        return {};
    return identifier.toString();
}

XRCapturedMovieManager& XRCapturedMovieManager::sharedInstance()
{
    {
        std::lock_guard lock(g_sharedMutex);
        if (g_shared)
            return *g_shared;
    }
    // Lives until the process ends; the constructor makes it the shared one.
    auto* manager = new XRCapturedMovieManager();
    std::lock_guard lock(g_sharedMutex);
    return g_shared ? *g_shared : *manager;
}

XRCapturedMovieManager::XRCapturedMovieManager(platform::UserDefaultsStore& defaults)
    : XRCapturedMovieManager(defaults, Timing())
{
}

XRCapturedMovieManager::XRCapturedMovieManager(platform::UserDefaultsStore& defaults, Timing timing)
    : m_defaults(defaults), m_timing(timing), m_reloadQueue(QString()),
      m_lifetime(std::make_shared<XRCapturedMovieManager*>(this)),
      m_summaries(std::make_shared<XRCapturedMovieSummaries>(XRCapturedMovieSummaries::defaultFilePath())),
      m_summaryQueue(QStringLiteral("org.tessaro.Tessaro.library-summaries")),
      m_state(std::make_shared<XRCapturedMovieManagerState>(QStringList(), XRCapturedMovieManagerState::Movies(),
                                                            QStringList(),
                                                            XRCapturedMovieManagerState::MoviesByIdentifier()))
{
    {
        std::lock_guard lock(g_sharedMutex);
        if (!g_shared)
            g_shared = this;
    }
    std::weak_ptr<XRCapturedMovieManager*> weak = m_lifetime;
    m_moviesFolderObserver = m_defaults.addObserverForKey(kMoviesFolderPathKey, [weak](const QString&, const QVariant&) {
        // The watcher follows the new folder; the preferences reload the library themselves.
        platform::DispatchQueue::main().async([weak] {
            if (const auto alive = weak.lock()) {
                (*alive)->teardownFolderWatcher();
                (*alive)->setupFolderWatcher();
            }
        });
    });
    setupFolderWatcher();
    platform::DispatchQueue::global().async([this] {
        reloadCapturedMovies();
        std::lock_guard lock(m_firstReloadMutex);
        m_firstReloadFinished = true;
        m_firstReloadDone.notify_all();
    });
}

XRCapturedMovieManager::~XRCapturedMovieManager()
{
    {
        std::unique_lock lock(m_firstReloadMutex);
        m_firstReloadDone.wait(lock, [this] { return m_firstReloadFinished; });
    }
    m_defaults.removeObserver(m_moviesFolderObserver);
    m_lifetime.reset();
    teardownFolderWatcher();
    std::lock_guard lock(g_sharedMutex);
    if (g_shared == this)
        g_shared = nullptr;
}

void XRCapturedMovieManager::setHooks(Hooks hooks)
{
    std::lock_guard lock(m_hooksMutex);
    m_hooks = std::move(hooks);
}

XRCapturedMovieManager::Hooks XRCapturedMovieManager::hooks() const
{
    std::lock_guard lock(m_hooksMutex);
    return m_hooks;
}

void XRCapturedMovieManager::presentError(const platform::Error& error) const
{
    if (const Hooks h = hooks(); h.presentError)
        h.presentError(error);
    else
        MVLogString(kMVLogLevelError, QStringLiteral("XRCapturedMovieManager error: %1").arg(error.description()));
}

// ---- state and lookups

std::shared_ptr<const XRCapturedMovieManagerState> XRCapturedMovieManager::state() const
{
    std::lock_guard lock(m_lock);
    return m_state;
}

void XRCapturedMovieManager::setState(const XRCapturedMovieManagerState& state)
{
    installState(state);
    postDidChange();
}

void XRCapturedMovieManager::postDidChange()
{
    postOnMainThread(platform::Notification(XRCapturedMoviesDidChangeNotificationName));
}

void XRCapturedMovieManager::installState(const XRCapturedMovieManagerState& state)
{
    {
        std::lock_guard lock(m_lock);
        XRCapturedMovieManagerState::MoviesByIdentifier byIdentifier;
        if (state.capturedMoviesByIdentifier()) {
            byIdentifier = *state.capturedMoviesByIdentifier();
        } else {
            for (const auto& movie : state.capturedMovies())
                byIdentifier.insert(movie->identifier(), movie);
        }
        XRCapturedMovieManagerState::Movies sorted = state.capturedMovies();
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a->date() > b->date(); });
        m_state = std::make_shared<XRCapturedMovieManagerState>(state.moviePathsToTrack(), std::move(sorted),
                                                                state.pathsOfMoviesNeedingReindexing(),
                                                                std::move(byIdentifier));
    }
}

XRCapturedMovieManagerState::Movies XRCapturedMovieManager::capturedMovies() const
{
    return state()->capturedMovies();
}

QStringList XRCapturedMovieManager::pathsOfMoviesNeedingReindexing() const
{
    return state()->pathsOfMoviesNeedingReindexing();
}

std::shared_ptr<XRCapturedMovie> XRCapturedMovieManager::capturedMovieWithUUID(const QString& identifier) const
{
    for (const auto& movie : capturedMovies()) {
        if (movie->identifier() == identifier)
            return movie;
    }
    return nullptr;
}

std::shared_ptr<XRCapturedMovie> XRCapturedMovieManager::capturedMovieWithName(const QString& name) const
{
    for (const auto& movie : capturedMovies()) {
        if (foundation::isEqualToPath(movie->name(), name))
            return movie;
    }
    return nullptr;
}

std::shared_ptr<XRCapturedMovie> XRCapturedMovieManager::capturedMovieAtPath(const QString& path) const
{
    for (const auto& movie : capturedMovies()) {
        if (foundation::isEqualToPath(movie->movieFolderPath(), path))
            return movie;
    }
    return nullptr;
}

// ---- reloading

void XRCapturedMovieManager::reloadCapturedMovies()
{
    m_reloadQueue.sync([this] { reloadOnQueue(); });
}

void XRCapturedMovieManager::reloadOnQueue()
{
    const QString folder = moviesFolder();
    const std::shared_ptr<const XRCapturedMovieManagerState> old = state();

    // The folder's packages in name order, then the tracked ones; a tracked package may also sit in the movies
    // folder, and is listed once.
    QStringList candidates;
    QSet<QString> examined;
    auto consider = [&](const QString& path) {
        const QString folderPath = normalizedPath(path);
        if (!path.isEmpty() && !examined.contains(folderPath)) {
            examined.insert(folderPath);
            candidates.append(path);
        }
    };
    if (!folder.isEmpty()) {
        const QDir dir(folder);
        const QStringList entries = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        for (const QString& entry : entries)
            consider(dir.filePath(entry));
    }
    for (const QString& path : old->moviePathsToTrack())
        consider(path);

    // A known recording is reused only when it is the same package: same identifier and same folder. A copy of a
    // package (same identifier, other folder) is a recording of its own.
    QHash<QString, std::shared_ptr<XRCapturedMovie>> known;
    for (const auto& movie : old->capturedMovies())
        known.insert(normalizedPath(movie->movieFolderPath()) + QLatin1Char('\n') + movie->identifier(), movie);

    enum class Outcome { Skipped, Reused, Added, NeedsReindexing };
    struct Result {
        Outcome outcome = Outcome::Skipped;
        std::shared_ptr<XRCapturedMovie> movie;
        InfoSeen info;
    };
    std::vector<Result> results(std::size_t(candidates.size()));
    const std::shared_ptr<XRCapturedMovieSummaries> summaries = m_summaries;

    // Each package is examined on its own, several at once: a library of a thousand recordings would otherwise
    // keep the list waiting on one file after another.
    platform::DispatchQueue::apply(results.size(), [&](std::size_t index) {
        const QString& path = candidates.at(qsizetype(index));
        Result& result = results[index];
        if (!isCapturedMovieAtPath(path))
            return;
        const QString folderPath = normalizedPath(path);
        // Read at most once: its identifier decides whether the package is known, and a new one is opened with it.
        // A listed package whose Info.plist has not changed since is known by the identifier it held then.
        const QString infoPath = QDir(path).filePath(XRCapturedMovie::kInfoFileName);
        const XRCapturedMovieSummaries::FileStamp infoStamp = XRCapturedMovieSummaries::stampOfFile(infoPath);
        if (!infoStamp.exists)
            return;
        std::optional<QVariantMap> info;
        QString identifier;
        if (const auto seen = m_infoSeen.constFind(folderPath); seen != m_infoSeen.constEnd() && seen->stamp == infoStamp) {
            identifier = seen->identifier;
        } else {
            info = platform::readPropertyListFile(infoPath, nullptr, nullptr, XRCapturedMovie::kMaxInfoFileBytes).toMap();
            const QVariant identifierValue = info->value(XRCapturedMovieUUIDKey);
            if (identifierValue.typeId() != QMetaType::QString)
                return;
            identifier = identifierValue.toString();
        }
        if (identifier.isEmpty())
            return;
        result.info = {infoStamp, identifier};
        // A recording in progress is neither finished nor damaged: it is listed once it has stopped.
        if (XRFrameStreamer::isBeingWritten(QDir(path).filePath(XRCapturedMovie::kVideoFileName)))
            return;
        if (const auto found = known.constFind(folderPath + QLatin1Char('\n') + identifier);
            found != known.constEnd() && (*found)->videoDataExists()) {
            result.outcome = Outcome::Reused;
            result.movie = *found;
            return;
        }
        if (!info)
            info = platform::readPropertyListFile(infoPath, nullptr, nullptr, XRCapturedMovie::kMaxInfoFileBytes).toMap();
        removeAtomicWriteLeftovers(path);
        platform::Error error;
        const XRCapturedMovieSummaries::Stamps stamps = XRCapturedMovieSummaries::stampsOfPackage(path);
        const std::optional<XRCapturedMovieInfo::VideoFacts> facts = summaries->facts(folderPath, stamps);
        if (auto movie = XRCapturedMovie::initWithMovieFolderPath(path, &error, facts ? &*facts : nullptr, &*info)) {
            if (!facts)
                summaries->remember(folderPath, stamps, movie->info()->videoFacts());
            result.outcome = Outcome::Added;
            result.movie = movie;
        } else if (holdsNoFrame(path)) {
            // What a recording killed before its first frame leaves: nothing to show, repair or export.
            platform::Error removeError;
            if (foundation::filetree::removeTree(path, &removeError))
                MVLogString(kMVLogLevelWarning,
                            QStringLiteral("XRCapturedMovieManager removed the recording at %1: it holds no frame and "
                                           "its recording has ended")
                                .arg(path));
            else
                MVLogString(kMVLogLevelError,
                            QStringLiteral("XRCapturedMovieManager could not remove the recording without frames at "
                                           "%1: %2")
                                .arg(path, removeError.description()));
        } else if ((error.domain() == platform::kApplicationErrorDomain &&
                    error.code() == XRFrameIndex::kErrorInconsistent) ||
                   isMissingOnlyItsIndex(path, error)) {
            result.outcome = Outcome::NeedsReindexing;
        } else {
            MVLogString(kMVLogLevelInfo,
                        QStringLiteral("XRCapturedMovieManager reloadCapturedMovies did not load movie at path\n%1\n%2")
                            .arg(path, error.description()));
        }
    });

    XRCapturedMovieManagerState::Movies loaded;
    XRCapturedMovieManagerState::Movies added;
    QStringList needReindexing;
    QSet<const XRCapturedMovie*> reused;
    QSet<QString> listedPaths;
    QHash<QString, InfoSeen> infoSeen;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Result& result = results[i];
        const QString folderPath = normalizedPath(candidates.at(qsizetype(i)));
        switch (result.outcome) {
        case Outcome::Reused:
            reused.insert(result.movie.get());
            loaded.push_back(result.movie);
            listedPaths.insert(folderPath);
            infoSeen.insert(folderPath, result.info);
            break;
        case Outcome::Added:
            loaded.push_back(result.movie);
            added.push_back(result.movie);
            listedPaths.insert(folderPath);
            infoSeen.insert(folderPath, result.info);
            break;
        case Outcome::NeedsReindexing:
            needReindexing.append(candidates.at(qsizetype(i)));
            break;
        case Outcome::Skipped:
            break;
        }
    }
    // Every listed recording, not one per identifier: a copied package shares its original's "uuid", and both
    // must have their exports cancelled when they go.
    XRCapturedMovieManagerState::Movies removed;
    for (const auto& movie : old->capturedMovies())
        if (!reused.contains(movie.get()))
            removed.push_back(movie);
    m_infoSeen = std::move(infoSeen);
    saveSummaries(listedPaths);

    MVLog(kMVLogLevelInfo, "reloadCapturedMovies: %d removed, %d added, %d need fixed", int(removed.size()),
          int(added.size()), int(needReindexing.size()));
    if (removed.empty() && added.empty() && needReindexing == old->pathsOfMoviesNeedingReindexing())
        return;

    if (!removed.empty()) {
        std::weak_ptr<XRCapturedMovieManager*> weak = m_lifetime;
        platform::DispatchQueue::main().async([weak, removed] {
            const auto alive = weak.lock();
            if (!alive)
                return;
            const Hooks h = (*alive)->hooks();
            if (!h.cancelAllExportsForMovie)
                return;
            for (const auto& movie : removed)
                h.cancelAllExportsForMovie(movie);
        });
    }
    setState(XRCapturedMovieManagerState(old->moviePathsToTrack(), std::move(loaded), std::move(needReindexing)));
}

void XRCapturedMovieManager::saveSummaries(const QSet<QString>& listedPaths)
{
    m_summaries->keepOnly(listedPaths);
    const QByteArray contents = m_summaries->takeChangedContents();
    if (contents.isEmpty())
        return;
    // Written off the reload, which callers on the main thread wait for; a later save replaces an earlier one.
    const std::shared_ptr<XRCapturedMovieSummaries> summaries = m_summaries;
    m_summaryQueue.async([summaries, contents] {
        platform::Error error;
        if (!XRCapturedMovieSummaries::writeFile(summaries->filePath(), contents, &error))
            MVLogString(kMVLogLevelWarning, QStringLiteral("The library's summaries could not be saved to %1: %2")
                                                .arg(summaries->filePath(), error.description()));
    });
}

// ---- rename, delete, import, track

bool XRCapturedMovieManager::renameCapturedMovie(const std::shared_ptr<XRCapturedMovie>& movie, const QString& name,
                                                 platform::Error* error)
{
    bool followed = false;
    {
        std::lock_guard lock(m_lock);
        const QString oldPath = movie->movieFolderPath();
        setFolderWatcherEnabled(false);
        const bool renamed = movie->renameTo(name, error);
        setFolderWatcherEnabled(true);
        if (!renamed)
            return false;
        // A package opened from elsewhere is found again by its path at every reload: follow it to its new name,
        // or the next reload would drop it from the library.
        QStringList tracked = m_state->moviePathsToTrack();
        for (QString& path : tracked) {
            if (foundation::isEqualToPath(path, oldPath)) {
                path = movie->movieFolderPath();
                followed = true;
            }
        }
        if (followed)
            installState(XRCapturedMovieManagerState(tracked, m_state->capturedMovies(),
                                                     m_state->pathsOfMoviesNeedingReindexing(),
                                                     m_state->capturedMoviesByIdentifier()));
    }
    // Observers may reload, which must never happen under the library lock.
    if (followed)
        postDidChange();
    return true;
}

bool XRCapturedMovieManager::deleteCapturedMovieAtPath(const QString& path, platform::Error* error)
{
    std::shared_ptr<XRCapturedMovie> listed;
    for (const auto& movie : capturedMovies()) {
        if (movie->movieFolderPath() == path) {
            listed = movie;
            break;
        }
    }
    if (listed)
        platform::NotificationCenter::defaultCenter().post(
            platform::Notification(XRCapturedMovieWillBeDeletedNotificationName, listed));

    setFolderWatcherEnabled(false);
    if (!isDeletableFileAtPath(path))
        MVLogString(kMVLogLevelWarning, QStringLiteral("deleteCapturedMovieAtPath:%1 file is not deletable").arg(path));

    platform::Error trashError;
    bool trashed = false;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT) {
        trashError = platform::Error(platform::NSCocoaErrorDomain, kNSFileNoSuchFileError);
    } else {
        platform::Error cause;
        errno = 0;
        trashed = prepareHomeTrash(&cause) && QFile::moveToTrash(path);
        if (!trashed) {
            if (cause.isNull() && errno != 0)
                cause = platform::Error::posix(errno);
            const bool permission = !isDeletableFileAtPath(path) || cause.code() == EACCES || cause.code() == EPERM;
            QVariantMap info{
                {platform::NSLocalizedDescriptionKey,
                 QStringLiteral("\u201C%1\u201D couldn\u2019t be moved to the trash.").arg(QFileInfo(path).fileName())},
                {platform::NSFilePathErrorKey, path},
            };
            if (!cause.isNull()) {
                info.insert(platform::NSLocalizedFailureReasonErrorKey, cause.localizedFailureReason());
                info.insert(platform::NSUnderlyingErrorKey, QVariant::fromValue(cause));
            }
            trashError = platform::Error(platform::NSCocoaErrorDomain,
                                         permission ? kNSFileWriteNoPermissionError : kNSFileWriteUnknownError, info);
        }
    }

    if (trashed || (trashError.domain() == platform::NSCocoaErrorDomain && trashError.code() == kNSFileNoSuchFileError)) {
        setFolderWatcherEnabled(true);
        reloadCapturedMovies();
        return true;
    }

    if (error && !trashError.isNull()) {
        MVLogString(kMVLogLevelError,
                    QStringLiteral("deleteCapturedMovieAtPath:%1 error:%2").arg(path, trashError.description()));
        QString reason = trashError.localizedDescription();
        if (const QString failure = trashError.localizedFailureReason(); !failure.isEmpty())
            reason += QLatin1Char(' ') + failure;
        if (const QString suggestion = trashError.localizedRecoverySuggestion(); !suggestion.isEmpty())
            reason += QLatin1Char(' ') + suggestion;
        *error = platform::Error(
            trashError.domain(), trashError.code(),
            {{platform::NSLocalizedDescriptionKey,
              QStringLiteral("Tessaro could not move the recording to the trash due to an error.")},
             {platform::NSLocalizedFailureReasonErrorKey, reason}});
    }
    setFolderWatcherEnabled(true);
    return false;
}

bool XRCapturedMovieManager::importCapturedMoviesAtPaths(const QStringList& paths, platform::Error* error)
{
    const QString folder = moviesFolder();
    bool allMoved = true;
    for (const QString& path : paths) {
        const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
        platform::Error moveError;
        if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) {
            moveError = platform::Error::posix(EINVAL);
            moveError.setUserInfoValue(platform::NSFilePathErrorKey, path);
        } else if (foundation::filetree::moveItem(path, QDir(folder).filePath(name), true, {}, &moveError)) {
            continue;
        }
        allMoved = false;
        if (error)
            *error = moveError;
    }
    setFolderWatcherEnabled(true);
    reloadCapturedMovies();
    return allMoved;
}

std::shared_ptr<XRCapturedMovie> XRCapturedMovieManager::trackCapturedMovieAtPath(const QString& path)
{
    std::shared_ptr<XRCapturedMovie> movie;
    {
        std::lock_guard lock(m_lock);
        if (auto listed = capturedMovieAtPath(path))
            return listed;
        movie = XRCapturedMovie::initWithMovieFolderPath(path, nullptr);
        if (!movie)
            return nullptr;
        QStringList tracked = m_state->moviePathsToTrack();
        tracked.prepend(path);
        XRCapturedMovieManagerState::Movies movies = m_state->capturedMovies();
        movies.push_back(movie);
        installState(XRCapturedMovieManagerState(tracked, std::move(movies), m_state->pathsOfMoviesNeedingReindexing()));
    }
    postDidChange();
    return movie;
}

// ---- the folder watcher

void XRCapturedMovieManager::setupFolderWatcher()
{
    const QString folder = moviesFolder();
    if (folder.isEmpty())
        return;
    auto watcher = std::make_unique<XRFolderWatcher>(folder, m_timing.folderWatcherLatency,
                                                     [this] { folderWatcherDetectedChange(); });
    watcher->start();
    std::lock_guard lock(m_watcherMutex);
    m_watcher = std::move(watcher);
}

void XRCapturedMovieManager::teardownFolderWatcher()
{
    std::unique_ptr<XRFolderWatcher> watcher;
    {
        std::lock_guard lock(m_watcherMutex);
        watcher = std::move(m_watcher);
    }
}

void XRCapturedMovieManager::setFolderWatcherEnabled(bool enabled)
{
    std::lock_guard lock(m_watcherMutex);
    if (!m_watcher)
        return;
    if (enabled)
        m_watcher->start();
    else
        m_watcher->stop();
}

void XRCapturedMovieManager::folderWatcherDetectedChange()
{
    XRCapturedMovieManagerState::Movies vanished;
    for (const auto& movie : capturedMovies()) {
        if (!movie->videoDataExists()) {
            movie->insertRenameLogMessageAboutUnexpectedDeletion();
            vanished.push_back(movie);
        }
    }
    if (vanished.empty())
        return;
    const QString message =
        QStringLiteral("The recording \"%1\" was deleted or moved from outside of Tessaro.").arg(vanished.front()->name());
    const QString informative = QStringLiteral(
        "Recordings should be removed inside Tessaro, unless it is not running, otherwise unexpected behavior could "
        "occur.");
    if (const Hooks h = hooks(); h.runAlert)
        h.runAlert(message, informative);
    else
        MVLogString(kMVLogLevelWarning, message);
    reloadCapturedMovies();
}

// ---- repair

void XRCapturedMovieManager::askToRepairMovieAtPath(const QString& path)
{
    const Hooks h = hooks();
    if (!h.beginSheet)
        return;
    std::weak_ptr<XRCapturedMovieManager*> weak = m_lifetime;
    h.beginSheet(
        QStringLiteral("This recording has some internal inconsistencies which need to be repaired before it can be "
                       "used."),
        QStringLiteral("This process is usually quick, but may take a minute or two on very large recordings.\n\n"
                       "Since no movie should become damaged in this way, please feel free to contact Morvane support "
                       "to notify us of the problem, and describe what might have occured during the recording to "
                       "cause this, such as a crash or error message."),
        {QStringLiteral("Repair"), QStringLiteral("Not Now"), QStringLiteral("Delete Recording"),
         QStringLiteral("Email Support")},
        [weak, path](int response) {
            const auto alive = weak.lock();
            if (!alive)
                return;
            XRCapturedMovieManager& self = **alive;
            switch (response) {
            case 0:
                self.repairMovieAtPath(path);
                break;
            case 2: {
                platform::Error error;
                if (!self.deleteCapturedMovieAtPath(path, &error) && !error.isNull())
                    self.presentError(error);
                break;
            }
            case 3:
                self.sendEmailAboutRepair(false);
                break;
            default:
                break;
            }
        });
}

void XRCapturedMovieManager::repairMovieAtPath(const QString& path)
{
    const QString videoPath = QDir(path).filePath(XRCapturedMovie::kVideoFileName);
    // A missing index is rebuilt like a damaged one: the streamer opened for reindexing takes it as empty.
    platform::Error openError;
    std::shared_ptr<XRFrameStreamer> streamer = XRFrameStreamer::streamerWithFilePathForReading(videoPath, true, &openError);
    if (!streamer) {
        if (!openError.isNull()) {
            openError.setUserInfoValue(kEmailErrorKey, true);
            presentError(openError);
        }
        if (const Hooks h = hooks(); h.beep)
            h.beep();
        return;
    }

    auto panel = XRCapturedMovieRepairProgressPanel::progressPanel();
    panel->setMessageText(QStringLiteral("Repairing\u2026"));
    panel->setInformativeText(QString());
    // Nothing may dismiss the sheet while the index is rebuilt.
    XRCapturedMovieRepairProgressPanel::Button& button = panel->addButtonWithTitle(QStringLiteral("OK"));
    button.enabled = false;
    button.hidden = true;

    std::weak_ptr<XRCapturedMovieManager*> weak = m_lifetime;
    const std::int64_t delayNs = std::chrono::duration_cast<std::chrono::nanoseconds>(m_timing.repairDelay).count();
    platform::DispatchQueue::global().after(delayNs, [weak, streamer, panel, path]() mutable {
        platform::Error reindexError;
        const bool succeeded = streamer->reindex(&reindexError);
        streamer.reset();
        platform::DispatchQueue::main().async([weak, panel, path, succeeded, reindexError] {
            panel->close();
            if (const auto alive = weak.lock())
                (*alive)->finishRepair(path, succeeded, reindexError);
        });
    });
    if (const Hooks h = hooks(); h.beginProgressSheet)
        h.beginProgressSheet(panel);
}

void XRCapturedMovieManager::finishRepair(const QString& path, bool succeeded, const platform::Error& error)
{
    if (!succeeded) {
        presentError(error);
        return;
    }
    std::weak_ptr<XRCapturedMovieManager*> weak = m_lifetime;
    auto dismissed = [weak, path](int) {
        const auto alive = weak.lock();
        if (!alive)
            return;
        XRCapturedMovieManager& self = **alive;
        self.reloadCapturedMovies();
        if (auto movie = self.capturedMovieAtPath(path))
            platform::NotificationCenter::defaultCenter().post(
                XRDidFinishRecordingMovieNotification, nullptr,
                {{XRDidFinishRecordingMovieKey, QVariant::fromValue(movie)}});
    };
    const Hooks h = hooks();
    if (const auto& sheet = h.beginNoticeSheet ? h.beginNoticeSheet : h.beginSheet)
        sheet(QStringLiteral("Repairing the recording succeeded!"), QStringLiteral("The repair process has finished."),
              {QStringLiteral("OK")}, dismissed);
    else
        dismissed(0);
}

QString XRCapturedMovieManager::repairEmailBody()
{
    const QString fillIn = QStringLiteral("\t\u2022\u2022\u2022\u2022\u2022\u2022\u2022 FILL IN ANSWER "
                                          "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\n\n");
    return QStringLiteral("Hello Morvane!\n\n") +
           QStringLiteral("A movie I recorded was apparently damaged and needed to be repaired. ") +
           QStringLiteral("\n\n\n\u2022\u2022\u2022\u2022\u2022\u2022\u2022 PICK ONE "
                          "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\n") +
           QStringLiteral(" -\u00A0I have already tried to repair it, and it succeded. (Yay!)\n") +
           QStringLiteral(" -\u00A0I have not yet tried to repair it, but I will.\n") +
           QStringLiteral(" -\u00A0I have not yet tried to repair it because I would like to hear from you first.\n") +
           QStringLiteral("\n\n\n") +
           QStringLiteral(" -\u00A0Did this recording end just before being shown as damaged, or was it previously "
                          "fine?\n") +
           fillIn + QStringLiteral(" -\u00A0Was there an error message during the recording? If so, what did it say?\n") +
           fillIn + QStringLiteral(" -\u00A0Did Tessaro crash during the recording?\n") + fillIn +
           QStringLiteral("\n\n\n") + QStringLiteral("Thanks for looking into this!\n");
}

void XRCapturedMovieManager::sendEmailAboutRepair(bool alreadyRepaired)
{
    // The body lets the user pick what happened, so it reads the same either way.
    (void)alreadyRepaired;
    if (const Hooks h = hooks(); h.startSendingErrorByEmail)
        h.startSendingErrorByEmail(repairEmailBody());
}
