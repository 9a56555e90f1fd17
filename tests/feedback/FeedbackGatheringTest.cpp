// What a report gathers and the form fields it sends: the crash log, our own journal lines, the preferences
// without secrets, and the field table per kind of report.

#include "FeedbackTestSupport.h"

#include "feedback/MVFeedbackReport.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using feedbacktest::PrivateState;

struct FieldsCase {
    const char* title;
    int type;
    const char* additionalCrashInfo;  // null: not set
    const char* consoleLog;
    MVFeedbackReport::Fields additionalInfo;
    QStringList expectedNames;
    QList<QPair<QString, QString>> expectedValues;
};

class FormFields : public testing::TestWithParam<FieldsCase> {};

const QStringList kHead = {QStringLiteral("application"), QStringLiteral("longVersion"), QStringLiteral("shortVersion"),
                           QStringLiteral("bundleVersion"), QStringLiteral("userUUID"), QStringLiteral("email"),
                           QStringLiteral("comments"), QStringLiteral("reportType")};
const QStringList kCrashTail = {QStringLiteral("crashLog"), QStringLiteral("consoleLog"), QStringLiteral("preferences"),
                                QStringLiteral("systemProfile")};
const QStringList kTail = {QStringLiteral("preferences"), QStringLiteral("systemProfile")};
const QString kSeparator = QStringLiteral("\n\n\n================================\n\n\n");

