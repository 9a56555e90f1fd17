#include "update/MVUpdateAppMover.h"

#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"
#include "update/MVUpdateHost.h"
#include "update/MVUpdateInstallTree.h"
#include "update/MVUpdatePathResolution.h"
#include "update/MVUpdateInstallerClient.h"
#include "update/MVUpdateProcesses.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>
#include <unistd.h>

namespace {

std::mutex g_hooksMutex;
MVUpdateAppMover::Hooks g_hooks;

MVUpdateAppMover::Hooks hooks()
{
    std::lock_guard lock(g_hooksMutex);
    return g_hooks;
}

bool isUnder(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(folder);
    return path == clean || path.startsWith(clean + QLatin1Char('/'));
}

bool holdsApplicationFolder(const QString& folder)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    return std::any_of(entries.begin(), entries.end(), [](const QFileInfo& entry) {
        return QFileInfo(entry.absoluteFilePath() + QStringLiteral("/Info.plist")).isFile();
    });
}

// Qt puts an item in the user's Trash only when the XDG data folder exists (otherwise it picks a folder relative to
// the working one), so the folder is made first and the answer checked.
bool moveToTrash(const QString& path)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data))
        return false;
    QString where;
    if (!QFile::moveToTrash(path, &where))
        return false;
    return QDir::isAbsolutePath(where);
}

}  // namespace

namespace {

struct Mount {
    QString point;
    QString source;
    bool readOnly = false;
};

// The mount that holds `path`: the longest mount point that is a prefix of it.
Mount mountHolding(const QString& path)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    Mount best;
    if (!table.open(QIODevice::ReadOnly))
        return best;
    for (const QByteArray& line : table.readAll().split('\n')) {
        // "id parent major:minor root mount-point options [optional…] - type source super-options"
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 6 || dash < 0 || dash + 2 >= fields.size())
            continue;
        QString point = QString::fromUtf8(fields.at(4));
        point.replace(QStringLiteral("\\040"), QStringLiteral(" "));
        if (!isUnder(path, point) && point != QLatin1String("/"))
            continue;
        if (point.size() < best.point.size())
            continue;
        best.point = point;
        best.source = QString::fromUtf8(fields.at(dash + 2));
        best.readOnly = fields.at(5).split(',').contains("ro");
    }
    return best;
}

}  // namespace

QString MVUpdateAppMover::diskImageVolumePath(const QString& bundlePath)
{
    const Mount mount = mountHolding(bundlePath);
    if (!mount.readOnly || !mount.source.startsWith(QLatin1String("/dev/loop")))
        return {};
    return mount.point;
}

QString MVUpdateAppMover::diskImageFileForVolumePath(const QString& volumePath)
{
    if (volumePath.isEmpty())
        return {};
    const Mount mount = mountHolding(volumePath + QStringLiteral("/."));
    if (mount.point != volumePath || !mount.source.startsWith(QLatin1String("/dev/loop")))
        return {};
    QFile backing(QStringLiteral("/sys/block/%1/loop/backing_file").arg(mount.source.mid(5)));
    if (!backing.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(backing.readAll()).trimmed();
}

bool MVUpdateAppMover::isRunningFromFolder(const QString& folder)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return false;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : processes) {
        bool number = false;
        pid.toInt(&number);
        if (!number || pid.toInt() == ::getpid())
            continue;
        const QString executable = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (executable == root || executable.startsWith(root + QLatin1Char('/')))
            return true;
    }
    return false;
}

namespace {

void terminate()
{
    const auto h = hooks();
    if (h.terminateApplication)
        h.terminateApplication();
    else if (QCoreApplication::instance())
        QCoreApplication::quit();
}

}  // namespace

void MVUpdateAppMover::setHooks(Hooks newHooks)
{
    std::lock_guard lock(g_hooksMutex);
    g_hooks = std::move(newHooks);
}

MVUpdateAppMover::Hooks MVUpdateAppMover::currentHooks()
{
    return hooks();
}

QString MVUpdateAppMover::stringByResolvingSymlinksAndAliases(const QString& path)
{
    return SymlinksAndAliases::stringByResolvingSymlinksAndAliases(path);
}

QString MVUpdateAppMover::preferredInstallLocation(const QString& home, bool* isUserFolder)
{
    const QString user = home + QStringLiteral("/Applications");
    const bool useUser = QFileInfo(user).isDir() && holdsApplicationFolder(user);
    if (isUserFolder)
        *isUserFolder = useUser;
    const QString chosen = useUser ? user : QStringLiteral("/opt");
    const QString resolved = stringByResolvingSymlinksAndAliases(chosen);
    return resolved.isEmpty() ? chosen : resolved;
}

bool MVUpdateAppMover::isInApplicationsFolder(const QString& bundlePath, const QString& home)
{
    if (isUnder(bundlePath, home + QStringLiteral("/Applications")) || isUnder(bundlePath, QStringLiteral("/opt")))
        return true;
    return bundlePath.split(QLatin1Char('/'), Qt::SkipEmptyParts).contains(QStringLiteral("Applications"));
}

bool MVUpdateAppMover::isInDownloadsFolder(const QString& bundlePath)
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return isUnder(bundlePath, downloads) || QFileInfo(QFileInfo(bundlePath).absolutePath()).fileName() == QLatin1String("Downloads");
}

