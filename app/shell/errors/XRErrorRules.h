#pragma once

// Which presented errors are reported to us and which offer the support e-mail, how an error is reshaped for
// its alert, and the support e-mail's address form. Pure; any thread.

#include "platform/Error.h"

#include <QString>
#include <QUrl>

inline const QString PLErrorSkipReportingKey = QStringLiteral("PLErrorSkipReporting");
inline const QString AVFoundationErrorDomain = QStringLiteral("AVFoundationErrorDomain");
// Set on a reshaped error that offers the support e-mail as its second button.
inline const QString XREmailErrorKey = QStringLiteral("email");

// Whether the error may be reported at all (the user's consent is asked separately).
bool shouldReportError(const platform::Error& error);
// Whether its alert offers "Email Support".
bool offersEmailSupport(const platform::Error& error);

// The error as its alert shows it: a description always, everything else in the recovery suggestion; the
// options "OK" and "Email Support" with the "email" flag when the error offers the e-mail and has no recovery
// options of its own.
platform::Error errorForPresentation(const platform::Error& error);

// The support address and the product's download page: settings of the build.
QString supportEmailAddress();
// A mailto: address to the support with the subject and body, every character but the unreserved ones
// percent-encoded, so an "&" or "?" in an error text cannot add fields.
QUrl supportMailURL(const QString& subject, const QString& body);
// What "Copy to Clipboard" puts on the clipboard.
QString supportMailClipboardText(const QString& body);
