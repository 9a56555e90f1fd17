#pragma once

#include "feedback/MVFeedbackSystemProfile.h"
#include "platform/SystemProfileSources.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

// A crash, feedback or plain report and what it gathers: the newest crash log of an application, its recent
// messages in the journal and its preferences, the user's e-mail address and comments, the anonymous user
// identifier and a machine profile. The user's identity and the per-application crash-check dates are kept in the
// standard user defaults.
//
// What a report gathers is bounded (the crash log, the journal lines and the preferences each to a fixed size)
// and never holds a secret: only our own processes' journal lines, preferences without the keys that hold
// tokens or passwords, and crash logs read from regular files of our own folder (never through a link).
class MVFeedbackReport
{
public:
    enum Type : int { Crash = 1, Feedback = 2, Plain = 0 };
    // Form fields in the order they are sent.
    using Fields = QList<QPair<QString, QString>>;

    // Upper bounds of what a report carries; a longer text keeps its end (the newest lines) for the journal and
    // its beginning for the crash log and the preferences.
    static constexpr qsizetype kMaximumCrashLogBytes = 1 << 20;
    static constexpr qsizetype kMaximumConsoleLogBytes = 256 << 10;
    static constexpr qsizetype kMaximumPreferencesBytes = 256 << 10;

    explicit MVFeedbackReport(int type = Plain) : m_type(type) {}

    // A new feedback report (type 2), already gathered.
    static std::shared_ptr<MVFeedbackReport> feedbackReport();
    // latestCrashReportForApplicationBundle() of the main bundle information.
    static std::shared_ptr<MVFeedbackReport> latestCrashReport();
    // Null without a new crash log of the bundle's "CFBundleExecutable"; otherwise a crash report with the
    // bundle's name, identifier and versions and the log's path, already gathered.
    static std::shared_ptr<MVFeedbackReport> latestCrashReportForApplicationBundle(const QVariantMap& bundleInfo);
    // Null without a new crash log; otherwise a crash report with the name, identifier and log's path, not yet
    // gathered: the caller sets the versions and calls gatherInfo().
    static std::shared_ptr<MVFeedbackReport> latestCrashReportForApplicationNamed(const QString& name,
                                                                                  const QString& identifier);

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

    // The bundle's "CFBundleExecutable", or its "CFBundleName" when it names no executable: the name the crash
    // writer gives its logs.
    static QString executableName(const QVariantMap& bundleInfo);

    // The text under "MVFeedbackUserEmailAddress".
    static QString defaultUserEmail();
    // The text under "MVFeedbackAnonymousUserUUID"; when missing, a new UUID in its standard text form (upper-case
    // hexadecimal groups 8-4-4-4-12) is stored there first. Thread-safe: concurrent first calls agree on one.
    static QString userUUID();

    // "Recent Messages:\n", one "<date>: <message>\n" line per journal entry of our own user whose
    // SYSLOG_IDENTIFIER is `name`, at or after `since`, oldest first, then "..."; the empty text when there is
    // none or no journal can be read. `journalFiles` replaces the user's journal (tests read a file they made).
    static QString consoleLogSince(const QDateTime& since, const QString& name, const QStringList& journalFiles = {});
    // The journal files every later consoleLogSince() reads instead of the user's journal; empty: the journal.
    static void setJournalFiles(const QStringList& files);
    // The persistent defaults domain `identifier` as an XML property list, without the keys that hold a secret.
    static QString preferences(const QString& identifier);

    // Fills the report once: e-mail address, anonymous user identifier, empty comments, a machine profile read
    // from `sources`; for a crash report also the journal lines of the last hour, the preferences of the
    // identifier's domain and the crash log's text. Later calls change nothing.
    void gatherInfo(const platform::SystemProfileSources& sources = platform::SystemProfileSources::system());
    bool didGatherInfo() const { return m_didGatherInfo; }

    // The form fields the submitter sends, every missing value as the empty text: "application",
    // "longVersion", "shortVersion", "bundleVersion", "userUUID", "email", "comments", "reportType", for a crash
    // report "crashLog" and "consoleLog" (the additional information, a separator after it only when the journal
    // lines follow), "preferences", "systemProfile"; then the additional fields, which take the place of a
    // standard field of the same name.
    Fields dictionary() const;

    int type() const { return m_type; }
    void setType(int type) { m_type = type; }
    QString applicationName() const { return m_applicationName; }
    void setApplicationName(const QString& value) { m_applicationName = value; }
    QString applicationDisplayName() const { return m_applicationDisplayName; }
    void setApplicationDisplayName(const QString& value) { m_applicationDisplayName = value; }
    QString applicationIdentifier() const { return m_applicationIdentifier; }
    void setApplicationIdentifier(const QString& value) { m_applicationIdentifier = value; }
    QString applicationBundleVersion() const { return m_applicationBundleVersion; }
    void setApplicationBundleVersion(const QString& value) { m_applicationBundleVersion = value; }
    QString applicationLongVersion() const { return m_applicationLongVersion; }
    void setApplicationLongVersion(const QString& value) { m_applicationLongVersion = value; }
    QString applicationShortVersion() const { return m_applicationShortVersion; }
    void setApplicationShortVersion(const QString& value) { m_applicationShortVersion = value; }
    QString userUUIDValue() const { return m_userUUID; }
    void setUserUUID(const QString& value) { m_userUUID = value; }
    QString email() const { return m_email; }
    void setEmail(const QString& value) { m_email = value; }
    QString comments() const { return m_comments; }
    void setComments(const QString& value) { m_comments = value; }
    QString crashLogFilePath() const { return m_crashLogFilePath; }
    void setCrashLogFilePath(const QString& value) { m_crashLogFilePath = value; }
    QString crashLog() const { return m_crashLog; }
    void setCrashLog(const QString& value) { m_crashLog = value; }
    QString consoleLog() const { return m_consoleLog; }
    void setConsoleLog(const QString& value) { m_consoleLog = value; }
    QString additionalCrashInfo() const { return m_additionalCrashInfo; }
    void setAdditionalCrashInfo(const QString& value) { m_additionalCrashInfo = value; }
    QString preferencesText() const { return m_preferences; }
    void setPreferences(const QString& value) { m_preferences = value; }
    const std::optional<MVFeedbackSystemProfile>& systemProfile() const { return m_systemProfile; }
    void setSystemProfile(const MVFeedbackSystemProfile& profile) { m_systemProfile = profile; }
    // Extra form fields in the order they were added.
    const Fields& additionalInfo() const { return m_additionalInfo; }
    void setAdditionalInfo(const Fields& fields) { m_additionalInfo = fields; }
    QString exception() const { return m_exception; }
    void setException(const QString& value) { m_exception = value; }

private:
    int m_type = Plain;
    QString m_applicationName;
    QString m_applicationDisplayName;
    QString m_applicationIdentifier;
    QString m_applicationBundleVersion;
    QString m_applicationLongVersion;
    QString m_applicationShortVersion;
    QString m_userUUID;
    QString m_email;
    QString m_comments;
    QString m_crashLogFilePath;
    QString m_crashLog;
    QString m_consoleLog;
    QString m_additionalCrashInfo;
    QString m_preferences;
    std::optional<MVFeedbackSystemProfile> m_systemProfile;
    Fields m_additionalInfo;
    QString m_exception;
    bool m_didGatherInfo = false;
};