bool MVUpdateAppMover::isInDesktopFolder(const QString& bundlePath)
{
    return isUnder(bundlePath, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

MVUpdateAppMover::Question MVUpdateAppMover::questionFor(const QString& name, const QString& bundlePath,
                                                         bool userFolder, bool needsAuthorization)
{
    const QString folder = userFolder ? QStringLiteral("~/Applications") : QStringLiteral("Applications");
    Question question;
    question.messageText = QStringLiteral("%1 is not in the Applications folder.").arg(name);
    const QString volume = diskImageVolumePath(bundlePath);
    if (!volume.isEmpty()) {
        question.informativeText =
            QStringLiteral("%1 is running from inside of the disk image. You should move %1 into your %2 folder and then "
                           "delete the disk image file (%3).")
                .arg(name, folder, QFileInfo(diskImageFileForVolumePath(volume)).fileName());
        if (needsAuthorization)
            question.informativeText += QStringLiteral(" Note that this will require an administrator password.");
        question.moveButton = QStringLiteral("Move to Applications Folder");
        question.declineButton = QStringLiteral("Do Not Move");
        return question;
    }
    QString place;
    if (isInDownloadsFolder(bundlePath))
        place = QStringLiteral("downloads folder");
    else if (isInDesktopFolder(bundlePath))
        place = QStringLiteral("Desktop folder");
    else
        place = QStringLiteral("folder named \"%1\"").arg(QFileInfo(QFileInfo(bundlePath).absolutePath()).fileName());
    question.informativeText =
        QStringLiteral("Rather than having %1 clutter up your %2, would you like to move it into your %3 folder right now?")
            .arg(name, place, folder);
    if (needsAuthorization)
        question.informativeText += QStringLiteral(" Note that this will require an administrator password.");
    question.moveButton = QStringLiteral("Move to Applications Folder");
    question.declineButton = QStringLiteral("Do Not Move");
    return question;
}

int MVUpdateAppMover::moveToApplicationsFolderIfNecessary()
{
    const MVUpdateHost& host = MVUpdateHost::host();
    if (!host.hasBundle())
        return 1;
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::standard();
    const QString bundle = host.bundlePath();
    const QString version = host.objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion")).toString();
    if (defaults.stringForKey(kAlertSuppressionKey) == version || isInApplicationsFolder(bundle, QDir::homePath()))
        return 1;
    const QString parent = QFileInfo(bundle).absolutePath();
    if (defaults.stringForKey(kPreviousParentKey) == parent)
        return 1;
    defaults.setValue(kPreviousParentKey, parent);
    bool userFolder = false;
    const QString location = preferredInstallLocation(QDir::homePath(), &userFolder);
    const Question question = questionFor(host.objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString(),
                                          bundle, userFolder, ::access(QFile::encodeName(location).constData(), W_OK) != 0);
    const auto h = hooks();
    bool suppress = false;
    if (!h.ask || !h.ask(question, &suppress)) {
        if (suppress)
            defaults.setValue(kAlertSuppressionKey, version);
        return 0;
    }
    return moveToApplicationsFolderWithoutAsking();
}

int MVUpdateAppMover::moveToApplicationsFolderWithoutAsking()
{
    const MVUpdateHost& host = MVUpdateHost::host();
    if (!host.hasBundle())
        return 1;
    const QString bundle = host.bundlePath();
    const QString location = preferredInstallLocation(QDir::homePath(), nullptr);
    const QString destination = location + QLatin1Char('/') + QFileInfo(bundle).fileName();
    const auto h = hooks();
    auto failed = [&h] {
        if (h.showAlert)
            h.showAlert(QStringLiteral("Could not move to Applications folder."), QString());
        return -1;
    };
    if (::access(QFile::encodeName(location).constData(), W_OK) != 0) {
        // Moving into a folder of the system needs the installer with rights; not offered from here.
        MVLog(kMVLogLevelError, "ERROR -- Could not copy myself to %s with authorization", qUtf8Printable(destination));
        return failed();
    }
    if (QFileInfo::exists(destination) && isRunningFromFolder(destination)) {
        const QString name = host.objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString();
        if (h.showAlert)
            h.showAlert(QStringLiteral("A copy of %1 in the Applications folder is already running.").arg(name),
                        QStringLiteral("If you want to replace the existing copy, first quit it and then relaunch this "
                                       "copy. This copy of %1 will now quit.").arg(name));
        update::openPath(destination);
        terminate();
        return 0;
    }
    // Copy beside the destination, then rename over it: a failed copy leaves whatever was there.
    const QString staging = update::stagingPathFor(destination);
    update::removeTree(staging);
    QString reason;
    if (!update::copyTree(bundle, staging, &reason)) {
        update::removeTree(staging);
        MVLog(kMVLogLevelError, "ERROR -- Could not copy myself to %s", qUtf8Printable(destination));
        return failed();
    }
    if (QFileInfo::exists(destination)) {
        if (!update::swapIntoPlace(staging, destination, &reason)) {
            update::removeTree(staging);
            return failed();
        }
        moveToTrash(staging);
        update::removeTree(staging);
    } else if (::rename(QFile::encodeName(staging).constData(), QFile::encodeName(destination).constData()) != 0) {
        update::removeTree(staging);
        return failed();
    }
    MVUpdateHost moved(destination);
    update::startRelaunchJob(::getpid(), moved.executablePath());
    const QString volume = diskImageVolumePath(bundle);
    const QString image = diskImageFileForVolumePath(volume);
    if (!volume.isEmpty() && !image.isEmpty()) {
        // The image's file goes to the Trash now (the loop device keeps it open); the volume is detached 5 s
        // later, after this process has let go of it. The device travels as a positional parameter.
        moveToTrash(image);
        const Mount mount = mountHolding(volume + QStringLiteral("/."));
        update::spawnProcess({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                              QStringLiteral("sleep 5; udisksctl unmount -b \"$1\" && udisksctl loop-delete -b \"$1\""),
                              QStringLiteral("sh"), mount.source},
                             {}, true, true);
    } else if (!moveToTrash(bundle))
        MVLog(kMVLogLevelWarning, "WARNING -- Could not delete application after moving it to Applications folder");
    terminate();
    return 0;
}
