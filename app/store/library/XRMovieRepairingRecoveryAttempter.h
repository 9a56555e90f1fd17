#pragma once

// Offers the repair of a recording from an error alert: the application attaches it, with options(), to a
// failure to read a recording's frames whose user info names the package folder under NSFilePathErrorKey.

#include "foundation/MVErrorRecoveryAttempter.h"

#include <QStringList>

#include <functional>

class XRMovieRepairingRecoveryAttempter : public MVErrorRecoveryAttempter
{
public:
    static constexpr int kRepairOption = 0;

    // The recovery button titles: "Repair", "Not Now".
    static QStringList options();

    // "Repair" asks the shared library to repair the package; any other option does nothing. Both count as
    // recovered.
    bool attemptRecoveryFromError(const platform::Error& error, int optionIndex);
    // The same, then tells `didRecover`.
    void attemptRecoveryFromError(const platform::Error& error, int optionIndex,
                                  const std::function<void(bool didRecover)>& didRecover);
    bool recoverFromError(const platform::Error& error, int optionIndex) override;
};
