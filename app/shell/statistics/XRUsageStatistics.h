#pragma once

// Per calendar week, how many recordings the user made and how many seconds they lasted, in the user defaults
// under "weeklyStats". Every update check sends the weeks other than the current one; a scheduled check that got
// an answer clears the weeks before the current one. Nothing else is counted and nothing identifies the user.
//
// The week key is year × 100 + week, where the year is the Gregorian calendar year of today's date in the user's
// time zone and the week is that date's ISO 8601 week (weeks start on Monday; week 1 holds the year's first
// Thursday). The year is the calendar year, not the ISO week-numbering year, so the last days of December that
// belong to week 1 give "<ending year>01" (smaller than the keys just before), and the first days of January that
// belong to the previous year's last week give "<new year>52" or "<new year>53" (larger than the keys just after).
// Digits are always ASCII, whatever the locale.
//
// The stored form is a keyed archive of a dictionary from the week key's decimal text to an
// XRUsageStatisticsWeeklyStats record (our archiver's dictionaries have text keys). Unreadable data counts as no
// statistics and is left in place until the next addition replaces it.
//
// Main thread; each operation reads the defaults afresh and writes them back at once. QtCore only.

#include "app/shell/statistics/XRUsageStatisticsWeeklyStats.h"

#include <QDate>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class UserDefaultsStore;
}

class XRUsageStatistics
{
public:
    static inline const QString kWeeklyStatsKey = QStringLiteral("weeklyStats");
    using WeeklyStats = QMap<qint64, std::shared_ptr<XRUsageStatisticsWeeklyStats>>;

    // What the statistics read: the defaults (null: the standard store) and today's date in the user's time
    // zone (empty: the system clock).
    struct Services {
        platform::UserDefaultsStore* defaults = nullptr;
        std::function<QDate()> today;
    };
    static void setServices(Services services);

    static void addRecordingOfLength(quint64 seconds);
    // The seconds of a recording as it is counted: truncated to whole seconds, negative or not finite as 0.
    static quint64 countedSeconds(double seconds);
    // The weeks other than the current one as compact JSON text ({} when there are none); nothing only when the
    // text cannot be made.
    static std::optional<QString> pastWeeklyStatsJSON();
    // Removes the weeks whose key is below the current one.
    static void resetPastWeeklyStats();
    // Removes exactly these weeks (the ones a check sent), whatever the current week is now.
    static void removeWeeks(const QList<qint64>& weekKeys);
    static qint64 currentWeekNumber();
    static qint64 weekNumberForDate(const QDate& date);
    static WeeklyStats weeklyStats();
    static void saveWeeklyStats(const WeeklyStats& stats);
    // The week keys of a JSON text made by pastWeeklyStatsJSON().
    static QList<qint64> weekKeysOfJSON(const QString& json);
};
