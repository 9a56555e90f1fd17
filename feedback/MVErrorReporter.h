#pragma once

#include "platform/Error.h"
#include "platform/SystemProfileSources.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

// Sends one error, with a short description of the application and the machine, to the feedback endpoint, in
// the background and without any user interface; and the plain-text rendering of an error that the error report
// and the support e-mail share.
//
// Nothing leaves without the user's consent: the shell installs the consent it has stored, and the sending
// itself is the report submitter's, installed as a hook as well. Without either, reportError() does nothing.
class MVErrorReporter
{
public:
    // Form fields in the order they are sent.
    using Fields = QList<QPair<QString, QString>>;

    struct Hooks {
        // The shell's stored answer to "send error reports?". Asked on the reporting thread before anything is
        // gathered.
        std::function<bool()> consent;
        // Posts the fields to the endpoint; its answer is not examined.
        std::function<void(const Fields& fields)> send;
    };
    // Thread-safe. Reports already under way keep the hooks they started with.
    static void setHooks(Hooks hooks);

    // Returns at once: the report is built (the machine profile takes a moment) and sent on the global thread
    // pool. The error is copied before it crosses threads.
    static void reportError(const platform::Error& error);

    // The report of `error` with the anonymous user identifier `userUUID` and a profile read from `sources`; the
    // application's names and versions come from the main bundle information.
    MVErrorReporter(platform::Error error, QString userUUID,
                    const platform::SystemProfileSources& sources = platform::SystemProfileSources::system());

    // The fourteen fields of the error report, every missing value as the empty text. This is exactly what is
    // sent, so the shell can show it when it asks for consent.
    const Fields& dictionary() const { return m_fields; }

    // What reportError() would send for `error`, one "<field>: <value>" block per field, for the shell's consent
    // question.
    static QString textOfReport(const platform::Error& error);

    // "Error Description: …", the reason and suggestion lines when there are any, "<domain> (<code>)", an empty
    // line, then the user info in key order (the texts above, the recovery attempter and "email" left out), an
    // underlying error as a braced block of its own text with every line indented by a tab.
    static QString stringForError(const platform::Error& error);

    // `text` split at every "\n", each piece written as `prefix`, the piece and "\n" (so a text that ends in "\n"
    // gives a last line of only the prefix).
    static QString stringByPrefixingLinesOfString(const QString& text, const QString& prefix);

private:
    Fields m_fields;
};
