#include "feedback/MVFeedbackReport.h"

#include "foundation/MVDiagnosticReport.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/UserDefaultsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <QVariantMap>

#include <mutex>

namespace {

const QString kUserEmailKey = QStringLiteral("MVFeedbackUserEmailAddress");
const QString kAnonymousUserUUIDKey = QStringLiteral("MVFeedbackAnonymousUserUUID");

const QString kCrashCheckDatesKey = QStringLiteral("MVFeedbackDateOfLastCrashCheckDate");

std::mutex g_uuidMutex;
std::mutex g_crashCheckMutex;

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

}  // namespace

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
