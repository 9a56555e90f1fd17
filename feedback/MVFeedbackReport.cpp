#include "feedback/MVFeedbackReport.h"

#include "foundation/MVDiagnosticReport.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaultsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <QVariantMap>

#include <QFile>
#include <QRegularExpression>

#include <systemd/sd-journal.h>

#include <algorithm>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kUserEmailKey = QStringLiteral("MVFeedbackUserEmailAddress");
const QString kAnonymousUserUUIDKey = QStringLiteral("MVFeedbackAnonymousUserUUID");

const QString kCrashCheckDatesKey = QStringLiteral("MVFeedbackDateOfLastCrashCheckDate");

std::mutex g_uuidMutex;
std::mutex g_crashCheckMutex;
std::mutex g_journalMutex;
QStringList g_journalFiles;

const QString kConsoleSeparator = QStringLiteral("\n\n\n================================\n\n\n");

// The crash-check dates, the older single-date form converted (and stored converted). Call with
// g_crashCheckMutex held.
QVariantMap crashCheckDates()
{
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::standard();
    const QVariant stored = defaults.valueForKey(kCrashCheckDatesKey);
    if (stored.metaType() != QMetaType::fromType<QDateTime>())
        return stored.toMap();
    QVariantMap converted;
    const QString executable = platform::mainBundleInfoValue(QStringLiteral("CFBundleExecutable")).toString();
    if (!executable.isEmpty())
        converted.insert(executable, stored);
    defaults.setValue(kCrashCheckDatesKey, converted);
    return converted;
}

// At most `limit` bytes of a regular file, never through a link; a null text when it cannot be read.
QString readBoundedFile(const QString& path, qsizetype limit)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat status {};
    QByteArray data;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        data.resize(limit);
        qsizetype filled = 0;
        while (filled < limit) {
            const ssize_t got = ::read(fd, data.data() + filled, size_t(limit - filled));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            filled += got;
        }
        data.truncate(filled);
    } else {
        ::close(fd);
        return {};
    }
    ::close(fd);
    return QString::fromUtf8(data);
}

// Keys whose values grant something (a portal's restore token, a password): never part of a report.
bool isSecretKey(const QString& key)
{
    static const QRegularExpression secret(QStringLiteral("token|password|secret|credential|privatekey"),
                                           QRegularExpression::CaseInsensitiveOption);
    return secret.match(key).hasMatch();
}

QString bundleString(const QVariantMap& info, const char* key)
{
    return info.value(QLatin1String(key)).toString();
}

QString orEmpty(const QString& value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

}  // namespace

QString MVFeedbackReport::executableName(const QVariantMap& info)
{
    const QString executable = bundleString(info, "CFBundleExecutable");
    return executable.isEmpty() ? bundleString(info, "CFBundleName") : executable;
}

QString MVFeedbackReport::defaultUserEmail()
{
    return platform::UserDefaultsStore::standard().stringForKey(kUserEmailKey);
}

QString MVFeedbackReport::userUUID()
{
    std::lock_guard lock(g_uuidMutex);
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::standard();
    QString uuid = defaults.stringForKey(kAnonymousUserUUIDKey);
    if (uuid.isEmpty()) {
        uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        defaults.setValue(kAnonymousUserUUIDKey, uuid);
    }
    return uuid;
}

QDateTime MVFeedbackReport::latestCrashCheckDateForApplicationNamed(const QString& name)
{
    MV_ASSERT(!name.isNull());
    std::lock_guard lock(g_crashCheckMutex);
    return crashCheckDates().value(name).toDateTime();
}

void MVFeedbackReport::updateLatestCrashCheckDateForApplicationNamed(const QString& name)
{
    MV_ASSERT(!name.isNull());
    std::lock_guard lock(g_crashCheckMutex);
    QVariantMap dates = crashCheckDates();
    dates.insert(name, QDateTime::currentDateTimeUtc());
    platform::UserDefaultsStore::standard().setValue(kCrashCheckDatesKey, dates);
}

