#include "update/MVUpdateInstallerClient.h"

#include "platform/Log.h"
#include "update/MVUpdateHost.h"
#include "update/MVUpdateInstallTree.h"
#include "update/MVUpdateProcesses.h"
#include "update/MVUpdater.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::mutex g_pkexecMutex;
QString g_pkexecPath = QStringLiteral("/usr/bin/pkexec");

// The installer's word on its standard output once it has accepted the job.
constexpr char kAcceptedLine[] = "accepted\n";

platform::Error installError(const QString& reason, const platform::Error& underlying = {})
{
    QVariantMap info{{platform::NSLocalizedDescriptionKey, QStringLiteral("The application update could not be installed.")},
                     {platform::NSLocalizedFailureReasonErrorKey, reason}};
    if (!underlying.isNull())
        info.insert(platform::NSUnderlyingErrorKey, QVariant::fromValue(underlying));
    return platform::Error(MVUpdaterErrorDomain, 0, info);
}

}  // namespace

MVUpdateInstallerClient& MVUpdateInstallerClient::sharedInstance()
{
    static MVUpdateInstallerClient client;
    return client;
}

QString MVUpdateInstallerClient::pkexecPath()
{
    std::lock_guard lock(g_pkexecMutex);
    return g_pkexecPath;
}

void MVUpdateInstallerClient::setPkexecPathForTesting(const QString& path)
{
    std::lock_guard lock(g_pkexecMutex);
    g_pkexecPath = path;
}

bool MVUpdateInstallerClient::needsAuthorizationToInstall(const QString& destination)
{
    const QByteArray path = QFile::encodeName(destination);
    const QByteArray parent = QFile::encodeName(QFileInfo(destination).absolutePath());
    return ::access(path.constData(), W_OK) != 0 || ::access(parent.constData(), W_OK) != 0;
}

QString MVUpdateInstallerClient::helperProgramPath(const QString& name)
{
    const MVUpdateHost& host = MVUpdateHost::host();
    if (host.hasBundle())
        return host.bundlePath() + QLatin1Char('/') + name;
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

bool MVUpdateInstallerClient::moveTree(const QString& source, const QString& target, platform::Error* error)
{
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    if (errno != EXDEV)
        return platform::fail(error, platform::Error::posix(errno));
    const QString beside = QFileInfo(target).absolutePath() + QStringLiteral("/.") + QFileInfo(target).fileName()
                           + QStringLiteral(".partial");
    update::removeTree(beside);
    QString reason;
    if (!update::copyTree(source, beside, &reason)) {
        update::removeTree(beside);
        return platform::fail(error, platform::Error(platform::NSPOSIXErrorDomain, EIO,
                                                     {{platform::NSLocalizedFailureReasonErrorKey, reason}}));
    }
    if (::rename(QFile::encodeName(beside).constData(), QFile::encodeName(target).constData()) != 0) {
        const int code = errno;
        update::removeTree(beside);
        return platform::fail(error, platform::Error::posix(code));
    }
    update::removeTree(source);
    return true;
}

bool MVUpdateInstallerClient::installUnarchivedApp(const QString& applicationPath, const QString& downloadPath,
                                                   platform::Error* error)
{
    const MVUpdateHost& host = MVUpdateHost::host();
    if (!host.hasBundle())
        return platform::fail(error, installError(QStringLiteral("The application does not run from an application "
                                                                 "folder that can be replaced.")));
    const QString installer = helperProgramPath(QStringLiteral("MVUpdateInstaller"));
    if (!QFileInfo(installer).isExecutable())
        return platform::fail(error, installError(QStringLiteral("The installer tool doesn't exist at:\n%1").arg(installer)));

    const bool authorize = needsAuthorizationToInstall(host.bundlePath());
    MVLog(kMVLogLevelInfo, authorize ? "MVUpdate: Installing needs authorization" : "MVUpdate: Installing needs no authorization");
    const QStringList arguments{installer, QString::number(::getpid()), applicationPath, host.bundlePath(), downloadPath};

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return platform::fail(error, installError(QStringLiteral("The installer tool could not be started."),
                                                  platform::Error::posix(errno)));
    pid_t pid = -1;
    if (authorize) {
        pid = update::spawnProcess(QStringList{pkexecPath()} + arguments, {}, true, true, pipeFds[1]);
    } else {
        MVLogString(kMVLogLevelInfo, QStringLiteral("MVUpdate: Launching installer %1").arg(arguments.join(QLatin1Char(' '))));
        pid = update::spawnProcess(arguments, {QStringLiteral("HostApplicationName=") + host.name()}, false, true,
                                   pipeFds[1]);
    }
    const int spawnErrno = errno;
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        MVLog(kMVLogLevelError, "MVUpdate: Installer task failed to launch. %s", std::strerror(spawnErrno));
        return platform::fail(error, platform::Error(
                                         platform::NSCocoaErrorDomain, 0,
                                         {{platform::NSLocalizedDescriptionKey,
                                           QStringLiteral("The update could not be installed because the updater tool "
                                                          "could not be launched.")},
                                          {platform::NSLocalizedFailureReasonErrorKey,
                                           QString::fromUtf8(std::strerror(spawnErrno))}}));
    }
    // Waits for the installer's word (with rights, after the user has answered the prompt). End of file without
    // it means the installer refused or pkexec did not run it.
    QByteArray said;
    char buffer[64];
    for (;;) {
        const ssize_t count = ::read(pipeFds[0], buffer, sizeof buffer);
        if (count > 0) {
            said.append(buffer, count);
            if (said.contains(kAcceptedLine))
                break;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        break;
    }
    ::close(pipeFds[0]);
    if (!said.contains(kAcceptedLine)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        MVLog(kMVLogLevelError, "MVUpdate: AuthInstall: execution failed with error %d", code);
        if (authorize && code == kPkexecDismissed)
            return platform::fail(error, installError(QStringLiteral("Couldn't get authorization to launch the installer tool. %1").arg(code)));
        if (authorize && code == kPkexecNotAuthorized)
            return platform::fail(error, installError(QStringLiteral("Couldn't get authorization to launch the installer tool. %1").arg(code)));
        return platform::fail(error, installError(QStringLiteral("The installer tool refused the update. %1").arg(code)));
    }
    // The installer goes on once this process has ended; the relaunch job opens the new version once the
    // installer has ended.
    update::startRelaunchJob(pid, host.executablePath());
    MVLog(kMVLogLevelInfo, "MVUpdate: installer task launched successfully. Exiting now...");
    return true;
}
