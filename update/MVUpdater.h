#pragma once

// The centre of the update framework: one shared object per process that keeps the update settings in the user
// defaults, schedules automatic checks, runs one update check at a time and hands its result to the caller's
// handler or to its delegate. It decides nothing about what to show: picking the recommended update
// (MVUpdateTrack), downloading it (MVUpdate) and presenting it (update/ui) are the host application's.
//
// What the application's update glue uses:
//   MVUpdater::sharedUpdater()                  the one updater (MVUpdater::setSharedUpdater replaces it; a test
//                                               installs MVUpdater::createNull(), which never touches the network)
//   setDelegate(), MVUpdaterDelegate             parameters before each check ("weeklyStats"), results of automatic
//                                               checks (on the main thread)
//   checkForUpdate(handler)                      one check; a call during a running check gets that check's result,
//                                               its handler called once
//   setAutomaticallyChecksForUpdates(), setUpdateCheckInterval(), setSendsSystemProfile(),
//   automaticallyDownloadsUpdates(), feedURL()/setFeedURL()   settings in the user defaults (the updater registers
//                                               none; the application registers its defaults and stores over no
//                                               choice of the user's)
//   MVUpdatePrefLastUpdateCheckDateKey           the last check's date in the user defaults
//   MVUpdateFeed::releaseTracks() / updates()    the answer (update/MVUpdateFeed.h)
//   MVUpdateTrack::recommendedUpdate(), recommendedPosts(), updatePostsCheckInfoToHandlePosts()
//   MVUpdate: isDownloaded(), isDownloading(), canBeDownloaded(), downloadWithProgress(), installWithErrorHandler();
//             MVUpdate::setHooks() with mayInstall (refuse while recording or exporting) and terminateApplication
//             (the normal termination)
//   MVUpdateHost::host(): isRunningOnReadOnlyVolume(), isRunningTranslocated() (always false here)
//   MVUpdateAppMover::moveToApplicationsFolderIfNecessary() / moveToApplicationsFolderWithoutAsking()
//   update/ui: MVUpdatePanel::panel() (a new panel each call), MVUpdateInterface::install() for the alerts
//
// Threads: create it, set it up and call checkForUpdate() on the main thread (a QCoreApplication must exist). A
// check's preparation runs on the global queue and asks the delegate for its parameters synchronously on the main
// queue, so never wait for a check on the main thread. The handler passed to checkForUpdate() runs on the thread
// on which the feed's request completed (not the main thread); the delegate hears on the main queue.

#include "platform/Error.h"
#include "update/MVUpdatePrefKeys.h"
#include "update/MVUpdateSystemProfile.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class MVUpdate;
class MVUpdateFeed;
class MVUpdateItem;
class MVUpdater;
class QTimer;


// Error domains of the framework.
inline const QString MVUpdaterErrorDomain = QStringLiteral("MVUpdater");
inline const QString MVUpdateErrorDomain = QStringLiteral("MVUpdate");

// Both calls have empty defaults; implementsFeedParameters() says whether the first one is meant.
class MVUpdaterDelegate
{
public:
    virtual ~MVUpdaterDelegate() = default;
    virtual bool implementsFeedParameters() const { return false; }
    // Extra feed parameters ("weeklyStats" for the application), asked synchronously on the main thread at the
    // start of every check.
    virtual QVariantMap feedParametersForUpdater(MVUpdater& updater)
    {
        (void)updater;
        return {};
    }
    // On the main thread, after a check started without a handler (every automatic check).
    virtual void updaterDidCheckForUpdate(MVUpdater& updater, const std::shared_ptr<MVUpdateFeed>& feed,
                                          const platform::Error& error)
    {
        (void)updater;
        (void)feed;
        (void)error;
    }
};

class MVUpdater
{
public:
    // -1, 0 or 1: the first version is older, the same, newer.
    using VersionComparator = std::function<int(const QString& a, const QString& b)>;
    // The feed is always present; the error is null after a successful check.
    using CheckHandler = std::function<void(const std::shared_ptr<MVUpdateFeed>& feed, const platform::Error& error)>;

    // What a check reaches outside the process. Every member left empty takes the real one.
    struct Services {
        // Fetches the feed and calls the handler once, on any thread.
        std::function<void(const QUrl& url, const QVariantMap& parameters,
                           const std::optional<MVUpdateSystemProfile>& profile, CheckHandler handler)>
            fetchFeed;
        std::function<MVUpdateSystemProfile()> makeProfile;
        // The current date for the stored dates and the 7-day profile rule.
        std::function<QDateTime()> now;
        // Whether scheduling makes real timers (the null updater makes none).
        bool schedulesChecks = true;
    };

