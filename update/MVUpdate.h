#pragma once

#include "platform/Error.h"
#include "update/MVUpdateItem.h"

#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// One available update as the feed describes it, and its life on this machine: download into the updater's
// private cache with progress, the signature check, unpacking, the hand-over to the installer or the fallback into
// Downloads, and the relaunch.
//
// Nothing from a download is unpacked or run unchecked: the archive is checked against the detached signature at
// its address with ".sig" appended, with the host's public key, before anything is unpacked; a bad, missing or
// foreign signature deletes the archive and ends in the verification error ("MVUpdater", 0), with no fallback.
//
// Main thread: every call, and every handler and observer runs there. Hold updates in a std::shared_ptr (the feed
// makes them so); a download keeps its update alive until it has ended.
class MVUpdate : public MVUpdateItem, public std::enable_shared_from_this<MVUpdate>
{
public:
    using ProgressHandler = std::function<void(double progress)>;
    // Null error on success and after a cancel.
    using CompletionHandler = std::function<void(const platform::Error& error)>;
    using ObserverToken = int;

    // What the application provides. Each member may be left empty.
    struct Hooks {
        // Answers false with a reason text while a recording or an export runs: no installation then.
        std::function<bool(QString* reason)> mayInstall;
        // Ends the application through its normal termination (default: QCoreApplication::quit()).
        std::function<void()> terminateApplication;
        // Shows the fallback alert (message, informative text, button) and calls `closed` when it is dismissed.
        // Default: logs the texts and calls `closed` at once.
        std::function<void(const QString& message, const QString& informative, const QString& button,
                           std::function<void()> closed)>
            showAlert;
        // Reveals a file in the file manager (default: org.freedesktop.FileManager1.ShowItems).
        std::function<void(const QString& path)> revealInFileManager;
    };
    static void setHooks(Hooks hooks);
    static Hooks hooks();

    // Downloads past this size fail with kURLErrorDataLengthExceedsMaximum and leave no file (default 2 GiB).
    static void setMaximumDownloadBytes(std::int64_t bytes);

    MVUpdate() = default;
    ~MVUpdate() override;

    // Feed properties.
    QString title() const { return mTitle; }
    void setTitle(const QString& v) { mTitle = v; }
    QString itemDescription() const { return mItemDescription; }
    void setItemDescription(const QString& v) { mItemDescription = v; }
    QString extra() const { return mExtra; }
    void setExtra(const QString& v) { mExtra = v; }
    QString dateString() const override { return mDateString; }
    void setDateString(const QString& v) { mDateString = v; }
    // The build version, compared with the host's build.
    QString version() const { return mVersion; }
    void setVersion(const QString& v) { mVersion = v; }
    QString displayVersion() const { return mDisplayVersion; }
    void setDisplayVersion(const QString& v) { mDisplayVersion = v; }
    QUrl releaseNotesURL() const { return mReleaseNotesURL; }
    void setReleaseNotesURL(const QUrl& v) { mReleaseNotesURL = v; }
    QUrl fileURL() const { return mFileURL; }
    void setFileURL(const QUrl& v) { mFileURL = v; }
    QUrl linkURL() const { return mLinkURL; }
    void setLinkURL(const QUrl& v) { mLinkURL = v; }
    QString minimumAppBuild() const override { return mMinimumAppBuild; }
    void setMinimumAppBuild(const QString& v) { mMinimumAppBuild = v; }
    QString maximumAppBuild() const override { return mMaximumAppBuild; }
    void setMaximumAppBuild(const QString& v) { mMaximumAppBuild = v; }
    QString minimumSystemVersion() const override { return mMinimumSystemVersion; }
    void setMinimumSystemVersion(const QString& v) { mMinimumSystemVersion = v; }
    QString maximumSystemVersion() const override { return mMaximumSystemVersion; }
    void setMaximumSystemVersion(const QString& v) { mMaximumSystemVersion = v; }
    QDateTime date() const override { return update::dateFromFeedText(mDateString); }
    bool canBeDownloaded() const { return mFileURL.isValid() && !mFileURL.isEmpty(); }

    bool operator==(const MVUpdate& other) const;

    // Download and install state; each change is announced to the observers.
    bool isDownloading() const { return mIsDownloading; }
    bool isDownloaded() const { return mIsDownloaded; }
    QString downloadPath() const { return mDownloadPath; }
    double downloadProgress() const { return mDownloadProgress; }
    // UINT64_MAX when the server sent no length.
    std::uint64_t downloadSize() const { return mDownloadSize; }
    bool isInstalling() const { return mIsInstalling; }
    bool isInstalled() const { return mIsInstalled; }
    void setInstalled(bool installed);

    // Called after any change of the state above.
    ObserverToken addObserver(std::function<void()> observer);
    void removeObserver(ObserverToken token);

    // Does nothing, calling neither handler, while downloading or once downloaded.
    void downloadWithProgress(ProgressHandler progress, CompletionHandler completion);
    void cancelDownload();
    // Checks, unpacks and installs a downloaded update. When the installer has started, the application ends
    // through its normal termination and the handler is not called; otherwise the handler is called once on the
    // main queue (null error when the fallback into Downloads succeeded).
    void installWithErrorHandler(CompletionHandler handler);
    void cancelInstalling() {}
    // Relaunches the host application and ends this process through its normal termination.
    void launch();
    void ignore();
    // Deletes the cache folder that holds the download.
    void cleanup();

    // "App.zip" for build 1234 becomes "App - 1234.zip"; a ".txt" ending goes first.
    static QString downloadFileName(const QString& suggestedName, const QString& version);
    // The downloaded archive's signature is kept beside it under this name.
    static QString signaturePathForArchive(const QString& archivePath) { return archivePath + QStringLiteral(".sig"); }

private:
    void setState(const std::function<void()>& change);
    void downloadEnded(const platform::Error& error);
    void installFailed(const platform::Error& error);
    void installUnarchived(const QString& applicationPath);
    void joinWorker();

    QString mTitle, mItemDescription, mExtra, mDateString, mVersion, mDisplayVersion;
    QUrl mReleaseNotesURL, mFileURL, mLinkURL;
    QString mMinimumAppBuild, mMaximumAppBuild, mMinimumSystemVersion, mMaximumSystemVersion;

    bool mIsDownloading = false;
    bool mIsDownloaded = false;
    QString mDownloadPath;
    double mDownloadProgress = 0;
    std::uint64_t mDownloadReceived = 0;
    std::uint64_t mDownloadSize = 0;
    bool mIsInstalling = false;
    bool mIsInstalled = false;

    ProgressHandler mProgressHandler;
    CompletionHandler mCompletionHandler;
    CompletionHandler mInstallHandler;
    std::map<ObserverToken, std::function<void()>> mObservers;
    ObserverToken mNextToken = 1;

    // The transfer's worker thread; owned, joined by the update.
    std::thread mWorker;
    std::atomic<bool> mCancel{false};
};

// Runs `block` only when more than `intervalSeconds` have passed since *lastTime (seconds), then stores now.
void __MVUpdateAllowOnceEvery(const std::function<void()>& block, double* lastTime, double intervalSeconds);