TEST_P(FormFields, EachKindSendsItsFieldsInOrder)
{
    const FieldsCase& c = GetParam();
    MVFeedbackReport report(c.type);
    report.setApplicationName(QStringLiteral("Tessaro"));
    report.setEmail(QStringLiteral("me@example.com"));
    report.setComments(QStringLiteral("It said \"no\"\nthen quit"));
    report.setCrashLog(QStringLiteral("Version: 1400\n"));
    if (c.additionalCrashInfo)
        report.setAdditionalCrashInfo(QString::fromUtf8(c.additionalCrashInfo));
    if (c.consoleLog)
        report.setConsoleLog(QString::fromUtf8(c.consoleLog));
    report.setAdditionalInfo(c.additionalInfo);
    const MVFeedbackReport::Fields fields = report.dictionary();
    EXPECT_EQ(feedbacktest::names(fields), c.expectedNames);
    for (const auto& [name, value] : c.expectedValues)
        EXPECT_EQ(feedbacktest::part(fields, name), value) << name.toStdString();
    // Missing values go as empty texts, never as "(null)".
    EXPECT_EQ(feedbacktest::part(fields, QStringLiteral("longVersion")), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FormFields,
    testing::Values(
        FieldsCase{"CrashWithPreviousLogAndMessages", MVFeedbackReport::Crash, "previous log", "Recent Messages:\nm\n...", {},
                   kHead + kCrashTail,
                   {{QStringLiteral("reportType"), QStringLiteral("crash")},
                    {QStringLiteral("crashLog"), QStringLiteral("Version: 1400\n")},
                    {QStringLiteral("comments"), QStringLiteral("It said \"no\"\nthen quit")},
                    {QStringLiteral("consoleLog"), QStringLiteral("previous log") + kSeparator + QStringLiteral("Recent Messages:\nm\n...")}}},
        // The separator only stands after text.
        FieldsCase{"CrashWithMessagesOnly", MVFeedbackReport::Crash, nullptr, "Recent Messages:\nm\n...", {},
                   kHead + kCrashTail, {{QStringLiteral("consoleLog"), QStringLiteral("Recent Messages:\nm\n...")}}},
        FieldsCase{"CrashWithPreviousLogOnly", MVFeedbackReport::Crash, "previous log", nullptr, {}, kHead + kCrashTail,
                   {{QStringLiteral("consoleLog"), QStringLiteral("previous log")}}},
        FieldsCase{"FeedbackHasNoCrashLogOrMessages", MVFeedbackReport::Feedback, "previous log", "m", {}, kHead + kTail,
                   {{QStringLiteral("reportType"), QStringLiteral("feedback")}}},
        FieldsCase{"PlainReport", 7, nullptr, nullptr, {}, kHead + kTail, {{QStringLiteral("reportType"), QStringLiteral("report")}}},
        // An additional "email" takes the place of the report's own; a new name comes last.
        FieldsCase{"AdditionalInfoReplacesAndAppends", MVFeedbackReport::Feedback, nullptr, nullptr,
                   {{QStringLiteral("email"), QStringLiteral("other@example.com")}, {QStringLiteral("movie"), QStringLiteral("A.plmovie")}},
                   kHead + kTail + QStringList{QStringLiteral("movie")},
                   {{QStringLiteral("email"), QStringLiteral("other@example.com")},
                    {QStringLiteral("movie"), QStringLiteral("A.plmovie")}}}),
    [](const testing::TestParamInfo<FieldsCase>& info) { return std::string(info.param.title); });

QString journalDate(qint64 microseconds)
{
    return QDateTime::fromMSecsSinceEpoch(microseconds / 1000, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
}

TEST(ConsoleMessages, OnlyOurOwnProcessesLinesSinceTheDate)
{
    QTemporaryDir folder;
    const QString journal = folder.filePath(QStringLiteral("fixture.journal"));
    const qint64 since = QDateTime::currentDateTimeUtc().addSecs(-3600).toMSecsSinceEpoch() * 1000;
    const uint us = ::getuid();
    ASSERT_TRUE(feedbacktest::writeJournal(
        journal, {
                     {since - 1000000, QStringLiteral("Tessaro"), us, QStringLiteral("before the date")},
                     {since, QStringLiteral("Tessaro"), us, QStringLiteral("at the date")},
                     {since + 5000000, QStringLiteral("Tessaro"), us + 1000, QStringLiteral("another user's")},
                     {since + 6000000, QStringLiteral("Tessaro Controls"), us, QStringLiteral("another program's")},
                     {since + 7000000, QStringLiteral("Tessaro"), us, QStringLiteral("later, with & and \"quotes\"")},
                 }));
    const QString text = MVFeedbackReport::consoleLogSince(QDateTime::fromMSecsSinceEpoch(since / 1000, Qt::UTC),
                                                           QStringLiteral("Tessaro"), {journal});
    EXPECT_EQ(text, QStringLiteral("Recent Messages:\n") + journalDate(since) + QStringLiteral(": at the date\n")
                        + journalDate(since + 7000000) + QStringLiteral(": later, with & and \"quotes\"\n..."));

    // Nothing of ours, or no journal to read: the empty text.
    EXPECT_EQ(MVFeedbackReport::consoleLogSince(QDateTime::currentDateTimeUtc(), QStringLiteral("Tessaro"), {journal}), QString());
    EXPECT_EQ(MVFeedbackReport::consoleLogSince(QDateTime::fromMSecsSinceEpoch(0), QStringLiteral("Nobody"), {journal}), QString());
    EXPECT_EQ(MVFeedbackReport::consoleLogSince(QDateTime::fromMSecsSinceEpoch(0), QStringLiteral("Tessaro"),
                                                {folder.filePath(QStringLiteral("missing.journal"))}),
              QString());
}

TEST(ConsoleMessages, ALongJournalKeepsItsNewestLinesWithinTheBound)
{
    QTemporaryDir folder;
    const QString journal = folder.filePath(QStringLiteral("long.journal"));
    const qint64 start = QDateTime::currentDateTimeUtc().addSecs(-600).toMSecsSinceEpoch() * 1000;
    QList<feedbacktest::JournalEntry> entries;
    const QString filler(1000, QLatin1Char('x'));
    for (int i = 0; i < 400; ++i)
        entries.append({start + i * 1000, QStringLiteral("Tessaro"), ::getuid(), QStringLiteral("line %1 ").arg(i, 3, 10, QLatin1Char('0')) + filler});
    ASSERT_TRUE(feedbacktest::writeJournal(journal, entries));
    const QString text = MVFeedbackReport::consoleLogSince(QDateTime::fromMSecsSinceEpoch(0), QStringLiteral("Tessaro"), {journal});
    EXPECT_LE(text.size(), MVFeedbackReport::kMaximumConsoleLogBytes + 32);
    EXPECT_TRUE(text.contains(QStringLiteral("line 399 ")));
    EXPECT_FALSE(text.contains(QStringLiteral("line 000 ")));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Recent Messages:\n")));
}

TEST(Preferences, TheDomainAsXmlWithoutSecrets)
{
    PrivateState state;
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::standard();
    ASSERT_TRUE(defaults.setPersistentDomain(QStringLiteral("org.tessaro.Tessaro"),
                                             {{QStringLiteral("moviesFolderPath"), QStringLiteral("/home/u/Movies")},
                                              {QStringLiteral("screenCastRestoreToken"), QStringLiteral("granting-token")},
                                              {QStringLiteral("countdown"), 3}}));
    const QString text = MVFeedbackReport::preferences(QStringLiteral("org.tessaro.Tessaro"));
    platform::PropertyListFormat format;
    platform::Error error;
    const QVariantMap read = platform::readPropertyList(text.toUtf8(), &format, &error).toMap();
    EXPECT_EQ(format, platform::PropertyListFormat::Xml);
    EXPECT_EQ(read, (QVariantMap{{QStringLiteral("moviesFolderPath"), QStringLiteral("/home/u/Movies")},
                                 {QStringLiteral("countdown"), 3}}));
    EXPECT_FALSE(text.contains(QStringLiteral("granting-token")));
    // A name that could leave the defaults folder reads nothing.
    EXPECT_EQ(MVFeedbackReport::preferences(QStringLiteral("../../etc/passwd")), QString());
}

class CrashReports : public testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = platform::mainBundleInfo();
        platform::setMainBundleInfoValue(QStringLiteral("CFBundleExecutable"), QStringLiteral("Tessaro"));
        platform::setMainBundleInfoValue(QStringLiteral("CFBundleVersion"), QStringLiteral("1400"));
        platform::setMainBundleInfoValue(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4"));
        platform::setMainBundleInfoValue(QStringLiteral("CFBundleLongVersionString"), QStringLiteral("1.4 (1400)"));
        m_state.emplace();
        MVFeedbackReport::setJournalFiles({m_journals.filePath(QStringLiteral("none.journal"))});
    }
    void TearDown() override
    {
        MVFeedbackReport::setJournalFiles({});
        m_state.reset();
        for (const QString& key : {QStringLiteral("CFBundleExecutable"), QStringLiteral("CFBundleVersion"),
                                   QStringLiteral("CFBundleShortVersionString"), QStringLiteral("CFBundleLongVersionString")})
            platform::setMainBundleInfoValue(key, m_saved.value(key));
    }
    QString plant(const QString& name, const QByteArray& contents)
    {
        const QString path = m_state->crashFolder + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
    }
    QVariantMap m_saved;
    QTemporaryDir m_journals;
    std::optional<PrivateState> m_state;
};

TEST_F(CrashReports, TheLatestCrashReportIsGatheredWithTheBundlesNamesAndItsLog)
{
    EXPECT_EQ(MVFeedbackReport::latestCrashReport(), nullptr);
    const QString log = plant(QStringLiteral("Tessaro_2026-12-19-101010.crash"), "Process: Tessaro\nVersion: 1400\n");
    platform::UserDefaultsStore::standard().setValue(QStringLiteral("MVFeedbackUserEmailAddress"), QStringLiteral("me@example.com"));
    const std::shared_ptr<MVFeedbackReport> report = MVFeedbackReport::latestCrashReport();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->type(), MVFeedbackReport::Crash);
    EXPECT_TRUE(report->didGatherInfo());
    EXPECT_EQ(report->applicationName(), QStringLiteral("Tessaro"));
    EXPECT_EQ(report->applicationIdentifier(), platform::kApplicationBundleIdentifier);
    EXPECT_EQ(report->applicationLongVersion(), QStringLiteral("1.4 (1400)"));
    EXPECT_EQ(report->crashLogFilePath(), log);
    EXPECT_EQ(report->crashLog(), QStringLiteral("Process: Tessaro\nVersion: 1400\n"));
    EXPECT_EQ(report->email(), QStringLiteral("me@example.com"));
    EXPECT_EQ(report->userUUIDValue(), MVFeedbackReport::userUUID());
    EXPECT_TRUE(report->preferencesText().contains(QStringLiteral("MVFeedbackUserEmailAddress")));
    ASSERT_TRUE(report->systemProfile().has_value());

    // Gathering again keeps what the user typed in between.
    report->setComments(QStringLiteral("typed"));
    report->gatherInfo();
    EXPECT_EQ(report->comments(), QStringLiteral("typed"));
}

