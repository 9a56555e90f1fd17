#pragma once

// One persistent defaults domain on disk: a dictionary in a binary property list, `<domain>.plist`, and a lock
// file beside it, `<domain>.plist.lock`. Several processes (the application and the export process) read and
// write the same domain; writers serialise on the lock file, so each write starts from the other's last write.

#include "platform/Error.h"

#include <QString>
#include <QVariantMap>

#include <functional>

#include <sys/types.h>

namespace platform {

// Thread-safe: holds only its path; every call works on the file.
class UserDefaultsDomainFile
{
public:
    // What identifies one version of the file. Every write replaces the file (a new inode and change time), so
    // an equal stamp means the contents read earlier are still current.
    struct Stamp
    {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const Stamp&) const = default;
    };

    explicit UserDefaultsDomainFile(QString path);

    const QString& path() const { return m_path; }
    QString lockPath() const { return m_path + QStringLiteral(".lock"); }

    Stamp currentStamp() const;

    // The stored dictionary; a missing file is an empty one. A damaged file, or one that holds something other
    // than a dictionary, is logged and read as empty, since defaults are outside input. Fails only when the file
    // exists but cannot be read. *stamp (optional) describes the version read, or an older one.
    bool read(QVariantMap* values, Stamp* stamp, Error* error) const;

    // Under the domain's lock: re-reads the file, lets `change` edit the dictionary and, when it returns true,
    // writes the dictionary back atomically. *values and *stamp (optional) receive what the file holds afterwards.
    // Fails, leaving the file as it was, when the folder or the lock cannot be made, when the file cannot be
    // read, or when a value is not a property-list type.
    bool modify(const std::function<bool(QVariantMap&)>& change, QVariantMap* values, Stamp* stamp,
                Error* error) const;

    // Deletes the file under the domain's lock; a missing file is no failure.
    bool remove(Error* error) const;

private:
    QString m_path;
};

}  // namespace platform