QString MVFeedbackReport::latestCrashLogFileForApplicationNamed(const QString& name, QDateTime* date)
{
    MV_ASSERT(!name.isNull());
    QDateTime bestDate = latestCrashCheckDateForApplicationNamed(name);
    QString bestPath;
    // The "_" is the writer's separator: "Tessaro" never takes the logs of "Tessaro Controls". Links are left
    // alone, so nothing outside the folder (a key file, say) can be read into a report through one.
    const QString prefix = name + QLatin1Char('_');
    const QFileInfoList entries =
        QDir(foundation::diagnosticReportsFolder()).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString fileName = entry.fileName();
        if (!fileName.startsWith(prefix)
            || !(fileName.endsWith(QLatin1String(".crash")) || fileName.endsWith(QLatin1String(".ips"))))
            continue;
        const QDateTime modified = entry.lastModified();
        if (bestDate.isValid() && modified < bestDate)
            continue;
        bestPath = entry.filePath();
        bestDate = modified;
    }
    if (date && bestDate.isValid())
        *date = bestDate;
    return bestPath;
}

void MVFeedbackReport::setJournalFiles(const QStringList& files)
{
    std::lock_guard lock(g_journalMutex);
    g_journalFiles = files;
}

QString MVFeedbackReport::consoleLogSince(const QDateTime& since, const QString& name, const QStringList& journalFiles)
{
    QStringList files = journalFiles;
    if (files.isEmpty()) {
        std::lock_guard lock(g_journalMutex);
        files = g_journalFiles;
    }
    sd_journal* journal = nullptr;
    int opened;
    if (files.isEmpty()) {
        opened = sd_journal_open(&journal, SD_JOURNAL_LOCAL_ONLY | SD_JOURNAL_CURRENT_USER);
    } else {
        QList<QByteArray> encoded;
        std::vector<const char*> paths;
        for (const QString& file : files)
            encoded += QFile::encodeName(file);
        for (const QByteArray& path : encoded)
            paths.push_back(path.constData());
        paths.push_back(nullptr);
        opened = sd_journal_open_files(&journal, paths.data(), 0);
    }
    if (opened < 0 || !journal)
        return QString();

    // Only our own processes: the journal a user may read holds other programs' lines too.
    const QByteArray identifier = "SYSLOG_IDENTIFIER=" + name.toUtf8();
    const QByteArray uid = "_UID=" + QByteArray::number(::getuid());
    sd_journal_add_match(journal, identifier.constData(), size_t(identifier.size()));
    sd_journal_add_match(journal, uid.constData(), size_t(uid.size()));
    const std::uint64_t sinceMicroseconds = std::uint64_t(std::max<qint64>(0, since.toMSecsSinceEpoch())) * 1000;
    sd_journal_seek_realtime_usec(journal, sinceMicroseconds);

    QStringList lines;
    qsizetype bytes = 0;
    while (sd_journal_next(journal) > 0) {
        std::uint64_t when = 0;
        if (sd_journal_get_realtime_usec(journal, &when) < 0 || when < sinceMicroseconds)
            continue;
        const void* data = nullptr;
        size_t length = 0;
        if (sd_journal_get_data(journal, "MESSAGE", &data, &length) < 0)
            continue;
        const QByteArray field(static_cast<const char*>(data), qsizetype(length));
        const QString message = QString::fromUtf8(field.mid(8));  // after "MESSAGE="
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(when / 1000), Qt::UTC);
        const QString line = date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")) + QStringLiteral(": ")
                             + message + QLatin1Char('\n');
        lines += line;
        bytes += line.size();
        // The newest lines tell most about a crash: the oldest go first.
        while (bytes > kMaximumConsoleLogBytes && !lines.isEmpty())
            bytes -= lines.takeFirst().size();
    }
    sd_journal_close(journal);
    if (lines.isEmpty())
        return QString();
    return QStringLiteral("Recent Messages:\n") + lines.join(QString()) + QStringLiteral("...");
}

QString MVFeedbackReport::preferences(const QString& identifier)
{
    if (!platform::UserDefaultsStore::isValidDomainName(identifier))
        return QString();
    QVariantMap domain = platform::UserDefaultsStore::standard().persistentDomain(identifier);
    for (auto it = domain.begin(); it != domain.end();) {
        if (isSecretKey(it.key()))
            it = domain.erase(it);
        else
            ++it;
    }
    platform::Error error;
    const QByteArray xml = platform::writePropertyList(domain, platform::PropertyListFormat::Xml, &error);
    QString text = xml.isEmpty() ? QString() : QString::fromUtf8(xml);
    if (text.size() > kMaximumPreferencesBytes)
        text.truncate(kMaximumPreferencesBytes);
    return text;
}

