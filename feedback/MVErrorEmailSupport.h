#pragma once

#include "platform/Error.h"
#include "platform/SystemProfileSources.h"

#include <QString>

// The support e-mail about an error: its subject, body and clipboard text, which errors offer it, and the
// mailto: address handed to the mail program. The address is built here and only here, so every way the suite
// composes a support e-mail encodes it the same way.
class MVErrorEmailSupport
{
public:
    // "mailto:<recipient>?subject=<subject>&body=<body>" with each of the three percent-encoded as UTF-8, keeping
    // only the unreserved characters (letters, digits, "-", ".", "_", "~"). An error text may hold "&", "=", "?"
    // or "#": encoded, they stay part of the body and can neither end it nor add a recipient.
    static QString mailtoURL(const QString& recipient, const QString& subject, const QString& body);

    // No when the error already has a recovery attempter of its own; otherwise yes when it, or any error down
    // its chain of underlying errors, has the user-info key "email".
    static bool shouldOfferEmailSupport(const platform::Error& error);

    // The application's name as the e-mail gives it: CFBundleName, else the program's name.
    static QString applicationName();
    // "<application name> Error".
    static QString subject();

    // The request to describe the error, a separator line, "<name> version <short version> (<bundle version>).",
    // the error text, the separator again and the machine profile read from `sources`.
    static QString standardBodyForError(const platform::Error& error,
                                        const platform::SystemProfileSources& sources =
                                            platform::SystemProfileSources::system());

    // What "Copy to Clipboard" puts there: "Send to <address>", three line breaks, the body.
    static QString clipboardText(const QString& supportAddress, const QString& body);
};
