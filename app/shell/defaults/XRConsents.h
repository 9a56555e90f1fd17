#pragma once

// What the user allowed once and for all, kept in the defaults so the preferences can show it and take it back.
//
// - Links: a start or an export asked for by a tessaro: link from a browser or xdg-open runs only after the user
//   answered the question; "Always Allow" stores XRLinkCommandsAlwaysAllowedKey as YES.
// - Error reports: an error goes to the report server only after the user agreed; the answer is stored as an
//   XRErrorReportConsent in XRErrorReportConsentKey (not asked until then).
//
// QtCore only. Any thread, like the store.

#include "platform/UserDefaultsStore.h"

#include <QString>

inline const QString XRLinkCommandsAlwaysAllowedKey = QStringLiteral("XRLinkCommandsAlwaysAllowed");
inline const QString XRErrorReportConsentKey = QStringLiteral("XRErrorReportConsent");

enum class XRErrorReportConsent : qint64 {
    NotAsked = 0,
    Allowed = 1,
    Declined = 2,
};

namespace consents {

bool linkCommandsAlwaysAllowed(const platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::standard());
bool setLinkCommandsAlwaysAllowed(bool allowed,
                                  platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::standard());

// A stored value other than 1 or 2 reads as not asked.
XRErrorReportConsent errorReportConsent(const platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::standard());
bool setErrorReportConsent(XRErrorReportConsent consent,
                           platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::standard());

}  // namespace consents
