#include "update/MVUpdate.h"

#include "platform/DispatchQueue.h"
#include "platform/Log.h"
#include "platform/URLTransfer.h"
#include "platform/UserDefaultsStore.h"
#include "update/MVUpdateHost.h"
#include "update/MVUpdateInstallerClient.h"
#include "update/MVUpdateProcesses.h"
#include "update/MVUpdateSignature.h"
#include "update/MVUpdateUnarchiver.h"
#include "update/MVUpdater.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::mutex g_hooksMutex;
MVUpdate::Hooks g_hooks;
std::atomic<std::int64_t> g_maximumDownloadBytes{std::int64_t(2) << 30};
constexpr int kMaximumSignatureBytes = 4096;

QString bundleText(const char* text)
{
    return QCoreApplication::translate("MVUpdate", text);
}

platform::Error updaterError(const QString& description, const QString& reason, const QString& suggestion = {})
{
    QVariantMap info{{platform::NSLocalizedDescriptionKey, description}};
    if (!reason.isEmpty())
        info.insert(platform::NSLocalizedFailureReasonErrorKey, reason);
    if (!suggestion.isEmpty())
        info.insert(platform::NSLocalizedRecoverySuggestionErrorKey, suggestion);
    return platform::Error(MVUpdaterErrorDomain, 0, info);
}

QUrl signatureURL(const QUrl& fileURL)
{
    QUrl url = fileURL;
    url.setPath(fileURL.path() + QStringLiteral(".sig"));
    return url;
}

void revealDefault(const QString& path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
}

// What a download's worker thread reports back to the main thread.
struct DownloadResult {
    platform::Error error;
    QString path;
    std::uint64_t expected = 0;
};

