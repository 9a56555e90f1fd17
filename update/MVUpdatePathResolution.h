#pragma once

// Resolving the symbolic links and alias files in a path. This desktop's alias file is a link entry: a ".desktop"
// file whose [Desktop Entry] group says Type=Link with a local file URL (what file managers make with "Link to
// Location"). Every answer is an absolute, clean path, or empty for "nothing".
//
// Thread-safe: only the file system is read.

#include <QString>

namespace SymlinksAndAliases {

// Resolves each component from the root in turn; nothing when the path is not absolute or a step gives nothing.
QString stringByResolvingSymlinksAndAliases(const QString& path);
// Follows links and aliases at the path itself until a folder or another kind of item; nothing when the path, or
// any path on the way, does not exist, and nothing after too many steps (a loop of links).
QString stringByIterativelyResolvingSymlinkOrAlias(const QString& path);
// The link's target (a relative one joined to the link's folder), or nothing when the path is no link.
QString stringByConditionallyResolvingSymlink(const QString& path);
// The alias's target, or nothing for any other item.
QString stringByConditionallyResolvingAlias(const QString& path);
// The conditional answers, or the path itself.
QString stringByResolvingSymlink(const QString& path);
QString stringByResolvingAlias(const QString& path);

// How many links and aliases one path may pass through.
inline constexpr int kMaximumSteps = 40;
// Alias files are small; a larger file is not read.
inline constexpr qint64 kMaximumAliasFileBytes = 64 * 1024;

}  // namespace SymlinksAndAliases
