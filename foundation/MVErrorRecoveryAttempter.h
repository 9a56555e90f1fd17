#pragma once

#include "platform/Error.h"

#include <QMetaType>

#include <memory>

// Offers the recovery options of an error (NSLocalizedRecoveryOptionsErrorKey) and carries out the one the
// user picks. An error holds it in its user info under NSRecoveryAttempterErrorKey as a QVariant holding a
// std::shared_ptr<MVErrorRecoveryAttempter>, so copies of the error share one attempter.
class MVErrorRecoveryAttempter
{
public:
    virtual ~MVErrorRecoveryAttempter() = default;

    // Called on the main thread with the index of the chosen option. Returns true when the failed operation
    // may be tried again.
    virtual bool recoverFromError(const platform::Error& error, int optionIndex) = 0;

    // The attempter that `error` carries, or null.
    static std::shared_ptr<MVErrorRecoveryAttempter> fromError(const platform::Error& error);
};

Q_DECLARE_METATYPE(std::shared_ptr<MVErrorRecoveryAttempter>)
