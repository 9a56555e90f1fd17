#pragma once

// The library of recordings: every recording package in the movies folder (the "moviesFolderPath" user
// default) plus the packages the user opened from elsewhere, newest first; the packages whose frame index must
// be rebuilt, and their repair; renames, deletions to the trash and imports that its folder watcher does not
// take for outside changes.
//
// Threads: the lists, lookups, rename, delete, track and state operations take the library lock (recursive) and
// may be called from any thread. Reloads run one at a time on the library's private serial queue: the first,
// at creation, from a global queue; every later one on the thread that asks for it, which waits. The change
// notifications, the cancelling of exports, the watcher and its checks, and the repair's sheets belong to the
// main thread; create and destroy the library there, after the QCoreApplication exists.
//
// The interface is reached through hooks (Hooks): until one is installed an alert counts as dismissed at once,
// a question as not answered, and an error is only logged.

#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieManagerState.h"
#include "app/store/library/XRCapturedMovieRepairProgressPanel.h"
#include "app/store/library/XRCapturedMovieSummaries.h"
#include "platform/DispatchQueue.h"
#include "platform/Error.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"

#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class XRFolderWatcher;

Q_DECLARE_METATYPE(std::shared_ptr<XRCapturedMovie>)

inline const QString XRCapturedMoviesDidChangeNotificationName = QStringLiteral("XRCapturedMoviesDidChangeNotificationName");
inline const QString XRCapturedMovieWillBeDeletedNotificationName = QStringLiteral("XRCapturedMovieWillBeDeletedNotification");
// Posted with no object and the user info {"movie": the recording as std::shared_ptr<XRCapturedMovie>} after a
// recording with video has finished, and after a recording has been repaired.
inline const QString XRDidFinishRecordingMovieNotification = QStringLiteral("XRDidFinishRecordingMovie");
inline const QString XRDidFinishRecordingMovieKey = QStringLiteral("movie");

class XRCapturedMovieManager
{
public:
    static inline const QString kMoviesFolderPathKey = QStringLiteral("moviesFolderPath");
    // Set in an error's user info, it makes the error alert offer the support e-mail.
    static inline const QString kEmailErrorKey = QStringLiteral("email");
    static constexpr std::chrono::milliseconds kFolderWatcherLatency{2000};
    static constexpr std::chrono::milliseconds kRepairDelay{1000};

    // What the library asks of the interface. Each runs on the main thread.
    struct Hooks {
        // The export manager: cancels every export of a recording that left the library.
        std::function<void(const std::shared_ptr<XRCapturedMovie>& movie)> cancelAllExportsForMovie;
        // An application-modal alert with one button; returns once it has been dismissed.
        std::function<void(const QString& messageText, const QString& informativeText)> runAlert;
        // A sheet on the main window; `answer` gets the index of the chosen button after the sheet is ordered out.
        std::function<void(const QString& messageText, const QString& informativeText, const QStringList& buttons,
                           std::function<void(int response)> answer)>
            beginSheet;
        // The same for a sheet that reports a success, which shows no warning; without it such a sheet goes to
        // beginSheet.
        std::function<void(const QString& messageText, const QString& informativeText, const QStringList& buttons,
                           std::function<void(int response)> answer)>
            beginNoticeSheet;
        // Shows the repair progress panel as a sheet on the main window; the panel ends it through its close
        // handler.
        std::function<void(const std::shared_ptr<XRCapturedMovieRepairProgressPanel>& panel)> beginProgressSheet;
        // The application's error presentation.
        std::function<void(const platform::Error& error)> presentError;
        std::function<void()> beep;
        // The application's e-mail support: asks whether to use the mail application or copy the text.
        std::function<void(const QString& messageBody)> startSendingErrorByEmail;
    };

    // Delays a test may shorten.
    struct Timing {
        std::chrono::milliseconds folderWatcherLatency = kFolderWatcherLatency;
        std::chrono::milliseconds repairDelay = kRepairDelay;
    };

    // "Movies" inside the application's support folder for the current user; not created here.
    static QString defaultMoviesFolder();
    // The "moviesFolderPath" user default as it stands, not standardized.
    static QString moviesFolder(const platform::UserDefaultsStore& defaults);
    // A directory (links followed) whose extension is exactly "plmovie".
    static bool isCapturedMovieAtPath(const QString& path);
    // The "uuid" of the package's `Info.plist`; a null string when the file or the key is missing.
    static QString identifierOfMovieAtPath(const QString& path);

    // The first library created; made on first use (on the main thread) when there is none.
    static XRCapturedMovieManager& sharedInstance();