// The transfer, on the worker thread: signature first (no signature, no download), then the archive streamed into
// the private cache, then the check. Every failure leaves no archive behind.
DownloadResult runDownload(const QUrl& fileURL, const QString& version, const QString& cacheFolder,
                           const QByteArray& publicKey, std::int64_t maximumBytes, const std::atomic<bool>& cancel,
                           const std::function<void(std::uint64_t expected)>& onResponse,
                           const std::function<void(std::uint64_t received)>& onProgress)
{
    DownloadResult result;
    if (!platform::URLTransfer::isAllowedURL(fileURL, &result.error))
        return result;
    if (!MVUpdater::preparePrivateFolder(cacheFolder, &result.error))
        return result;

    platform::URLTransferRequest signatureRequest;
    signatureRequest.url = signatureURL(fileURL);
    signatureRequest.maximumBytes = kMaximumSignatureBytes;
    signatureRequest.decodeContent = false;
    QByteArray signatureBytes;
    platform::Error signatureError;
    platform::URLTransferResponse signatureResponse;
    if (!platform::URLTransfer::download(
            signatureRequest, {},
            [&](const char* data, std::size_t length) {
                signatureBytes.append(data, qsizetype(length));
                return true;
            },
            &cancel, &signatureResponse, &signatureError)) {
        // A transfer that failed on its way (time-out, an untrusted certificate) is that failure; an answer without a
        // signature is a failed verification.
        const qint64 code = signatureError.code();
        if (code != platform::kURLErrorFileDoesNotExist && code != platform::kURLErrorBadServerResponse
            && code != platform::kURLErrorDataLengthExceedsMaximum) {
            result.error = signatureError;
            return result;
        }
        result.error = update::verificationError(QStringLiteral("The update's signature could not be downloaded."));
        result.error.setUserInfoValue(platform::NSUnderlyingErrorKey, QVariant::fromValue(signatureError));
        return result;
    }
    const QByteArray signature = update::signatureFromFileContents(signatureBytes);
    if (signature.isEmpty()) {
        result.error = update::verificationError(QStringLiteral("The update has no valid signature."));
        return result;
    }

    platform::URLTransferRequest request;
    request.url = fileURL;
    request.maximumBytes = maximumBytes;
    // The file on disk must be the bytes the signature covers: nothing is decoded, gzip archives included.
    request.decodeContent = false;
    int fd = -1;
    int writeErrno = 0;
    bool reused = false;
    auto onHeaders = [&](const platform::URLTransferResponse& response) {
        result.expected = response.expectedLength < 0 ? UINT64_MAX : std::uint64_t(response.expectedLength);
        onResponse(result.expected);
        QString suggested = response.suggestedFileName;
        if (suggested.isEmpty() || suggested == QLatin1String(".") || suggested == QLatin1String(".."))
            suggested = QStringLiteral("update.zip");
        result.path = cacheFolder + QLatin1Char('/') + MVUpdate::downloadFileName(suggested, version);
        const QString fileName = QFileInfo(result.path).fileName();
        const QFileInfoList entries =
            QDir(cacheFolder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QFileInfo& entry : entries) {
            if (entry.fileName() == fileName)
                continue;
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.absoluteFilePath()).removeRecursively();
            else
                QFile::remove(entry.absoluteFilePath());
        }
        const QFileInfo existing(result.path);
        if (existing.isFile() && !existing.isSymLink() && response.expectedLength >= 0
            && existing.size() == response.expectedLength
            && update::verifyFileSignature(result.path, signature, publicKey, nullptr)) {
            reused = true;
            return false;
        }
        fd = ::open(QFile::encodeName(result.path).constData(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            writeErrno = errno;
        return true;
    };
    std::uint64_t received = 0;
    auto onData = [&](const char* data, std::size_t length) {
        if (fd < 0)
            return false;
        std::size_t done = 0;
        while (done < length) {
            const ssize_t count = ::write(fd, data + done, length - done);
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                writeErrno = errno;
                return false;
            }
            done += std::size_t(count);
        }
        received += length;
        onProgress(received);
        return true;
    };
    platform::URLTransferResponse response;
    platform::Error transferError;
    bool ok = platform::URLTransfer::download(request, onHeaders, onData, &cancel, &response, &transferError);
    // No sync: a file cut short by a crash never verifies, and only a verified file is ever reused or unpacked.
    if (fd >= 0) {
        if (::close(fd) != 0 && ok) {
            writeErrno = errno;
            ok = false;
        }
    }
    if (!ok) {
        if (!result.path.isEmpty() && !reused)
            QFile::remove(result.path);
        result.error = transferError;
        if (result.error.isNull())
            result.error = platform::URLTransfer::errorWithCode(platform::kURLErrorCannotWriteToFile, fileURL);
        if (writeErrno != 0) {
            result.error = platform::URLTransfer::errorWithCode(
                writeErrno == ENOSPC ? platform::kURLErrorCannotWriteToFile : platform::kURLErrorCannotCreateFile,
                fileURL);
            result.error.setUserInfoValue(platform::NSUnderlyingErrorKey,
                                          QVariant::fromValue(platform::Error::posix(writeErrno)));
        }
        result.path.clear();
        return result;
    }
    if (!reused && !update::verifyFileSignature(result.path, signature, publicKey, &result.error)) {
        QFile::remove(result.path);
        result.path.clear();
        return result;
    }
    // Kept beside the archive for the check before unpacking, and for the installer's own check with rights.
    QFile signatureFile(MVUpdate::signaturePathForArchive(result.path));
    if (!signatureFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || signatureFile.write(signature) != signature.size()
        || !signatureFile.flush()) {
        QFile::remove(result.path);
        result.path.clear();
        result.error = platform::URLTransfer::errorWithCode(platform::kURLErrorCannotWriteToFile, fileURL);
    }
    return result;
}

}  // namespace

void __MVUpdateAllowOnceEvery(const std::function<void()>& block, double* lastTime, double intervalSeconds)
{
    const double now = double(platform::DispatchTime::nowNs()) / 1e9;
    if (now - *lastTime > intervalSeconds) {
        block();
        *lastTime = now;
    }
}

void MVUpdate::setHooks(Hooks hooks)
{
    std::lock_guard lock(g_hooksMutex);
    g_hooks = std::move(hooks);
}

MVUpdate::Hooks MVUpdate::hooks()
{
    std::lock_guard lock(g_hooksMutex);
    return g_hooks;
}

void MVUpdate::setMaximumDownloadBytes(std::int64_t bytes)
{
    g_maximumDownloadBytes.store(bytes);
}

MVUpdate::~MVUpdate()
{
    mCancel.store(true);
    joinWorker();
}

void MVUpdate::joinWorker()
{
    if (mWorker.joinable())
        mWorker.join();
}

