#include "app/shell/defaults/XRConsents.h"

namespace consents {

bool linkCommandsAlwaysAllowed(const platform::UserDefaultsStore& defaults)
{
    return defaults.boolForKey(XRLinkCommandsAlwaysAllowedKey);
}

bool setLinkCommandsAlwaysAllowed(bool allowed, platform::UserDefaultsStore& defaults)
{
    // Taking the choice back removes it, so the question comes again.
    return allowed ? defaults.setValue(XRLinkCommandsAlwaysAllowedKey, true)
                   : defaults.removeValue(XRLinkCommandsAlwaysAllowedKey);
}

XRErrorReportConsent errorReportConsent(const platform::UserDefaultsStore& defaults)
{
    switch (defaults.integerForKey(XRErrorReportConsentKey)) {
    case 1: return XRErrorReportConsent::Allowed;
    case 2: return XRErrorReportConsent::Declined;
    default: return XRErrorReportConsent::NotAsked;
    }
}

bool setErrorReportConsent(XRErrorReportConsent consent, platform::UserDefaultsStore& defaults)
{
    if (consent == XRErrorReportConsent::NotAsked)
        return defaults.removeValue(XRErrorReportConsentKey);
    return defaults.setValue(XRErrorReportConsentKey, QVariant::fromValue<qint32>(static_cast<qint32>(consent)));
}

}  // namespace consents
