#pragma once

#include "platform/Error.h"

#include <QString>

#include <functional>

// Unpacks a downloaded, already verified update archive in-process (libarchive; no shell, no environment
// variable) and finds the new application in it.
//
// Types follow the file name's ending, in any case: ".zip"; ".tgz" or ".tar.gz"; ".tbz" or ".tar.bz"; ".tar".
// Anything else (".gz" alone among them) is not unpacked. No entry lands outside the unpack folder: absolute
// names, ".." components, links whose target leaves the folder and writes through a link are refused, and the
// whole unpacking fails on the first refused entry or failed write (a full disk among them).
class MVUpdateUnarchiver
{
public:
    using ProgressHandler = std::function<void()>;
    // The unpacked application's folder, or empty; the error is null on success and for an unhandled type.
    using CompletionHandler = std::function<void(const QString& applicationPath, const platform::Error& error)>;

    // Unpacks on the global queue into a fresh folder beside the archive and calls `completion` on the main
    // queue. For an unhandled type it calls `completion` at once, on the calling thread, with neither an
    // application nor an error. The progress handler runs on the main queue at most every 0.1 s.
    static void unarchive(const QString& archivePath, ProgressHandler progress, CompletionHandler completion);

    // The unpacking itself, on the calling thread: extracts into `destination` (which must exist) and answers
    // false with the error's reason text on the first failure. `progress` is called on this thread.
    static bool extract(const QString& archivePath, const QString& destination, const ProgressHandler& progress,
                        QString* reason);

    // Whether the archive's name has a handled type.
    static bool isHandledType(const QString& archivePath);

    // The first entry of the folder (not its sub-folders) that is an application folder with this bundle
    // identifier; empty when none.
    static QString findUnarchivedApplicationInDirectory(const QString& folder, const QString& identifier);

    // The folder unarchive() unpacks into: "<archive path>.unpacked".
    static QString unpackFolderForArchive(const QString& archivePath);

    static platform::Error unarchiveError(const QString& reason);
};