TEST_F(CrashReports, TheExportProcessReportWaitsForItsVersionsAndAHugeLogIsCut)
{
    plant(QStringLiteral("plexporter_2026-12-19-101010.crash"), QByteArray(MVFeedbackReport::kMaximumCrashLogBytes + 4096, 'c'));
    const std::shared_ptr<MVFeedbackReport> report = MVFeedbackReport::latestCrashReportForApplicationNamed(
        QStringLiteral("plexporter"), QStringLiteral("org.tessaro.Tessaro.plexporter"));
    ASSERT_NE(report, nullptr);
    EXPECT_FALSE(report->didGatherInfo());
    EXPECT_TRUE(report->crashLog().isEmpty());
    report->gatherInfo(feedbacktest::fixedMachine());
    EXPECT_EQ(report->crashLog().size(), MVFeedbackReport::kMaximumCrashLogBytes);
    EXPECT_EQ(MVFeedbackReport::latestCrashReportForApplicationNamed(QStringLiteral("Tessaro"), QString()), nullptr);
}

TEST_F(CrashReports, AFeedbackReportGathersNoLogs)
{
    plant(QStringLiteral("Tessaro_2026-12-19-101010.crash"), "Version: 1400\n");
    const std::shared_ptr<MVFeedbackReport> report = MVFeedbackReport::feedbackReport();
    EXPECT_EQ(report->type(), MVFeedbackReport::Feedback);
    EXPECT_TRUE(report->didGatherInfo());
    EXPECT_TRUE(report->crashLog().isEmpty());
    EXPECT_TRUE(report->preferencesText().isEmpty());
    EXPECT_EQ(report->applicationName(), QStringLiteral("Tessaro"));
}

}  // namespace