bool MVUpdate::operator==(const MVUpdate& other) const
{
    return mTitle == other.mTitle && mVersion == other.mVersion && mDateString == other.mDateString
           && mItemDescription == other.mItemDescription && mExtra == other.mExtra
           && mReleaseNotesURL == other.mReleaseNotesURL && mFileURL == other.mFileURL && mLinkURL == other.mLinkURL
           && mMinimumAppBuild == other.mMinimumAppBuild && mMaximumAppBuild == other.mMaximumAppBuild
           && mMinimumSystemVersion == other.mMinimumSystemVersion
           && mMaximumSystemVersion == other.mMaximumSystemVersion;
}

MVUpdate::ObserverToken MVUpdate::addObserver(std::function<void()> observer)
{
    const ObserverToken token = mNextToken++;
    mObservers.emplace(token, std::move(observer));
    return token;
}

void MVUpdate::removeObserver(ObserverToken token)
{
    mObservers.erase(token);
}

void MVUpdate::setState(const std::function<void()>& change)
{
    change();
    const auto observers = mObservers;
    for (const auto& [token, observer] : observers)
        observer();
}

void MVUpdate::setInstalled(bool installed)
{
    setState([&] { mIsInstalled = installed; });
}

QString MVUpdate::downloadFileName(const QString& suggestedName, const QString& version)
{
    QString name = QFileInfo(suggestedName).fileName();
    if (name.endsWith(QLatin1String(".txt")))
        name.chop(4);
    qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A tar archive's two endings stay together: "App.tar - 1234.gz" would no longer read as an archive.
    for (const QLatin1String twoPart : {QLatin1String(".tar.gz"), QLatin1String(".tar.bz")}) {
        if (name.endsWith(twoPart, Qt::CaseInsensitive) && name.size() > twoPart.size())
            dot = name.size() - twoPart.size();
    }
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
    QString safeVersion = version;
    safeVersion.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("%1 - %2.%3").arg(base, safeVersion, extension);
}

void MVUpdate::downloadWithProgress(ProgressHandler progress, CompletionHandler completion)
{
    if (mIsDownloading || mIsDownloaded)
        return;
    joinWorker();
    mProgressHandler = std::move(progress);
    mCompletionHandler = std::move(completion);
    mCancel.store(false);
    setState([&] {
        mDownloadReceived = 0;
        mDownloadSize = 0;
        mDownloadProgress = 0;
        mIsDownloading = true;
    });
    std::weak_ptr<MVUpdate> weak = weak_from_this();
    const QUrl url = mFileURL;
    const QString version = mVersion;
    const QString cacheFolder = MVUpdater::sharedUpdater().updateCacheDirectoryFilePath();
    const QByteArray publicKey = MVUpdateHost::host().publicKey();
    const std::int64_t maximumBytes = g_maximumDownloadBytes.load();
    mWorker = std::thread([this, weak, url, version, cacheFolder, publicKey, maximumBytes] {
        double lastProgress = 0;
        std::uint64_t expectedSize = 0;
        const DownloadResult result = runDownload(
            url, version, cacheFolder, publicKey, maximumBytes, mCancel,
            [&](std::uint64_t expected) {
                expectedSize = expected;
                platform::DispatchQueue::main().async([weak, expected] {
                    if (const auto self = weak.lock())
                        self->setState([&] {
                            self->mDownloadSize = expected;
                            self->mDownloadProgress = 0;
                        });
                });
            },
            [&](std::uint64_t received) {
                __MVUpdateAllowOnceEvery(
                    [&] {
                        platform::DispatchQueue::main().async([weak, received] {
                            const auto self = weak.lock();
                            if (!self || !self->mIsDownloading)
                                return;
                            self->setState([&] {
                                self->mDownloadReceived = received;
                                if (received > self->mDownloadSize)
                                    self->mDownloadSize = received;
                                self->mDownloadProgress = double(received) / double(self->mDownloadSize);
                            });
                            if (self->mProgressHandler)
                                self->mProgressHandler(self->mDownloadProgress);
                        });
                    },
                    &lastProgress, 0.1);
            });
        (void)expectedSize;
        platform::DispatchQueue::main().async([weak, result] {
            const auto self = weak.lock();
            if (!self)
                return;
            self->setState([&] { self->mDownloadPath = result.path; });
            self->downloadEnded(result.error);
        });
    });
}

void MVUpdate::cancelDownload()
{
    if (mIsDownloading)
        mCancel.store(true);
}

