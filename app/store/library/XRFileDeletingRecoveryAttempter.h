#pragma once

// Removes a damaged file from an error alert: the error carries the file's URL under NSURLErrorKey and sets its
// own recovery options, the second of which removes the file.
//
// The URL may have come from another process (the export process sends such errors), so the application side
// attaches the attempter only through attachToError(), and only a single file (or link) is removed, never a
// folder and its contents.

#include "foundation/MVErrorRecoveryAttempter.h"

#include <QString>

#include <functional>

class XRFileDeletingRecoveryAttempter : public MVErrorRecoveryAttempter
{
public:
    static constexpr int kRemoveOption = 1;

    // "Remove" gives whether the file is gone; any other option, or an error without a URL, gives true.
    bool attemptRecoveryFromError(const platform::Error& error, int optionIndex);
    void attemptRecoveryFromError(const platform::Error& error, int optionIndex,
                                  const std::function<void(bool didRecover)>& didRecover);
    bool recoverFromError(const platform::Error& error, int optionIndex) override;

    // Attaches a new attempter to `error` when the item its URL names may be removed: the export's own
    // destination (known on this side), or a regular file inside the recording's package folder, links in its
    // folder path resolved. Otherwise the error loses its recovery options and any attempter, so that its alert
    // offers no removal. Either path may be empty. Returns whether an attempter was attached.
    static bool attachToError(platform::Error& error, const QString& exportDestinationPath,
                              const QString& movieFolderPath);
};
