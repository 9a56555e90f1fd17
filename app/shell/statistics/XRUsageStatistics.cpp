#include "app/shell/statistics/XRUsageStatistics.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>
#include <mutex>

namespace {

std::mutex g_servicesMutex;
XRUsageStatistics::Services g_services;  // guarded by g_servicesMutex

XRUsageStatistics::Services services()
{
    std::lock_guard lock(g_servicesMutex);
    return g_services;
}

platform::UserDefaultsStore& defaults()
{
    const XRUsageStatistics::Services current = services();
    return current.defaults ? *current.defaults : platform::UserDefaultsStore::standard();
}

QDate today()
{
    const XRUsageStatistics::Services current = services();
    return current.today ? current.today() : QDate::currentDate();
}

}  // namespace

void XRUsageStatistics::setServices(Services newServices)
{
    std::lock_guard lock(g_servicesMutex);
    g_services = std::move(newServices);
}

qint64 XRUsageStatistics::weekNumberForDate(const QDate& date)
{
    // QDate counts in the proleptic Gregorian calendar whatever the locale says, and the key is built from
    // integers, so no locale can change its digits.
    return qint64(date.year()) * 100 + date.weekNumber();
}

qint64 XRUsageStatistics::currentWeekNumber()
{
    return weekNumberForDate(today());
}

quint64 XRUsageStatistics::countedSeconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    if (seconds >= double(std::numeric_limits<quint64>::max()))
        return std::numeric_limits<quint64>::max();
    return quint64(std::trunc(seconds));
}

XRUsageStatistics::WeeklyStats XRUsageStatistics::weeklyStats()
{
    platform::registerCodingClass<XRUsageStatisticsWeeklyStats>();
    WeeklyStats stats;
    const QByteArray data = defaults().valueForKey(kWeeklyStatsKey).toByteArray();
    if (data.isEmpty())
        return stats;
    platform::Error error;
    const QVariant root = platform::KeyedUnarchiver::unarchivedObjectOfClasses(
        {platform::kNSDictionaryClass, XRUsageStatisticsWeeklyStats::codingClassHierarchy().value(0),
         platform::kNSNumberClass, platform::kNSStringClass},
        data, &error);
    if (root.typeId() != QMetaType::QVariantMap) {
        MVLogString(kMVLogLevelWarning, QStringLiteral("Could not read the weekly usage statistics: %1").arg(error.description()));
        return stats;
    }
    const QVariantMap map = root.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        bool isNumber = false;
        const qint64 week = it.key().toLongLong(&isNumber);
        auto record = std::dynamic_pointer_cast<XRUsageStatisticsWeeklyStats>(it.value().value<platform::CodingPtr>());
        // One damaged entry makes the whole value unreadable, as a failed unarchiving does.
        if (!isNumber || !record)
            return {};
        stats.insert(week, record);
    }
    return stats;
}

void XRUsageStatistics::saveWeeklyStats(const WeeklyStats& stats)
{
    QVariantMap map;
    for (auto it = stats.cbegin(); it != stats.cend(); ++it)
        map.insert(QString::number(it.key()), QVariant::fromValue<platform::CodingPtr>(it.value()));
    platform::Error error;
    const QByteArray data = platform::KeyedArchiver::archivedData(QVariant(map), &error);
    if (data.isEmpty())
        return;
    defaults().setValue(kWeeklyStatsKey, data);
}

void XRUsageStatistics::addRecordingOfLength(quint64 seconds)
{
    const qint64 week = currentWeekNumber();
    WeeklyStats stats = weeklyStats();
    auto record = std::make_shared<XRUsageStatisticsWeeklyStats>();
    if (const auto existing = stats.value(week)) {
        record->setNumberOfRecordings(existing->numberOfRecordings());
        record->setNumberOfRecordedSeconds(existing->numberOfRecordedSeconds());
    }
    record->setNumberOfRecordings(record->numberOfRecordings() + 1);
    record->setNumberOfRecordedSeconds(record->numberOfRecordedSeconds() + seconds);
    stats.insert(week, record);
    saveWeeklyStats(stats);
}

std::optional<QString> XRUsageStatistics::pastWeeklyStatsJSON()
{
    const qint64 current = currentWeekNumber();
    const WeeklyStats stats = weeklyStats();
    QJsonObject object;
    for (auto it = stats.cbegin(); it != stats.cend(); ++it) {
        if (it.key() == current)
            continue;
        QJsonObject week;
        week.insert(QStringLiteral("numberOfRecordings"), double(it.value()->numberOfRecordings()));
        week.insert(QStringLiteral("numberOfRecordedSeconds"), double(it.value()->numberOfRecordedSeconds()));
        object.insert(QString::number(it.key()), week);
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void XRUsageStatistics::resetPastWeeklyStats()
{
    const qint64 current = currentWeekNumber();
    WeeklyStats stats = weeklyStats();
    for (auto it = stats.begin(); it != stats.end();) {
        if (it.key() < current)
            it = stats.erase(it);
        else
            ++it;
    }
    saveWeeklyStats(stats);
}

void XRUsageStatistics::removeWeeks(const QList<qint64>& weekKeys)
{
    WeeklyStats stats = weeklyStats();
    bool changed = false;
    for (const qint64 week : weekKeys)
        changed |= stats.remove(week) > 0;
    if (changed)
        saveWeeklyStats(stats);
}

QList<qint64> XRUsageStatistics::weekKeysOfJSON(const QString& json)
{
    QList<qint64> keys;
    const QJsonObject object = QJsonDocument::fromJson(json.toUtf8()).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool isNumber = false;
        const qint64 week = it.key().toLongLong(&isNumber);
        if (isNumber)
            keys.append(week);
    }
    return keys;
}
