#include "feedback/MVFeedbackReport.h"
#include "platform/Bundle.h"
#include "platform/UserDefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

struct LogFile {
    const char* name;
    int ageSeconds;
};

struct SearchCase {
    const char* title;
    std::vector<LogFile> files;
    std::optional<int> checkAgeSeconds;  // the last crash check, that long ago
    const char* expected;                // the file found, "" for none
};

// A private state folder and defaults store for each test.
class CrashSearch : public testing::TestWithParam<SearchCase>
{
protected:
    void SetUp() override
    {
        if (const char* old = std::getenv("XDG_STATE_HOME"))
            m_savedStateHome = old;
        setenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()).constData(), 1);
        m_folder = m_state.path() + QStringLiteral("/tessaro/DiagnosticReports");
        ASSERT_TRUE(QDir().mkpath(m_folder));
        platform::UserDefaultsStore::setStandard(
            *new platform::UserDefaultsStore(QStringLiteral("org.tessaro.FeedbackTest"), m_defaults.path()));
        m_now = QDateTime::currentDateTimeUtc();
    }
    void TearDown() override
    {
        if (m_savedStateHome)
            setenv("XDG_STATE_HOME", m_savedStateHome->c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
    }
    void plant(const QString& path, int ageSeconds)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Version: 1400\n");
        ASSERT_TRUE(file.flush());  // a later flush would set the modification time again
        ASSERT_TRUE(file.setFileTime(m_now.addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    }
    void storeCheckDate(const QVariant& value)
    {
        platform::UserDefaultsStore::standard().setValue(QStringLiteral("MVFeedbackDateOfLastCrashCheckDate"), value);
    }

    QTemporaryDir m_state;
    QTemporaryDir m_defaults;
    QString m_folder;
    QDateTime m_now;
    std::optional<std::string> m_savedStateHome;
};

TEST_P(CrashSearch, FindsTheNewestLogOfThatApplicationSinceTheLastCheck)
{
    for (const LogFile& file : GetParam().files)
        plant(m_folder + QLatin1Char('/') + QString::fromUtf8(file.name), file.ageSeconds);
    if (GetParam().checkAgeSeconds)
        storeCheckDate(QVariantMap{{QStringLiteral("Tessaro"), m_now.addSecs(-*GetParam().checkAgeSeconds)}});
    QDateTime date;
    const QString found = MVFeedbackReport::latestCrashLogFileForApplicationNamed(QStringLiteral("Tessaro"), &date);
    const QString expected = QString::fromUtf8(GetParam().expected);
    const QString expectedPath = expected.isEmpty() ? QString() : m_folder + QLatin1Char('/') + expected;
    EXPECT_EQ(found.toStdString(), expectedPath.toStdString());
    if (!expected.isEmpty()) {
        EXPECT_EQ(date.toSecsSinceEpoch(), QFileInfo(found).lastModified().toSecsSinceEpoch());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, CrashSearch,
    testing::Values(
        SearchCase{"NewestWins", {{"Tessaro_2026-01-01-000000.crash", 50}, {"Tessaro_2025-01-01-000000.crash", 10}},
                   std::nullopt, "Tessaro_2025-01-01-000000.crash"},
        SearchCase{"IpsCounts", {{"Tessaro_a.crash", 100}, {"Tessaro_b.ips", 50}}, std::nullopt, "Tessaro_b.ips"},
        SearchCase{"OlderThanTheCheckIsNotOffered", {{"Tessaro_a.crash", 100}}, 60, ""},
        SearchCase{"NewerThanTheCheckIsOffered", {{"Tessaro_a.crash", 100}, {"Tessaro_b.crash", 30}}, 60,
                   "Tessaro_b.crash"},
        // Only the writer's "_" after the name: another program whose name begins the same is not ours.
        SearchCase{"OtherProgramsWithTheSamePrefix",
                   {{"Tessaro Controls_2026-01-01-000000.crash", 5}, {"TessaroX.crash", 5}, {"Tessaro_old.crash", 100}},
                   std::nullopt, "Tessaro_old.crash"},
        SearchCase{"OtherEndingsAndLeftovers", {{"Tessaro_a.log", 5}, {"Tessaro_b.crash.tmp", 5}, {".Tessaro_12.tmp", 5}},
                   std::nullopt, ""},
        SearchCase{"EmptyFolder", {}, std::nullopt, ""}),
    [](const testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.title); });

TEST_F(CrashSearch, LinkIntoAnotherFolderIsNeverTaken)
{
    QTemporaryDir elsewhere;
    const QString secret = elsewhere.path() + QStringLiteral("/identity.key");
    plant(secret, 1);
    ASSERT_TRUE(QFile::link(secret, m_folder + QStringLiteral("/Tessaro_2026-12-31-235959.crash")));
    plant(m_folder + QStringLiteral("/Tessaro_2020-01-01-000000.crash"), 500);
    EXPECT_EQ(MVFeedbackReport::latestCrashLogFileForApplicationNamed(QStringLiteral("Tessaro")),
              m_folder + QStringLiteral("/Tessaro_2020-01-01-000000.crash"));
}

TEST_F(CrashSearch, OlderSingleDateIsConvertedForTheMainExecutable)
{
    const QVariant savedExecutable = platform::mainBundleInfoValue(QStringLiteral("CFBundleExecutable"));
    platform::setMainBundleInfoValue(QStringLiteral("CFBundleExecutable"), QStringLiteral("Tessaro"));
    const QDateTime old = m_now.addSecs(-3600);
    storeCheckDate(old);
    EXPECT_EQ(MVFeedbackReport::latestCrashCheckDateForApplicationNamed(QStringLiteral("Tessaro")), old);
    EXPECT_TRUE(MVFeedbackReport::latestCrashCheckDateForApplicationNamed(QStringLiteral("plexporter")).isNull());
    const QVariant stored =
        platform::UserDefaultsStore::standard().valueForKey(QStringLiteral("MVFeedbackDateOfLastCrashCheckDate"));
    EXPECT_EQ(stored.toMap(), (QVariantMap{{QStringLiteral("Tessaro"), old}}));

    MVFeedbackReport::updateLatestCrashCheckDateForApplicationNamed(QStringLiteral("plexporter"));
    EXPECT_EQ(MVFeedbackReport::latestCrashCheckDateForApplicationNamed(QStringLiteral("Tessaro")), old);
    EXPECT_GE(MVFeedbackReport::latestCrashCheckDateForApplicationNamed(QStringLiteral("plexporter")),
              m_now.addSecs(-1));

    // Without an executable name the older date belongs to nobody.
    platform::setMainBundleInfoValue(QStringLiteral("CFBundleExecutable"), QVariant());
    storeCheckDate(old);
    EXPECT_TRUE(MVFeedbackReport::latestCrashCheckDateForApplicationNamed(QStringLiteral("Tessaro")).isNull());
    platform::setMainBundleInfoValue(QStringLiteral("CFBundleExecutable"), savedExecutable);
}

TEST_F(CrashSearch, TheCheckDateIsHandedBackWhenNoLogQualifies)
{
    const QDateTime check = m_now.addSecs(-60);
    storeCheckDate(QVariantMap{{QStringLiteral("Tessaro"), check}});
    QDateTime date;
    EXPECT_TRUE(MVFeedbackReport::latestCrashLogFileForApplicationNamed(QStringLiteral("Tessaro"), &date).isEmpty());
    EXPECT_EQ(date, check);
}

}  // namespace