void MVUpdate::downloadEnded(const platform::Error& original)
{
    platform::Error error = original;
    if (error.isNull() && (mDownloadPath.isEmpty() || !QFileInfo::exists(mDownloadPath))) {
        error = updaterError(bundleText("An error occurred while downloading the update."),
                             bundleText("The downloaded file is unexpectedly missing."),
                             bundleText("You can always download the latest version from the website, but try "
                                        "quitting and relaunching the application first."));
    }
    const bool cancelled = error.domain() == platform::NSURLErrorDomain && error.code() == platform::kURLErrorCancelled;
    if (error.domain() == platform::NSURLErrorDomain
        && (error.code() == platform::kURLErrorServerCertificateUntrusted || error.code() == platform::kURLErrorFileDoesNotExist)) {
        const QString suggestion =
            error.code() == platform::kURLErrorServerCertificateUntrusted
                ? bundleText("The certificate for the server is invalid and poses a security risk. Please download "
                             "the update directly from the website.")
                : bundleText("The file at the URL in the update information does not exist. Please download the "
                             "update directly from the website.");
        platform::Error replaced(platform::NSURLErrorDomain, error.code(),
                                 {{platform::NSLocalizedDescriptionKey, bundleText("The update could not be downloaded.")},
                                  {platform::NSLocalizedRecoverySuggestionErrorKey, suggestion},
                                  {platform::NSUnderlyingErrorKey, QVariant::fromValue(original)}});
        error = replaced;
    }
    const bool success = error.isNull();
    setState([&] {
        mIsDownloaded = success;
        mDownloadProgress = success ? 1.0 : 0.0;
        mIsDownloading = false;
        if (!success)
            mDownloadPath.clear();
    });
    if (success && mProgressHandler)
        mProgressHandler(mDownloadProgress);
    CompletionHandler completion = std::move(mCompletionHandler);
    mCompletionHandler = nullptr;
    mProgressHandler = nullptr;
    if (completion)
        completion(cancelled ? platform::Error() : error);
}

void MVUpdate::installWithErrorHandler(CompletionHandler handler)
{
    if (!mIsDownloaded || mIsInstalling)
        return;
    setState([&] { mIsInstalling = true; });
    mInstallHandler = std::move(handler);
    MVLog(kMVLogLevelInfo, "MVUpdate: Beginning Installation");

    const Hooks hooks = MVUpdate::hooks();
    QString reason;
    if (hooks.mayInstall && !hooks.mayInstall(&reason)) {
        installFailed(platform::Error(
            MVUpdateErrorDomain, 0,
            {{platform::NSLocalizedDescriptionKey, bundleText("The update cannot be installed right now.")},
             {platform::NSLocalizedFailureReasonErrorKey, reason},
             {platform::NSLocalizedRecoverySuggestionErrorKey,
              bundleText("Install the update once the recording or export has finished.")}}));
        return;
    }
    // The cache is private, but the archive is checked again right before anything reads it as an archive.
    QFile signatureFile(signaturePathForArchive(mDownloadPath));
    const QByteArray signature =
        signatureFile.open(QIODevice::ReadOnly) ? update::signatureFromFileContents(signatureFile.read(4096)) : QByteArray();
    platform::Error verifyError;
    if (!update::verifyFileSignature(mDownloadPath, signature, MVUpdateHost::host().publicKey(), &verifyError)) {
        QFile::remove(mDownloadPath);
        QFile::remove(signaturePathForArchive(mDownloadPath));
        setState([&] { mIsDownloaded = false; });
        installFailed(verifyError);
        return;
    }
    MVLog(kMVLogLevelInfo, "MVUpdate: Beginning unarchive");
    std::weak_ptr<MVUpdate> weak = weak_from_this();
    MVUpdateUnarchiver::unarchive(mDownloadPath, [] {}, [weak](const QString& application, const platform::Error& error) {
        const auto self = weak.lock();
        if (!self)
            return;
        if (!error.isNull() || application.isEmpty()) {
            self->installFailed(error);
            return;
        }
        self->installUnarchived(application);
    });
}

