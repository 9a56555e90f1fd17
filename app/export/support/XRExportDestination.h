#pragma once

#include "platform/Error.h"

#include <QString>

// Exports never write into their destination directly: a worker writes a temporary file beside it, and only a
// finished file replaces the destination, in one rename. A failed, cancelled or killed export leaves the old
// destination as it was. The temporary file's name comes from the destination and the export identifier, so
// whoever ran an export that died can find and remove what it left.
//
// Plain functions; safe on any thread.
namespace XRExportDestination {

// "<destination's folder>/.<destination's name>.<identifier>.tessaro-partial". Characters of the identifier
// other than ASCII letters, digits and '-' become '_', and the destination's name is shortened (at a character
// boundary) so that the whole name fits the file system's 255 bytes.
QString temporaryPath(const QString& destinationPath, const QString& exportIdentifier);

// Refuses a destination that is a folder (POSIX EISDIR) or a path without a file name (POSIX ENOENT).
bool checkDestination(const QString& destinationPath, platform::Error* error);

// Moves the finished temporary file over the destination and makes the rename durable. On failure the
// temporary file is removed and the destination left alone.
bool commit(const QString& temporaryPath, const QString& destinationPath, platform::Error* error);

// Removes the temporary file if one is there; never a folder, never recursively.
void discard(const QString& temporaryPath);

}  // namespace XRExportDestination