    // Becomes the shared library when there is none, follows the "moviesFolderPath" default of `defaults`, sets up
    // the folder watcher and schedules the first reload on a global queue.
    explicit XRCapturedMovieManager(platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::standard());
    XRCapturedMovieManager(platform::UserDefaultsStore& defaults, Timing timing);
    // Waits for the first reload; stops following the default and tears the watcher down.
    ~XRCapturedMovieManager();
    XRCapturedMovieManager(const XRCapturedMovieManager&) = delete;
    XRCapturedMovieManager& operator=(const XRCapturedMovieManager&) = delete;

    void setHooks(Hooks hooks);

    QString moviesFolder() const { return moviesFolder(m_defaults); }

    XRCapturedMovieManagerState::Movies capturedMovies() const;
    QStringList pathsOfMoviesNeedingReindexing() const;
    // Lookups go through the recordings newest first.
    std::shared_ptr<XRCapturedMovie> capturedMovieWithUUID(const QString& identifier) const;
    std::shared_ptr<XRCapturedMovie> capturedMovieWithName(const QString& name) const;
    std::shared_ptr<XRCapturedMovie> capturedMovieAtPath(const QString& path) const;

    // Renames the package with the watcher stopped; the same recording object gets its new folder and name.
    bool renameCapturedMovie(const std::shared_ptr<XRCapturedMovie>& movie, const QString& name, platform::Error* error);
    // Moves the package to the user's trash and reloads; a package already gone counts as deleted.
    bool deleteCapturedMovieAtPath(const QString& path, platform::Error* error);
    // Moves each package into the movies folder under its own name (never over an existing one) and reloads;
    // false with the last failing move's error when any move failed.
    bool importCapturedMoviesAtPaths(const QStringList& paths, platform::Error* error);
    // The listed recording at `path`, or the package opened there and kept in the library across reloads.
    std::shared_ptr<XRCapturedMovie> trackCapturedMovieAtPath(const QString& path);
    void reloadCapturedMovies();

    std::shared_ptr<const XRCapturedMovieManagerState> state() const;
    void setState(const XRCapturedMovieManagerState& state);

    void setFolderWatcherEnabled(bool enabled);
    // The watcher's callback: recordings whose `Video` vanished are named in an alert, then the library reloads.
    void folderWatcherDetectedChange();

    // Repair of a package needing reindexing: the offer, the repair itself, the support e-mail.
    void askToRepairMovieAtPath(const QString& path);
    void repairMovieAtPath(const QString& path);
    void sendEmailAboutRepair(bool alreadyRepaired);
    static QString repairEmailBody();

private:
    void reloadOnQueue();
    // Keeps what the reload learnt of the listed packages' videos for the next start.
    void saveSummaries(const QSet<QString>& listedPaths);
    // setState in two halves, so that an operation holding the library lock announces only after releasing it.
    void installState(const XRCapturedMovieManagerState& state);
    void postDidChange();
    void setupFolderWatcher();
    void teardownFolderWatcher();
    Hooks hooks() const;
    void presentError(const platform::Error& error) const;
    void finishRepair(const QString& path, bool succeeded, const platform::Error& error);

    platform::UserDefaultsStore& m_defaults;
    const Timing m_timing;
    platform::DispatchQueue m_reloadQueue;
    platform::ObserverToken m_moviesFolderObserver;
    // Blocks sent to the main queue hold it weakly, so they do nothing once the library is gone.
    std::shared_ptr<XRCapturedMovieManager*> m_lifetime;
    const std::shared_ptr<XRCapturedMovieSummaries> m_summaries;
    platform::DispatchQueue m_summaryQueue;
    // Used by reloads only (one at a time): the identifier each listed package's Info.plist held when it last had
    // that stamp, so that a reload of a large library does not read every unchanged Info.plist again.
    struct InfoSeen {
        XRCapturedMovieSummaries::FileStamp stamp;
        QString identifier;
    };
    QHash<QString, InfoSeen> m_infoSeen;

    mutable std::recursive_mutex m_lock;
    std::shared_ptr<const XRCapturedMovieManagerState> m_state;  // guarded by m_lock

    mutable std::mutex m_hooksMutex;
    Hooks m_hooks;  // guarded by m_hooksMutex

    std::mutex m_watcherMutex;
    std::unique_ptr<XRFolderWatcher> m_watcher;  // guarded by m_watcherMutex; made and destroyed on the main thread

    std::mutex m_firstReloadMutex;
    std::condition_variable m_firstReloadDone;
    bool m_firstReloadFinished = false;  // guarded by m_firstReloadMutex
};
