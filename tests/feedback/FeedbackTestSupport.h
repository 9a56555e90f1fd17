#pragma once

// What the feedback tests share: a reader of multipart form bodies of their own (independent of the writer), a
// fixed machine, a journal file made by systemd-journal-remote from export-format text, and a private state
// folder and defaults store.

#include "platform/SystemProfileSources.h"
#include "platform/UserDefaultsStore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>
#include <optional>
#include <string>

namespace feedbacktest {

using Parts = QList<QPair<QString, QString>>;

// The parts of a multipart/form-data body, read by the RFC 7578 rules: the boundary from the Content-Type
// header, each part's name from its Content-Disposition header (matched without regard to case), its value the
// bytes up to the CRLF before the next delimiter. Nothing when the body does not parse.
inline std::optional<Parts> readMultipart(const QByteArray& contentType, const QByteArray& body)
{
    const QRegularExpression boundaryPattern(QStringLiteral("^multipart/form-data;\\s*boundary=([^;\\s]+)$"));
    const QRegularExpressionMatch boundaryMatch = boundaryPattern.match(QString::fromLatin1(contentType));
    if (!boundaryMatch.hasMatch())
        return std::nullopt;
    const QByteArray delimiter = "--" + boundaryMatch.captured(1).toLatin1();
    if (!body.startsWith(delimiter))
        return std::nullopt;
    Parts parts;
    qsizetype at = delimiter.size();
    for (;;) {
        if (body.mid(at, 4) == "--\r\n" && at + 4 == body.size())
            return parts;
        if (body.mid(at, 2) != "\r\n")
            return std::nullopt;
        at += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", at);
        if (headersEnd < 0)
            return std::nullopt;
        const QString headers = QString::fromUtf8(body.mid(at, headersEnd - at));
        const QRegularExpression namePattern(QStringLiteral("^content-disposition:\\s*form-data;\\s*name=\"([^\"]*)\"$"),
                                             QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch name = namePattern.match(headers);
        if (!name.hasMatch())
            return std::nullopt;
        const qsizetype valueStart = headersEnd + 4;
        const qsizetype next = body.indexOf("\r\n" + delimiter, valueStart);
        if (next < 0)
            return std::nullopt;
        parts.append({name.captured(1), QString::fromUtf8(body.mid(valueStart, next - valueStart))});
        at = next + 2 + delimiter.size();
    }
}

inline QString part(const Parts& parts, const QString& name)
{
    for (const auto& [key, value] : parts)
        if (key == name)
            return value;
    return QStringLiteral("<missing>");
}

inline QStringList names(const Parts& parts)
{
    QStringList result;
    for (const auto& entry : parts)
        result << entry.first;
    return result;
}

inline platform::SystemProfileSources fixedMachine()
{
    platform::SystemProfileSources sources;
    sources.operatingSystemVersionText = [] { return QStringLiteral("Version 12 (Build 6.1.0-18-amd64)"); };
    sources.preferredLanguages = [] { return QStringList{QStringLiteral("en-GB")}; };
    sources.cpu64bitCapable = [] { return std::optional<int>(1); };
    sources.screens = [] { return std::vector<platform::SystemProfileSources::ScreenInfo>{}; };
    sources.hardwareReport = [] {
        return std::optional<QVariantList>(QVariantList{QVariantMap{
            {QStringLiteral("_dataType"), QStringLiteral("SPHardwareDataType")},
            {QStringLiteral("_items"), QVariantList{QVariantMap{{QStringLiteral("machine_name"), QStringLiteral("Desk")},
                                                                {QStringLiteral("number_processors"), 8}}}}}});
    };
    return sources;
}

struct JournalEntry {
    qint64 realtimeMicroseconds;
    QString identifier;
    uint uid;
    QString message;
};

// A journal file holding exactly `entries`, written by systemd-journal-remote from export-format text.
inline bool writeJournal(const QString& path, const QList<JournalEntry>& entries)
{
    QByteArray text;
    qint64 monotonic = 1;
    for (const JournalEntry& entry : entries) {
        text += "__REALTIME_TIMESTAMP=" + QByteArray::number(entry.realtimeMicroseconds) + "\n";
        text += "__MONOTONIC_TIMESTAMP=" + QByteArray::number(monotonic++) + "\n";
        text += "_BOOT_ID=0123456789abcdef0123456789abcdef\n";
        text += "MESSAGE=" + entry.message.toUtf8() + "\n";
        text += "SYSLOG_IDENTIFIER=" + entry.identifier.toUtf8() + "\n";
        text += "_UID=" + QByteArray::number(entry.uid) + "\n\n";
    }
    const QString input = path + QStringLiteral(".export");
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    QProcess remote;
    remote.setProcessChannelMode(QProcess::MergedChannels);
    remote.start(QStringLiteral("/lib/systemd/systemd-journal-remote"), {QStringLiteral("--output=") + path, input});
    return remote.waitForFinished(30000) && remote.exitCode() == 0 && QFile::exists(path);
}

// $XDG_STATE_HOME (so the crash folder) and the standard defaults of this test alone.
class PrivateState
{
public:
    PrivateState()
    {
        if (const char* old = std::getenv("XDG_STATE_HOME"))
            m_saved = old;
        setenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()).constData(), 1);
        crashFolder = m_state.path() + QStringLiteral("/tessaro/DiagnosticReports");
        QDir().mkpath(crashFolder);
        // Stores handed to setStandard are never destroyed.
        platform::UserDefaultsStore::setStandard(
            *new platform::UserDefaultsStore(QStringLiteral("org.tessaro.Tessaro"), m_defaults.path()));
    }
    ~PrivateState()
    {
        if (m_saved)
            setenv("XDG_STATE_HOME", m_saved->c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
    }
    QString defaultsFolder() const { return m_defaults.path(); }
    QString crashFolder;

private:
    QTemporaryDir m_state;
    QTemporaryDir m_defaults;
    std::optional<std::string> m_saved;
};

}  // namespace feedbacktest
