#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>

namespace platform {

// Replaces the file at `path` with `data` so that a crash, a full disk or any failed step leaves either the old
// file or the new one whole, never a cut or empty one. The bytes go to a new file in the same folder, which is
// written, flushed to the disk and renamed over `path`; every step is checked, and on any failure the new file
// is removed and the old one stays as it was. A new file gets mode 0666 less the umask; a replaced one keeps
// its mode.
//
// False with an NSCocoaErrorDomain file-write error (640 for a full disk or quota, 513 for no permission, 642
// for a read-only volume, 512 otherwise) whose underlying error keeps the errno.
bool writeFileAtomically(const QString& path, const QByteArray& data, Error* error);

// Reads a whole file that must be a regular file (after links) of at most `maxBytes` bytes: devices, pipes and
// folders are refused before anything is read, so a package file linked to /dev/zero or a FIFO neither reads
// without end nor blocks. False with an NSCocoaErrorDomain file-read error (260 no such file, 257 no
// permission, 263 too large, 256 otherwise).
bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray* data, Error* error);

}  // namespace platform
