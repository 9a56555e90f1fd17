#pragma once

// File-manager additions: safe file names, free paths for new files and folders, folder sizes, file types,
// moving folder contents and removing folders.
//
// Paths are plain strings. "Exists" means something is at the path, a dangling symbolic link included, so a
// name that is taken is never handed out as free. None of these follow a symbolic link inside a folder.

#include "platform/Error.h"

#include <QString>

namespace foundation {

// A name safe to use as one file or folder name: the canonical decomposed form, without control characters,
// with every "/" turned into ":", and cut to at most 255 bytes of UTF-8 on a character boundary, which is what
// a Linux file system accepts. A null string when nothing usable is left: "", "." or "..".
QString validatedFileName(const QString& name);

// `path` when nothing exists there; otherwise the first free "<name> 2", "<name> 3", ... in the same folder,
// with the extension (if any) kept at the end: "Clip.mov" gives "Clip 2.mov", the folder "Rec" gives "Rec 2".
QString uniquePathForFileWithDesiredPath(const QString& path);

// `path` when nothing exists there; otherwise the first free "<name> copy", "<name> copy 1", "<name> copy 2",
// ... in the same folder, with the extension kept at the end.
QString pathForDuplicateOfFileAtPath(const QString& path);

// Copies the file or folder at `path` to pathForDuplicateOfFileAtPath(path) and returns the copy's path, or a
// null string and *error.
QString duplicateFileAtPath(const QString& path, platform::Error* error);

// The sum of the sizes of the files directly inside a folder, hidden ones included; subfolders add nothing.
// 0 for an empty path, a path that is not a readable folder, or an empty folder.
quint64 totalFileSizeOfItemAtPath(const QString& path);

// What `file -b` says about the file (for example "PNG image data, 1 x 1, 8-bit/color RGBA, non-interlaced"),
// without the final newline; a null string when the tool fails or says nothing. Blocks until the tool is done.
QString fileTypeForFileAtPath(const QString& path);

// Moves every entry of `sourceFolder` whose name does not begin with "." into `destinationFolder` under the
// same name. With `replace`, an entry already at the destination is removed first; without it, such entries
// stay where they are. The first failure stops the move and returns false; a source folder that cannot be
// listed is a failure too.
bool moveContentsOfDirectoryAtPath(const QString& sourceFolder, const QString& destinationFolder, bool replace,
                                   platform::Error* error = nullptr);

// Removes a folder depth-first, its own contents first; the first failure stops it and returns false. A
// symbolic link inside is removed as a link; what it points to stays.
bool removeDirectoryAtPath(const QString& path, platform::Error* error = nullptr);

}  // namespace foundation