    // The one instance, created on first use (on the main thread). Creating it schedules the automatic checks.
    static MVUpdater& sharedUpdater();
    // Replaces the shared instance (tests, or a program that must never check). Main thread only, with no check
    // running.
    static void setSharedUpdater(std::unique_ptr<MVUpdater> updater);
    // An updater that never touches the network and never schedules: each check completes at once, on the main
    // queue, with an empty feed and no error.
    static std::unique_ptr<MVUpdater> createNull();

    MVUpdater();
    explicit MVUpdater(Services services);
    ~MVUpdater();
    MVUpdater(const MVUpdater&) = delete;
    MVUpdater& operator=(const MVUpdater&) = delete;

    // Not owned; must outlive the updater or be cleared first.
    void setDelegate(MVUpdaterDelegate* delegate) { mDelegate.store(delegate); }
    MVUpdaterDelegate* delegate() const { return mDelegate.load(); }

    // Seconds; 0 or less means no automatic checks. The setter reschedules.
    double updateCheckInterval() const;
    void setUpdateCheckInterval(double seconds);
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool checks);
    bool automaticallyDownloadsUpdates() const;
    void setAutomaticallyDownloadsUpdates(bool downloads);
    bool sendsSystemProfile() const;
    void setSendsSystemProfile(bool sends);
    // Invalid when none is stored. An invalid URL removes the key.
    QUrl feedURL() const;
    void setFeedURL(const QUrl& url);

    VersionComparator versionComparator();
    void setVersionComparator(VersionComparator comparator);

    // Invalid when no check has completed.
    QDateTime lastUpdateCheckDate() const;
    bool isChecking() const { return mIsChecking.load(); }
    bool isUpdating() const { return false; }

    // Starts a check. During a running check the handler is kept and called once with that check's result (it
    // would otherwise never hear). `handler` may be empty: the delegate then hears on the main queue.
    void checkForUpdate(CheckHandler handler = {});
    void autocheckForUpdate() { checkForUpdate(); }

    // The interval of the scheduled repeating check, or nothing when none is scheduled. Main thread.
    std::optional<double> scheduledCheckInterval() const;

    // The private folder for downloads and unpacked updates: $XDG_CACHE_HOME/<bundle id>.MVUpdater. Nothing
    // creates it here; preparePrivateFolder() does, for its users.
    QString updateCacheDirectoryFilePath() const;
    // Creates the folder 0700 (and its parents), and answers false unless it is a real folder (not a link) owned
    // by this user with no rights for others: another user must never own what we download and later run.
    static bool preparePrivateFolder(const QString& path, platform::Error* error);

    int moveToApplicationsFolderIfNecessary();

    // Version comparison and relevance.
    static int compareVersion(const QString& a, const QString& b);
    static bool isVersionNewerThanVersion(const QString& a, const QString& b);
    static bool isItemRelevant(const MVUpdateItem& item, const QString& appBuild, const QString& osVersion);
    // Answers whether the user skipped the update; removes an expired record.
    static bool isUpdateIgnored(const MVUpdate& update);
    template <typename Item>
    static std::vector<std::shared_ptr<Item>> relevantItems(const std::vector<std::shared_ptr<Item>>& items,
                                                            const QString& appBuild, const QString& osVersion);

    // The clock of the shared updater (injected in tests).
    QDateTime now() const;

private:
    void scheduleCheckForUpdate();
    void unscheduleCheckForUpdate();
    void finishCheck(const std::shared_ptr<MVUpdateFeed>& feed, const platform::Error& error, bool builtProfile,
                     bool hadHandler);

    Services mServices;
    std::atomic<MVUpdaterDelegate*> mDelegate{nullptr};
    std::mutex mMutex;
    // Guarded by mMutex.
    VersionComparator mVersionComparator;
    // Guarded by mMutex: the handlers waiting for the running check.
    std::vector<CheckHandler> mCheckHandlers;
    std::atomic<bool> mIsChecking{false};
    // Main thread only.
    std::unique_ptr<QTimer> mCheckForUpdateTimer;
    // Lets work queued on the main queue notice that the updater has gone.
    std::shared_ptr<MVUpdater*> mAlive;
};

// Splitting and classes of the tolerant version rule: 0 number, 1 text, 2 separator.
int MVUpdateTypeOfVersionCharacter(const QString& text);
QStringList MVUpdateSplitVersionString(const QString& version);


template <typename Item>
std::vector<std::shared_ptr<Item>> MVUpdater::relevantItems(const std::vector<std::shared_ptr<Item>>& items,
                                                            const QString& appBuild, const QString& osVersion)
{
    std::vector<std::shared_ptr<Item>> relevant;
    for (const auto& item : items) {
        if (item && isItemRelevant(*item, appBuild, osVersion))
            relevant.push_back(item);
    }
    return relevant;
}
