#include "app/store/library/XRMovieRepairingRecoveryAttempter.h"

#include "app/store/library/XRCapturedMovieManager.h"

QStringList XRMovieRepairingRecoveryAttempter::options()
{
    return {QStringLiteral("Repair"), QStringLiteral("Not Now")};
}

bool XRMovieRepairingRecoveryAttempter::attemptRecoveryFromError(const platform::Error& error, int optionIndex)
{
    if (optionIndex == kRepairOption) {
        const QString path = error.userInfo().value(platform::NSFilePathErrorKey).toString();
        if (!path.isEmpty())
            XRCapturedMovieManager::sharedInstance().repairMovieAtPath(path);
    }
    return true;
}

void XRMovieRepairingRecoveryAttempter::attemptRecoveryFromError(const platform::Error& error, int optionIndex,
                                                                 const std::function<void(bool)>& didRecover)
{
    const bool recovered = attemptRecoveryFromError(error, optionIndex);
    if (didRecover)
        didRecover(recovered);
}

bool XRMovieRepairingRecoveryAttempter::recoverFromError(const platform::Error& error, int optionIndex)
{
    return attemptRecoveryFromError(error, optionIndex);
}