void MVUpdate::installUnarchived(const QString& applicationPath)
{
    MVLog(kMVLogLevelInfo, "MVUpdate: Beginning install");
    platform::Error error;
    if (MVUpdateInstallerClient::sharedInstance().installUnarchivedApp(applicationPath, mDownloadPath, &error)) {
        // The installer waits for this process to end; the normal termination lets a recording write its header.
        const Hooks hooks = MVUpdate::hooks();
        if (hooks.terminateApplication)
            hooks.terminateApplication();
        else if (QCoreApplication::instance())
            QCoreApplication::quit();
        return;
    }
    MVLogString(kMVLogLevelError, QStringLiteral("[MVUpdate] Installing the update failed: %1").arg(error.description()));

    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty() || !QDir().mkpath(downloads)) {
        installFailed(error);
        return;
    }
    const QFileInfo application(applicationPath);
    QString targetName = QStringLiteral("%1 %2").arg(application.completeBaseName(), mDisplayVersion.isEmpty() ? mVersion : mDisplayVersion);
    if (!application.suffix().isEmpty())
        targetName += QLatin1Char('.') + application.suffix();
    targetName.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString target = downloads + QLatin1Char('/') + targetName;
    platform::Error moveError;
    if (QFileInfo::exists(target) || !MVUpdateInstallerClient::moveTree(applicationPath, target, &moveError)) {
        MVLogString(kMVLogLevelError,
                    QStringLiteral("[MVUpdate] Fallback to moving the update into Downloads failed: %1").arg(moveError.description()));
        installFailed(platform::Error(
            MVUpdateErrorDomain, 0,
            {{platform::NSLocalizedDescriptionKey, bundleText("The application could not be installed automatically.")},
             {platform::NSLocalizedRecoverySuggestionErrorKey,
              bundleText("To update, go to the website and download the latest version directly.")}}));
        return;
    }
    const Hooks hooks = MVUpdate::hooks();
    std::weak_ptr<MVUpdate> weak = weak_from_this();
    auto closed = [weak, target, reveal = hooks.revealInFileManager] {
        if (reveal)
            reveal(target);
        else
            revealDefault(target);
        if (const auto self = weak.lock())
            self->installFailed({});
    };
    const QString message = bundleText("The new version is ready for you to install.");
    const QString informative = bundleText("The application could not be installed automatically. Instead, simply quit "
                                           "the application and replace the old version with the new one.");
    const QString button = bundleText("Show New Version");
    if (hooks.showAlert) {
        hooks.showAlert(message, informative, button, closed);
    } else {
        MVLogString(kMVLogLevelInfo, message + QLatin1Char(' ') + informative);
        closed();
    }
}

void MVUpdate::installFailed(const platform::Error& error)
{
    setState([&] {
        mIsInstalling = false;
        mIsInstalled = false;
    });
    CompletionHandler handler = std::move(mInstallHandler);
    mInstallHandler = nullptr;
    if (handler)
        platform::DispatchQueue::main().async([handler, error] { handler(error); });
}

void MVUpdate::launch()
{
    MVLog(kMVLogLevelInfo, "-[MVUpdate launch]");
    const MVUpdateHost& host = MVUpdateHost::host();
    const QString target = host.hasBundle() ? host.bundlePath() : host.executablePath();
    const QString launcher = MVUpdateInstallerClient::helperProgramPath(QStringLiteral("MVUpdateLauncher"));
    const QString debug = MVLogGetLevel() >= kMVLogLevelInfo ? QStringLiteral("debug") : QString();
    MVLog(kMVLogLevelInfo, "-[MVUpdate launch] launching using MVUpdateLauncher");
    if (update::spawnProcess({launcher, QString::number(::getpid()), target, debug}, {}, true, false) < 0)
        MVLog(kMVLogLevelError, "MVUpdate failed to launch with MVUpdateLauncher due to an exception. %s", std::strerror(errno));
    MVLog(kMVLogLevelInfo, "-[MVUpdate launch] launching using shell script");
    if (update::startRelaunchJob(::getpid(), host.executablePath()) < 0)
        MVLog(kMVLogLevelError, "MVUpdate failed to launch with script due to an exception. %s", std::strerror(errno));
    const Hooks hooks = MVUpdate::hooks();
    if (hooks.terminateApplication)
        hooks.terminateApplication();
    else if (QCoreApplication::instance())
        QCoreApplication::quit();
}

void MVUpdate::ignore()
{
    platform::UserDefaultsStore::standard().setValue(
        MVUpdatePrefIgnoreVersionKey,
        QVariantMap{{QStringLiteral("version"), mVersion}, {QStringLiteral("date"), MVUpdater::sharedUpdater().now()}});
}

void MVUpdate::cleanup()
{
    if (mDownloadPath.isEmpty())
        return;
    QDir(QFileInfo(mDownloadPath).absolutePath()).removeRecursively();
}
