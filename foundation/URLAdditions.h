#pragma once

// The volume that holds a file: its name (for messages such as "The disk “Backup” is full") and its root folder
// (for tests of whether a folder can be written).
//
// A volume is a mounted file system. Its name is its file-system label when the disk has one
// (/dev/disk/by-label), otherwise the last component of its mount point; the root file system without a label has
// no name of its own. Removable disks are mounted in the user's media folders, /media/$USER and
// /run/media/$USER, named by their folder there.
//
// Thread-safe: each call reads /proc/self/mountinfo afresh.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <vector>

namespace foundation {

// The name of the volume that holds the file; the file need not exist yet (the nearest existing folder above it
// counts). Never fails for a file URL: when no name can be found, the last component of the mount point, else
// "/". A URL that is not a file URL raises NSInvalidArgumentException.
QString mv_volumeName(const QUrl& url);

// The nearest enclosing folder, starting with the URL's own path, that is a mount point ("/" at the latest); the
// file need not exist. A URL that is not a file URL raises NSInvalidArgumentException.
QUrl mv_volumeRootURL(const QUrl& url);

namespace volumedetail {

// One line of /proc/self/mountinfo.
struct Mount
{
    QString mountPoint;
    QString fileSystemType;
    QString source;
};

// Every mount this process sees, in mounting order (a later mount on the same point hides the earlier).
std::vector<Mount> readMounts();

// What the system says about one path.
struct VolumeNameAnswer
{
    enum class Kind { Named, NoSuchFile, NoName };
    Kind kind = Kind::NoName;
    QString name;        // for Named
    QString mountPoint;  // the mount point that holds the path, when known
};
using VolumeNameQuery = std::function<VolumeNameAnswer(const QString& path)>;

// The walk behind mv_volumeName over `path` (absolute, clean), asking `query` about each path:
// 1. the path and, while the answer is "no such file", each folder above it: the first name found is the answer;
// 2. a path inside one of `mediaFolders`: the component after that folder;
// 3. the name of "/";
// 4. the last component of the first mount point an answer named, else "/".
QString volumeNameForPath(const QString& path, const VolumeNameQuery& query, const QStringList& mediaFolders);

// The system's answer: the label or mount-point name of the file system that holds `path`.
VolumeNameAnswer systemVolumeName(const QString& path);

// /media/$USER and /run/media/$USER.
QStringList userMediaFolders();

}  // namespace volumedetail

}  // namespace foundation
