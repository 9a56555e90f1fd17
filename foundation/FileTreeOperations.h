#pragma once

// Copying, moving, measuring and removing whole file trees, for the file-manager additions and the background
// file operations.
//
// Paths are handed in as QString and turned into the file system's bytes once; below that everything works on
// bytes, so a name inside a tree that is not valid UTF-8 is copied or removed as it is. Nothing here follows a
// symbolic link inside a tree: a link is copied as a link and removed as a link, never through it. Errors are
// NSPOSIXErrorDomain errors carrying the errno and the path (NSFilePathErrorKey).

#include "platform/Error.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace foundation::filetree {

// True when something is at the path, a dangling symbolic link included.
bool itemExists(const QString& path);
bool itemExists(const QByteArray& path);
// True for a folder itself, not a symbolic link to one.
bool isDirectory(const QString& path);
bool isDirectory(const QByteArray& path);

// The entry names of a folder (without "." and ".."), in byte order, or false with the reason.
bool listDirectory(const QByteArray& path, std::vector<QByteArray>* names, platform::Error* error);

struct TreeCounts
{
    std::uint64_t bytes = 0;               // sizes of the regular files
    std::uint64_t objects = 0;             // every entry, the top one included
    std::uint64_t userVisibleObjects = 0;  // the entries whose name does not begin with "."
};

// Counts what copying `path` would create.
bool measureTree(const QString& path, TreeCounts* counts, platform::Error* error);

// How a copy runs. `progress` is called after every copied object and every chunk of file data with the
// counts done so far and the path being worked on; it runs on the copying thread.
struct CopyControl
{
    const std::atomic<bool>* cancelled = nullptr;  // checked between chunks; a cancelled copy fails with ECANCELED
    bool skipUnreadableSources = false;            // entries that cannot be read (EACCES, EPERM) are left out
    bool syncFiles = false;                        // fsync every file and folder made, before a move removes its source
    std::function<void(const TreeCounts& done, const QByteArray& currentPath)> progress;
};

// Copies the file, link or folder at `source` to `destination`, which must not exist. Permissions and
// modification times come along. On failure or cancellation whatever was made at `destination` is removed again.
bool copyTree(const QString& source, const QString& destination, const CopyControl& control, platform::Error* error);
bool copyTree(const QByteArray& source, const QByteArray& destination, const CopyControl& control,
              platform::Error* error);

// Creates the folder and every missing folder above it; true when it exists as a folder afterwards.
bool createDirectories(const QString& path, platform::Error* error);

// Removes the file, link or folder at `path` depth-first; the first failure stops it.
bool removeTree(const QString& path, platform::Error* error);
bool removeTree(const QByteArray& path, platform::Error* error);

// Moves `source` to `destination`, which must not exist (an existing one fails with EEXIST). A rename where the
// file system allows it; across file systems, when `copyAcrossDevices` is set, a synced copy and then removal
// of the source, otherwise EXDEV.
bool moveItem(const QString& source, const QString& destination, bool copyAcrossDevices, const CopyControl& control,
              platform::Error* error);
bool moveItem(const QByteArray& source, const QByteArray& destination, bool copyAcrossDevices,
              const CopyControl& control, platform::Error* error);

// A path joined with one entry name.
QByteArray childPath(const QByteArray& folder, const QByteArray& name);

// An NSPOSIXErrorDomain error for errno with the path under NSFilePathErrorKey.
platform::Error posixError(int errnoValue, const QByteArray& path);

}  // namespace foundation::filetree
