#include "app/shell/statistics/XRUsageStatistics.h"

#include "platform/UserDefaultsStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class UsageStatistics : public testing::Test
{
protected:
    UsageStatistics() : store(QStringLiteral("org.tessaro.Tessaro"), folder.path())
    {
        XRUsageStatistics::setServices({&store, [this] { return today; }});
    }
    ~UsageStatistics() override { XRUsageStatistics::setServices({}); }

    QTemporaryDir folder;
    platform::UserDefaultsStore store;
    QDate today{2026, 12, 16};
};

struct WeekCase { QDate date; qint64 key; };
class UsageStatisticsWeekKey : public testing::TestWithParam<WeekCase> {};

TEST_P(UsageStatisticsWeekKey, IsTheCalendarYearWithTheIsoWeek)
{
    EXPECT_EQ(XRUsageStatistics::weekNumberForDate(GetParam().date), GetParam().key) << GetParam().date.toString(Qt::ISODate).toStdString();
}

// 28 December to 4 January over years whose first Thursday falls differently: December days of week 1 carry the
// ending year, January days of the last week carry the new year.
INSTANTIATE_TEST_SUITE_P(YearEnds, UsageStatisticsWeekKey, testing::Values(
    WeekCase{{2025, 12, 28}, 202552}, WeekCase{{2025, 12, 29}, 202501}, WeekCase{{2025, 12, 31}, 202501},
    WeekCase{{2026, 1, 1}, 202601}, WeekCase{{2026, 1, 4}, 202601}, WeekCase{{2026, 1, 5}, 202602},
    WeekCase{{2026, 12, 28}, 202653}, WeekCase{{2026, 12, 31}, 202653}, WeekCase{{2027, 1, 1}, 202753},
    WeekCase{{2027, 1, 3}, 202753}, WeekCase{{2027, 1, 4}, 202701},
    WeekCase{{2020, 12, 28}, 202053}, WeekCase{{2021, 1, 1}, 202153}, WeekCase{{2021, 1, 4}, 202101},
    WeekCase{{2024, 12, 30}, 202401}, WeekCase{{2025, 1, 1}, 202501}, WeekCase{{2025, 1, 6}, 202502}));

TEST_F(UsageStatistics, WeekKeyKeepsAsciiDigitsWhateverTheLocale)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    EXPECT_EQ(XRUsageStatistics::currentWeekNumber(), 202651);
    QLocale::setDefault(QLocale(QLocale::Thai, QLocale::Thailand));
    EXPECT_EQ(XRUsageStatistics::currentWeekNumber(), 202651);
    QLocale::setDefault(previous);
}

TEST_F(UsageStatistics, LengthsAreTruncatedBeforeTheyAreAdded)
{
    XRUsageStatistics::addRecordingOfLength(XRUsageStatistics::countedSeconds(10.9));
    XRUsageStatistics::addRecordingOfLength(XRUsageStatistics::countedSeconds(20.2));
    const auto stats = XRUsageStatistics::weeklyStats();
    ASSERT_EQ(stats.size(), 1);
    EXPECT_EQ(stats.value(202651)->numberOfRecordings(), 2u);
    EXPECT_EQ(stats.value(202651)->numberOfRecordedSeconds(), 30u);
    EXPECT_EQ(XRUsageStatistics::countedSeconds(-3.0), 0u);
    EXPECT_EQ(XRUsageStatistics::countedSeconds(std::nan("")), 0u);
}

TEST_F(UsageStatistics, PastWeeksAreSentAsJsonAndOnlyEarlierOnesCleared)
{
    today = {2026, 12, 1};  // week 49
    for (int i = 0; i < 3; ++i)
        XRUsageStatistics::addRecordingOfLength(100 + i);  // 100 + 101 + 102 seconds
    today = {2027, 1, 1};  // 202753: larger than the weeks that follow it
    XRUsageStatistics::addRecordingOfLength(5);
    today = {2026, 12, 16};  // week 51, the current one
    XRUsageStatistics::addRecordingOfLength(7);
    EXPECT_EQ(XRUsageStatistics::currentWeekNumber(), 202651);

    const std::optional<QString> json = XRUsageStatistics::pastWeeklyStatsJSON();
    ASSERT_TRUE(json);
    const QJsonObject object = QJsonDocument::fromJson(json->toUtf8()).object();
    EXPECT_EQ(object.keys(), (QStringList{QStringLiteral("202649"), QStringLiteral("202753")}));
    EXPECT_EQ(object.value(QStringLiteral("202649")).toObject().value(QStringLiteral("numberOfRecordings")).toInt(), 3);
    EXPECT_EQ(object.value(QStringLiteral("202649")).toObject().value(QStringLiteral("numberOfRecordedSeconds")).toInt(), 303);
    EXPECT_FALSE(json->contains(QLatin1Char(' ')));
    EXPECT_EQ(XRUsageStatistics::weekKeysOfJSON(*json), (QList<qint64>{202649, 202753}));

    XRUsageStatistics::resetPastWeeklyStats();
    EXPECT_EQ(XRUsageStatistics::weeklyStats().keys(), (QList<qint64>{202651, 202753}));
}

TEST_F(UsageStatistics, OnlyTheCurrentWeekGivesAnEmptyObject)
{
    EXPECT_EQ(XRUsageStatistics::pastWeeklyStatsJSON().value_or(QStringLiteral("none")), QStringLiteral("{}"));
    XRUsageStatistics::addRecordingOfLength(12);
    EXPECT_EQ(XRUsageStatistics::pastWeeklyStatsJSON().value_or(QStringLiteral("none")), QStringLiteral("{}"));
}

TEST_F(UsageStatistics, RemovingSentWeeksKeepsWeeksAddedSince)
{
    today = {2026, 12, 1};
    XRUsageStatistics::addRecordingOfLength(1);
    const QList<qint64> sent = XRUsageStatistics::weekKeysOfJSON(XRUsageStatistics::pastWeeklyStatsJSON().value());
    EXPECT_TRUE(sent.isEmpty());  // week 49 was current then
    today = {2026, 12, 9};
    XRUsageStatistics::addRecordingOfLength(2);
    const QList<qint64> sentLater = XRUsageStatistics::weekKeysOfJSON(XRUsageStatistics::pastWeeklyStatsJSON().value());
    EXPECT_EQ(sentLater, QList<qint64>{202649});
    today = {2026, 12, 16};
    XRUsageStatistics::addRecordingOfLength(3);  // week 51 arrives while the check runs
    XRUsageStatistics::removeWeeks(sentLater);
    EXPECT_EQ(XRUsageStatistics::weeklyStats().keys(), (QList<qint64>{202650, 202651}));
}

TEST_F(UsageStatistics, UnreadableDataCountsAsEmptyAndIsLeftUntilTheNextAddition)
{
    for (const QVariant& damaged : {QVariant(QByteArray("not an archive")), QVariant(QStringLiteral("text")), QVariant(42)}) {
        store.setValue(XRUsageStatistics::kWeeklyStatsKey, damaged);
        EXPECT_TRUE(XRUsageStatistics::weeklyStats().isEmpty());
        EXPECT_EQ(XRUsageStatistics::pastWeeklyStatsJSON().value_or(QString()), QStringLiteral("{}"));
        EXPECT_EQ(store.valueForKey(XRUsageStatistics::kWeeklyStatsKey), damaged);
    }
    XRUsageStatistics::addRecordingOfLength(4);
    EXPECT_EQ(XRUsageStatistics::weeklyStats().value(202651)->numberOfRecordedSeconds(), 4u);
}

}  // namespace
