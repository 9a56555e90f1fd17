#include "foundation/PropertyListAdditions.h"
#include "foundation/TimeZoneAdditions.h"

#include "platform/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace foundation;

struct ZoneNameCase
{
    const char* locale;
    const char* name;
    // Which of the zone's names must equal the wanted one: 0 standard, 1 short standard, 2 daylight, 3 short
    // daylight; -1 when no zone has the name.
    int nameKind;
};

class TimeZoneByName : public testing::TestWithParam<ZoneNameCase> {};

TEST_P(TimeZoneByName, FindsAZoneByAnyOfItsNamesIgnoringCase)
{
    const QLocale locale(QString::fromLatin1(GetParam().locale));
    // The first call builds the locale's table, the second reads it: both must answer alike.
    for (int call = 0; call < 2; ++call) {
        const QTimeZone zone = timeZoneWithAName(QString::fromUtf8(GetParam().name), locale);
        if (GetParam().nameKind < 0) {
            EXPECT_FALSE(zone.isValid());
            continue;
        }
        ASSERT_TRUE(zone.isValid()) << GetParam().name;
        const auto type = GetParam().nameKind < 2 ? QTimeZone::StandardTime : QTimeZone::DaylightTime;
        const auto length = GetParam().nameKind % 2 == 0 ? QTimeZone::LongName : QTimeZone::ShortName;
        EXPECT_EQ(zone.displayName(type, length, locale).toLower(), QString::fromUtf8(GetParam().name).toLower())
            << zone.id().constData();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeZoneByName,
                         testing::Values(ZoneNameCase{"en_US", "est", 1}, ZoneNameCase{"en_US", "EDT", 3},
                                         ZoneNameCase{"en_US", "central european SUMMER time", 2},
                                         ZoneNameCase{"de_DE", "MeZ", 1},
                                         ZoneNameCase{"de_DE", "Mitteleuropäische Normalzeit", 0},
                                         ZoneNameCase{"en_US", "Nowhere Standard Time", -1},
                                         ZoneNameCase{"fr_FR", "xyz", -1}, ZoneNameCase{"en_US", "", -1}));

class PropertyListFiles : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir m_dir;
};

TEST_F(PropertyListFiles, WritesBinaryAtomicallyAndReadsBackEveryType)
{
    const QVariantMap plist{
        {"text", QStringLiteral("ünï ✓")},
        {"number", QVariant::fromValue<qint64>(-42)},
        {"real", 0.5},
        {"flag", true},
        {"data", QByteArray("\0\1\2", 3)},
        {"date", QDateTime(QDate(2024, 2, 29), QTime(12, 0), QTimeZone::utc())},
        {"list", QVariantList{QVariantMap{{"nested", QStringList{"a"}}}}},
    };
    platform::Error error;
    ASSERT_TRUE(writePropertyList(plist, path("a.plist"), &error)) << error.description().toStdString();

    QFile file(path("a.plist"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("bplist00"));

    QVariant read = mutablePropertyListFromURL(QUrl::fromLocalFile(path("a.plist")), &error);
    ASSERT_TRUE(read.isValid()) << error.description().toStdString();
    QVariantMap map = read.toMap();
    EXPECT_EQ(map.value("text"), plist.value("text"));
    EXPECT_EQ(map.value("number").toLongLong(), -42);
    EXPECT_EQ(map.value("data").toByteArray(), QByteArray("\0\1\2", 3));
    EXPECT_EQ(map.value("date").toDateTime(), plist.value("date").toDateTime());
    EXPECT_EQ(map.value("list").toList().value(0).toMap().value("nested").toList(), QVariantList{"a"});
}

TEST_F(PropertyListFiles, FailuresLeaveTheOldFileAndReportTheCause)
{
    platform::Error error;
    ASSERT_TRUE(writePropertyList(QVariantMap{{"kept", 1}}, path("b.plist"), &error));
    EXPECT_FALSE(writePropertyList(QVariantMap{{"bad", QVariant::fromValue(QUrl("x:y"))}}, path("b.plist"), &error));
    EXPECT_EQ(error.domain(), platform::NSCocoaErrorDomain);
    EXPECT_EQ(mutablePropertyListFromURL(QUrl::fromLocalFile(path("b.plist")), nullptr).toMap().value("kept"), 1);

    EXPECT_FALSE(writePropertyList(QVariantMap{}, path("no/such/folder/c.plist"), &error));

    struct ReadCase
    {
        QUrl url;
        const char* what;
    };
    QFile damaged(path("damaged.plist"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("bplist00 not really");
    damaged.close();
    for (const ReadCase& c : {ReadCase{QUrl::fromLocalFile(path("missing.plist")), "missing"},
                              ReadCase{QUrl::fromLocalFile(path("damaged.plist")), "damaged"},
                              ReadCase{QUrl("https://example.invalid/a.plist"), "not a file"}}) {
        error = {};
        EXPECT_FALSE(mutablePropertyListFromURL(c.url, &error).isValid()) << c.what;
        EXPECT_FALSE(error.isNull()) << c.what;
    }
}
