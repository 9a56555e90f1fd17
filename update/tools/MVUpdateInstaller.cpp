// Replaces the application folder with a new version once the application has ended:
//   MVUpdateInstaller <pid> <unpacked application> <application folder> <downloaded archive>
//
// As the user it trusts its caller's unpacked application (the caller checked the archive's signature). With
// rights (through pkexec) it trusts nothing from its caller: it must live in a root-owned folder that nothing
// above is writable by others, it replaces only that folder, and it checks and unpacks the archive itself against
// that folder's own key. It never starts a program; the caller's relaunch job opens the new version.
//
// Standard output carries "accepted" once the job has been accepted; exit statuses: 0 installed, 2 bad
// arguments, 3 refused, 4 the application did not end, 5 the replacement failed (the old version stays).

#include "platform/PropertyList.h"
#include "update/MVUpdate.h"
#include "update/MVUpdateInstallTree.h"
#include "update/MVUpdateSignature.h"
#include "update/MVUpdateUnarchiver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kWaitForHostSeconds = 600;

int refuse(int status, const QString& why)
{
    std::fprintf(stderr, "MVUpdateInstaller: %s\n", qUtf8Printable(why));
    return status;
}

QVariantMap infoOf(const QString& folder)
{
    return platform::readPropertyListFile(folder + QStringLiteral("/Info.plist"), nullptr, nullptr, 1 << 20).toMap();
}

// Every folder from `folder` up to the root is a real folder owned by root that no one else may write.
bool isRootOwnedChain(const QString& folder)
{
    QString path = folder;
    for (;;) {
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != 0
            || (info.st_mode & 0022) != 0)
            return false;
        if (path == QLatin1String("/"))
            return true;
        path = QFileInfo(path).absolutePath();
    }
}

bool waitForProcessToEnd(pid_t pid)
{
    const QByteArray proc = "/proc/" + QByteArray::number(pid);
    for (int tick = 0; tick < kWaitForHostSeconds * 10; ++tick) {
        if (::access(proc.constData(), F_OK) != 0)
            return true;
        // Ended but not yet reaped by its parent.
        QFile stat(QString::fromLatin1(proc + "/stat"));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray line = stat.readAll();
            const qsizetype close = line.lastIndexOf(") ");
            if (close >= 0 && line.mid(close + 2, 1) == "Z")
                return true;
        }
        const timespec tenth{0, 100'000'000};
        ::nanosleep(&tenth, nullptr);
    }
    return false;
}

void sayAccepted()
{
    std::fputs("accepted\n", stdout);
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
        return refuse(2, QStringLiteral("needs four arguments"));
    bool pidOk = false;
    const pid_t pid = pid_t(QByteArray(argv[1]).toInt(&pidOk));
    const QString unpacked = QString::fromLocal8Bit(argv[2]);
    const QString hostArgument = QString::fromLocal8Bit(argv[3]);
    const QString archive = QString::fromLocal8Bit(argv[4]);
    if (!pidOk || pid <= 1 || !QDir::isAbsolutePath(hostArgument))
        return refuse(2, QStringLiteral("bad arguments"));
    const QString destination = QFileInfo(hostArgument).canonicalFilePath();
    if (destination.isEmpty() || destination != QDir::cleanPath(hostArgument) || !QFileInfo(destination).isDir())
        return refuse(3, QStringLiteral("the application folder is not a plain folder"));
    const QVariantMap hostInfo = infoOf(destination);
    const QString identifier = hostInfo.value(QStringLiteral("CFBundleIdentifier")).toString();
    if (identifier.isEmpty())
        return refuse(3, QStringLiteral("the application folder holds no application"));

    QString staged;
    if (::geteuid() == 0) {
        const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        const QString ownFolder = QFileInfo(self).absolutePath();
        if (ownFolder != destination)
            return refuse(3, QStringLiteral("with rights only the installer's own folder is replaced"));
        if (!isRootOwnedChain(ownFolder))
            return refuse(3, QStringLiteral("the installer's folder is not protected"));
        QByteArray key = hostInfo.value(QStringLiteral("MVUpdatePublicKey")).toByteArray();
        if (hostInfo.value(QStringLiteral("MVUpdatePublicKey")).typeId() == QMetaType::QString)
            key = QByteArray::fromBase64(hostInfo.value(QStringLiteral("MVUpdatePublicKey")).toString().toLatin1());
        // A private copy, so that what is checked is what is unpacked.
        const QString work = update::stagingPathFor(destination) + QStringLiteral(".work");
        update::removeTree(work);
        if (::mkdir(QFile::encodeName(work).constData(), 0700) != 0)
            return refuse(5, QStringLiteral("no work folder"));
        const QString archiveCopy = work + QLatin1Char('/') + QFileInfo(archive).fileName();
        QString reason;
        if (!QFileInfo(archive).isFile() || !update::copyTree(archive, archiveCopy, &reason)) {
            update::removeTree(work);
            return refuse(3, QStringLiteral("the archive could not be read"));
        }
        QFile signatureFile(MVUpdate::signaturePathForArchive(archive));
        const QByteArray signature = signatureFile.open(QIODevice::ReadOnly)
                                         ? update::signatureFromFileContents(signatureFile.read(4096))
                                         : QByteArray();
        platform::Error error;
        if (!update::verifyFileSignature(archiveCopy, signature, key, &error)) {
            update::removeTree(work);
            return refuse(3, error.localizedFailureReason());
        }
        const QString into = work + QStringLiteral("/unpacked");
        if (::mkdir(QFile::encodeName(into).constData(), 0700) != 0 || !MVUpdateUnarchiver::extract(archiveCopy, into, {}, &reason)) {
            update::removeTree(work);
            return refuse(3, reason);
        }
        staged = MVUpdateUnarchiver::findUnarchivedApplicationInDirectory(into, identifier);
        if (staged.isEmpty()) {
            update::removeTree(work);
            return refuse(3, QStringLiteral("Could not find the unarchived application."));
        }
    } else {
        if (infoOf(unpacked).value(QStringLiteral("CFBundleIdentifier")).toString() != identifier)
            return refuse(3, QStringLiteral("the unpacked application is not this application"));
        staged = unpacked;
    }

    sayAccepted();
    if (!waitForProcessToEnd(pid))
        return refuse(4, QStringLiteral("the application did not end"));

    update::removeLeftoversBeside(destination);
    const QString staging = update::stagingPathFor(destination);
    QString reason;
    if (::rename(QFile::encodeName(staged).constData(), QFile::encodeName(staging).constData()) != 0) {
        if (!update::copyTree(staged, staging, &reason)) {
            update::removeTree(staging);
            return refuse(5, reason);
        }
    }
    if (::geteuid() == 0)
        ::chmod(QFile::encodeName(staging).constData(), 0755);
    if (!update::swapIntoPlace(staging, destination, &reason)) {
        update::removeTree(staging);
        return refuse(5, reason);
    }
    // The old version now sits at the staging or aside name.
    update::removeLeftoversBeside(destination);
    update::removeTree(update::stagingPathFor(destination) + QStringLiteral(".work"));
    if (::geteuid() != 0) {
        QFile::remove(archive);
        QFile::remove(MVUpdate::signaturePathForArchive(archive));
        update::removeTree(MVUpdateUnarchiver::unpackFolderForArchive(archive));
    }
    return 0;
}
