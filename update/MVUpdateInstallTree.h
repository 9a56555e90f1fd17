#pragma once

#include <QString>

// The file work of installing, shared by the installer program and the fallback into Downloads. Each step leaves
// the application folder whole: the old version or the new one.
namespace update {

// Copies a tree (files, folders, links as links), syncing files; false with *reason on the first failure.
bool copyTree(const QString& source, const QString& target, QString* reason);
bool removeTree(const QString& path);

// The name beside `destination` under which a new version is staged, and where the old one waits to go.
QString stagingPathFor(const QString& destination);
QString asidePathFor(const QString& destination);
// Removes what an installer killed midway left beside `destination`.
void removeLeftoversBeside(const QString& destination);

// Puts `staged` at `destination` in one step (an exchange of the two names where the file system has it, else two
// renames with the old one aside). Afterwards the old version is at stagingPathFor(destination) or aside.
bool swapIntoPlace(const QString& staged, const QString& destination, QString* reason);

}  // namespace update
