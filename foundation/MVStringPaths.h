#pragma once

// Operations on path strings, "/" being the separator. Components are the non-empty pieces between separators,
// with a leading "/" as the first component of an absolute path; a trailing separator adds none.

#include <QString>

namespace foundation {

// `string` inserted between the name and its extension: "/a/report.txt" with " 2" gives "/a/report 2.txt". A
// name without an extension (a leading point does not start one) gets `string` at its end and no point.
QString stringByAppendingStringBeforePathExtension(const QString& path, const QString& string);
// The relative path from `basePath` to `path`: the leading components both share are dropped (each of `path`'s
// components matched without regard to case against the base's, in which "*" and "?" act as wildcards), then
// one ".." for each remaining base component, then the remaining components of `path`.
QString stringByMakingRelativeToPath(const QString& path, const QString& basePath);
// When `basePath` occurs anywhere in `path`: the components of `path` after as many leading components as the
// base has, joined as a path. Otherwise `path` unchanged.
QString stringByMakingSubpathOfPath(const QString& path, const QString& basePath);

// Without one leading (trailing) "/", if there is one.
QString stringByDeletingLeadingPathSeparator(const QString& path);
QString stringByDeletingTrailingPathSeparator(const QString& path);
QString stringByTrimmingPathSeparators(const QString& path);
// With a trailing "/" unless it has one.
QString stringByAppendingPathSeparator(const QString& path);

// Equal after one trailing "/" is removed from each; case-sensitive.
bool isEqualToPath(const QString& path, const QString& otherPath);
// True when `otherPath` lies inside `path`: with a trailing "/" each, `otherPath` begins with `path` and is
// longer.
bool isAnAncestorOfPath(const QString& path, const QString& otherPath);

}  // namespace foundation
