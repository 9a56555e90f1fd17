#pragma once

// Removes a damaged file from an error alert: the error carries the file's URL under NSURLErrorKey and sets its
// own recovery options, the second of which removes the file.
//
// The URL may have come from another process, so only a single file (or link) is removed, never a folder and
// its contents.

#include "foundation/MVErrorRecoveryAttempter.h"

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
};
