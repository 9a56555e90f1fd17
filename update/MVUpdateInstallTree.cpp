#include "update/MVUpdateInstallTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace update {

namespace {

QString errnoText()
{
    return QString::fromUtf8(std::strerror(errno));
}

bool copyFile(const QByteArray& from, const QByteArray& to, mode_t mode, QString* reason)
{
    const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        *reason = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(from), errnoText());
        return false;
    }
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
    if (out < 0) {
        *reason = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(to), errnoText());
        ::close(in);
        return false;
    }
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t count = ::read(in, buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        ssize_t done = 0;
        while (done < count) {
            const ssize_t written = ::write(out, buffer + done, size_t(count - done));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                ok = false;
                break;
            }
            done += written;
        }
        if (!ok)
            break;
    }
    if (ok && ::fsync(out) != 0)
        ok = false;
    if (!ok)
        *reason = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(to), errnoText());
    ::close(in);
    if (::close(out) != 0 && ok) {
        *reason = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(to), errnoText());
        ok = false;
    }
    ::fchmodat(AT_FDCWD, to.constData(), mode & 0777, 0);
    return ok;
}

bool copyEntry(const QByteArray& from, const QByteArray& to, QString* reason)
{
    struct stat info {};
    if (::lstat(from.constData(), &info) != 0) {
        *reason = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(from), errnoText());
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        char target[4096];
        const ssize_t length = ::readlink(from.constData(), target, sizeof target - 1);
        if (length < 0) {
            *reason = errnoText();
            return false;
        }
        target[length] = 0;
        if (::symlink(target, to.constData()) != 0) {
            *reason = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(to), errnoText());
            return false;
        }
        return true;
    }
    if (S_ISREG(info.st_mode))
        return copyFile(from, to, info.st_mode, reason);
    if (!S_ISDIR(info.st_mode)) {
        *reason = QStringLiteral("%1: not a file, folder or link").arg(QString::fromLocal8Bit(from));
        return false;
    }
    if (::mkdir(to.constData(), 0700) != 0) {
        *reason = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(to), errnoText());
        return false;
    }
    DIR* folder = ::opendir(from.constData());
    if (!folder) {
        *reason = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(from), errnoText());
        return false;
    }
    bool ok = true;
    while (dirent* entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (!copyEntry(from + '/' + entry->d_name, to + '/' + entry->d_name, reason)) {
            ok = false;
            break;
        }
    }
    ::closedir(folder);
    ::chmod(to.constData(), info.st_mode & 0777);
    return ok;
}

void syncFolder(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

bool copyTree(const QString& source, const QString& target, QString* reason)
{
    QString ignored;
    return copyEntry(QFile::encodeName(source), QFile::encodeName(target), reason ? reason : &ignored);
}

bool removeTree(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || info.isFile())
        return QFile::remove(path);
    if (!info.exists())
        return true;
    return QDir(path).removeRecursively();
}

QString stagingPathFor(const QString& destination)
{
    const QFileInfo info(destination);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".update-staging");
}

QString asidePathFor(const QString& destination)
{
    const QFileInfo info(destination);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".update-aside");
}

void removeLeftoversBeside(const QString& destination)
{
    // An aside copy with no application in place is the only whole version left: put it back first.
    if (!QFileInfo::exists(destination) && QFileInfo(asidePathFor(destination)).isDir())
        ::rename(QFile::encodeName(asidePathFor(destination)).constData(), QFile::encodeName(destination).constData());
    removeTree(stagingPathFor(destination));
    removeTree(asidePathFor(destination));
}

bool swapIntoPlace(const QString& staged, const QString& destination, QString* reason)
{
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(destination);
    syncFolder(staged);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
        syncFolder(QFileInfo(destination).absolutePath());
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        if (reason)
            *reason = QStringLiteral("%1: %2").arg(destination, errnoText());
        return false;
    }
    // Without an exchange the name is briefly empty; removeLeftoversBeside() puts the aside copy back after a
    // kill in between.
    const QByteArray aside = QFile::encodeName(asidePathFor(destination));
    if (::rename(to.constData(), aside.constData()) != 0) {
        if (reason)
            *reason = QStringLiteral("%1: %2").arg(destination, errnoText());
        return false;
    }
    if (::rename(from.constData(), to.constData()) != 0) {
        if (reason)
            *reason = QStringLiteral("%1: %2").arg(destination, errnoText());
        ::rename(aside.constData(), to.constData());
        return false;
    }
    syncFolder(QFileInfo(destination).absolutePath());
    return true;
}

}  // namespace update
