#pragma once

#include <QDateTime>
#include <QString>

// A crash, feedback or plain report and what it gathers. So far: the user's identity that every report carries
// and the search for an application's newest crash log, with the per-application date of the last crash check,
// all kept in the standard user defaults.
class MVFeedbackReport
{
public:
    // The newest crash log of the application named `name` in foundation::diagnosticReportsFolder(): a regular
    // file (never a link) whose name is `name`, "_", anything, and ".crash" or ".ips", modified no earlier than
    // the application's last crash check. Empty when none qualifies; `*date` (when asked for) gets the log's date,
    // or the last check's when no log qualified.
    // A null name is a programming error.
    static QString latestCrashLogFileForApplicationNamed(const QString& name, QDateTime* date = nullptr);

    // The stored time of the last crash check for `name` ("MVFeedbackDateOfLastCrashCheckDate"), or a null
    // date. A single stored date (the older form) is first converted to {CFBundleExecutable: that date}.
    static QDateTime latestCrashCheckDateForApplicationNamed(const QString& name);
    // Stores the current time for `name`, keeping the other names' dates.
    static void updateLatestCrashCheckDateForApplicationNamed(const QString& name);

    // The text under "MVFeedbackUserEmailAddress".
    static QString defaultUserEmail();
    // The text under "MVFeedbackAnonymousUserUUID"; when missing, a new UUID in its standard text form (upper-case
    // hexadecimal groups 8-4-4-4-12) is stored there first. Thread-safe: concurrent first calls agree on one.
    static QString userUUID();
};
