#include "foundation/URLAdditions.h"

#include "platform/Exception.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation {

namespace {

// mountinfo writes space, tab, newline and backslash in paths as three octal digits after a backslash.
QString unescapeMountField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && value < 256) {
                out.append(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

}  // namespace

// Every mount this process sees, in mounting order.
std::vector<volumedetail::Mount> volumedetail::readMounts()
{
    std::vector<Mount> mounts;
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return mounts;
    // "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue"
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf("-");
        if (fields.size() < 5 || separator < 6 || separator + 2 >= fields.size())
            continue;
        Mount mount;
        mount.mountPoint = unescapeMountField(fields[4]);
        mount.fileSystemType = QString::fromUtf8(fields[separator + 1]);
        mount.source = unescapeMountField(fields[separator + 2]);
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

namespace {

using volumedetail::Mount;
using volumedetail::readMounts;

bool isInside(const QString& path, const QString& folder)
{
    if (folder == u"/")
        return path.startsWith(u'/');
    return path == folder || path.startsWith(folder + u'/');
}

// The mount that holds an existing path: the deepest mount point above its real path, and of two mounts on the
// same point the later, which hides the earlier.
const Mount* mountHolding(const std::vector<Mount>& mounts, const QString& realPath)
{
    const Mount* best = nullptr;
    for (const Mount& mount : mounts)
        if (isInside(realPath, mount.mountPoint) && (!best || mount.mountPoint.size() >= best->mountPoint.size()))
            best = &mount;
    return best;
}

// udev writes unsafe characters of a label as \xHH.
QString decodeLabel(const QString& fileName)
{
    QByteArray bytes = QFile::encodeName(fileName);
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\\' && i + 3 < bytes.size() && bytes[i + 1] == 'x') {
            bool ok = false;
            const int value = bytes.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.append(bytes[i]);
    }
    return QString::fromUtf8(out);
}

QString labelOfDevice(const QString& source)
{
    if (!source.startsWith(QStringLiteral("/dev/")))
        return {};
    const QString device = QFileInfo(source).canonicalFilePath();
    if (device.isEmpty())
        return {};
    const QDir labels(QStringLiteral("/dev/disk/by-label"));
    for (const QFileInfo& link : labels.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (link.canonicalFilePath() == device)
            return decodeLabel(link.fileName());
    }
    return {};
}

QString lastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString parentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString filePathOf(const QUrl& url)
{
    if (!url.isLocalFile())
        platform::raise(platform::NSInvalidArgumentException,
                        QStringLiteral("The url is not a file URL. %1").arg(url.toString()));
    return QDir::cleanPath(url.toLocalFile());
}

}  // namespace

namespace volumedetail {

VolumeNameAnswer systemVolumeName(const QString& path)
{
    VolumeNameAnswer answer;
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        answer.kind = errno == ENOENT ? VolumeNameAnswer::Kind::NoSuchFile : VolumeNameAnswer::Kind::NoName;
        return answer;
    }
    const QString realPath = QFileInfo(path).canonicalFilePath();
    const std::vector<Mount> mounts = readMounts();
    const Mount* mount = realPath.isEmpty() ? nullptr : mountHolding(mounts, realPath);
    if (!mount)
        return answer;
    answer.mountPoint = mount->mountPoint;
    answer.name = labelOfDevice(mount->source);
    if (answer.name.isEmpty())
        answer.name = lastComponent(mount->mountPoint);
    if (!answer.name.isEmpty())
        answer.kind = VolumeNameAnswer::Kind::Named;
    return answer;
}

QStringList userMediaFolders()
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty() || user.contains(u'/')) {
        if (const passwd* entry = ::getpwuid(::getuid()))
            user = QFile::decodeName(entry->pw_name);
    }
    if (user.isEmpty() || user.contains(u'/'))
        return {};
    return {QStringLiteral("/media/") + user, QStringLiteral("/run/media/") + user};
}

QString volumeNameForPath(const QString& path, const VolumeNameQuery& query, const QStringList& mediaFolders)
{
    QString firstMountPoint;
    for (QString current = path;; current = parentPath(current)) {
        const VolumeNameAnswer answer = query(current);
        if (firstMountPoint.isEmpty())
            firstMountPoint = answer.mountPoint;
        if (answer.kind == VolumeNameAnswer::Kind::Named)
            return answer.name;
        if (answer.kind != VolumeNameAnswer::Kind::NoSuchFile || current == u"/")
            break;
    }
    for (const QString& folder : mediaFolders) {
        if (!path.startsWith(folder + u'/'))
            continue;
        const QString name = path.mid(folder.size() + 1).section(u'/', 0, 0);
        if (!name.isEmpty())
            return name;
    }
    const VolumeNameAnswer startup = query(QStringLiteral("/"));
    if (startup.kind == VolumeNameAnswer::Kind::Named)
        return startup.name;
    // Callers name the disk in a "disk full" message, often on a writer's queue: an answer, however plain, is
    // worth more than an exception that would end the process while it reports a full disk.
    if (const QString name = lastComponent(firstMountPoint); !name.isEmpty())
        return name;
    return QStringLiteral("/");
}

}  // namespace volumedetail

QString mv_volumeName(const QUrl& url)
{
    return volumedetail::volumeNameForPath(filePathOf(url), volumedetail::systemVolumeName,
                                           volumedetail::userMediaFolders());
}

QUrl mv_volumeRootURL(const QUrl& url)
{
    const QString path = filePathOf(url);
    const std::vector<Mount> mounts = readMounts();
    for (QString current = path;; current = parentPath(current)) {
        if (current == u"/")
            return QUrl::fromLocalFile(current);
        const QString realPath = QFileInfo(current).canonicalFilePath();
        if (!realPath.isEmpty()
            && std::any_of(mounts.begin(), mounts.end(), [&](const Mount& m) { return m.mountPoint == realPath; }))
            return QUrl::fromLocalFile(current);
    }
}

}  // namespace foundation