void MVFeedbackReport::gatherInfo(const platform::SystemProfileSources& sources)
{
    if (m_didGatherInfo)
        return;
    m_didGatherInfo = true;
    const QDateTime since = QDateTime::currentDateTimeUtc().addSecs(-3600);
    m_email = defaultUserEmail();
    m_userUUID = userUUID();
    m_comments = QString();
    m_systemProfile.emplace(sources);
    if (m_type != Crash)
        return;
    m_consoleLog = consoleLogSince(since, m_applicationName);
    if (!m_applicationIdentifier.isEmpty())
        m_preferences = preferences(m_applicationIdentifier);
    if (!m_crashLogFilePath.isEmpty())
        m_crashLog = readBoundedFile(m_crashLogFilePath, kMaximumCrashLogBytes);
}

MVFeedbackReport::Fields MVFeedbackReport::dictionary() const
{
    const QString reportType = m_type == Crash      ? QStringLiteral("crash")
                               : m_type == Feedback ? QStringLiteral("feedback")
                                                    : QStringLiteral("report");
    Fields fields = {
        {QStringLiteral("application"), orEmpty(m_applicationName)},
        {QStringLiteral("longVersion"), orEmpty(m_applicationLongVersion)},
        {QStringLiteral("shortVersion"), orEmpty(m_applicationShortVersion)},
        {QStringLiteral("bundleVersion"), orEmpty(m_applicationBundleVersion)},
        {QStringLiteral("userUUID"), orEmpty(m_userUUID)},
        {QStringLiteral("email"), orEmpty(m_email)},
        {QStringLiteral("comments"), orEmpty(m_comments)},
        {QStringLiteral("reportType"), reportType},
    };
    if (m_type == Crash) {
        fields.append({QStringLiteral("crashLog"), orEmpty(m_crashLog)});
        QString console = orEmpty(m_additionalCrashInfo);
        if (!m_consoleLog.isEmpty()) {
            if (!console.isEmpty())
                console += kConsoleSeparator;
            console += m_consoleLog;
        }
        fields.append({QStringLiteral("consoleLog"), console});
    }
    fields.append({QStringLiteral("preferences"), orEmpty(m_preferences)});
    fields.append({QStringLiteral("systemProfile"), m_systemProfile ? m_systemProfile->stringValue() : QStringLiteral("")});
    for (const auto& [key, value] : m_additionalInfo) {
        auto same = std::find_if(fields.begin(), fields.end(), [&key](const auto& field) { return field.first == key; });
        if (same != fields.end())
            same->second = value;
        else
            fields.append({key, value});
    }
    return fields;
}

std::shared_ptr<MVFeedbackReport> MVFeedbackReport::feedbackReport()
{
    auto report = std::make_shared<MVFeedbackReport>(Feedback);
    const QVariantMap info = platform::mainBundleInfo();
    report->setApplicationName(executableName(info));
    report->setApplicationIdentifier(bundleString(info, "CFBundleIdentifier"));
    report->setApplicationBundleVersion(bundleString(info, "CFBundleVersion"));
    report->setApplicationLongVersion(bundleString(info, "CFBundleLongVersionString"));
    report->setApplicationShortVersion(bundleString(info, "CFBundleShortVersionString"));
    report->gatherInfo();
    return report;
}

std::shared_ptr<MVFeedbackReport> MVFeedbackReport::latestCrashReport()
{
    return latestCrashReportForApplicationBundle(platform::mainBundleInfo());
}

std::shared_ptr<MVFeedbackReport> MVFeedbackReport::latestCrashReportForApplicationBundle(const QVariantMap& info)
{
    const QString name = executableName(info);
    if (name.isEmpty())
        return nullptr;
    const QString path = latestCrashLogFileForApplicationNamed(name);
    if (path.isEmpty())
        return nullptr;
    auto report = std::make_shared<MVFeedbackReport>(Crash);
    report->setApplicationName(name);
    report->setApplicationIdentifier(bundleString(info, "CFBundleIdentifier"));
    report->setApplicationBundleVersion(bundleString(info, "CFBundleVersion"));
    report->setApplicationLongVersion(bundleString(info, "CFBundleLongVersionString"));
    report->setApplicationShortVersion(bundleString(info, "CFBundleShortVersionString"));
    report->setCrashLogFilePath(path);
    report->gatherInfo();
    return report;
}

std::shared_ptr<MVFeedbackReport> MVFeedbackReport::latestCrashReportForApplicationNamed(const QString& name,
                                                                                         const QString& identifier)
{
    const QString path = latestCrashLogFileForApplicationNamed(name);
    if (path.isEmpty())
        return nullptr;
    auto report = std::make_shared<MVFeedbackReport>(Crash);
    report->setApplicationName(name);
    report->setApplicationIdentifier(identifier);
    report->setCrashLogFilePath(path);
    return report;
}
