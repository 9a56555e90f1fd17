#pragma once

#include <QString>

// The support e-mail about an error. The address handed to the mail program is built here and only here, so
// every way the suite composes a support e-mail encodes it the same way.
class MVErrorEmailSupport
{
public:
    // "mailto:<recipient>?subject=<subject>&body=<body>" with each of the three percent-encoded as UTF-8, keeping
    // only the unreserved characters (letters, digits, "-", ".", "_", "~"). An error text may hold "&", "=", "?"
    // or "#": encoded, they stay part of the body and can neither end it nor add a recipient.
    static QString mailtoURL(const QString& recipient, const QString& subject, const QString& body);
};
