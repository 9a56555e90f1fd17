#include "feedback/MVErrorReporter.h"
#include "feedback/MVFeedbackReport.h"
#include "feedback/MVFeedbackSystemProfile.h"
#include "platform/Bundle.h"
#include "platform/UserDefaultsStore.h"

#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace {

using platform::Error;

Error error(const QString& domain, qint64 code, QVariantMap userInfo)
{
    return Error(domain, code, std::move(userInfo));
}

QVariant nested(const Error& value)
{
    return QVariant::fromValue(value);
}

struct TextCase {
    const char* name;
    std::function<Error()> make;
    const char* expected;
};

class ErrorText : public testing::TestWithParam<TextCase> {};

TEST_P(ErrorText, RendersTheErrorAndItsChain)
{
    EXPECT_EQ(MVErrorReporter::stringForError(GetParam().make()), QString::fromUtf8(GetParam().expected));
}

const Error kInnermost = error(QStringLiteral("NSPOSIXErrorDomain"), 28, {{platform::NSLocalizedDescriptionKey, QStringLiteral("No space left on device")}});

INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorText,
    testing::Values(
        TextCase{"NoReasonNoSuggestion",
                 [] { return error(QStringLiteral("Dom"), 3, {{platform::NSLocalizedDescriptionKey, QStringLiteral("D")}}); },
                 "Error Description: D\nDom (3)\n\n"},
        TextCase{"ReasonAndSuggestion",
                 [] {
                     return error(QStringLiteral("Dom"), -5,
                                  {{platform::NSLocalizedDescriptionKey, QStringLiteral("D")},
                                   {platform::NSLocalizedFailureReasonErrorKey, QStringLiteral("R")},
                                   {platform::NSLocalizedRecoverySuggestionErrorKey, QStringLiteral("S")}});
                 },
                 "Error Description: D\nError Reason: R\nError Suggestion: S\nDom (-5)\n\n"},
        // Keys in code-point order whatever order they were added in; "email" and the attempter never appear.
        TextCase{"UserInfoSortedWithoutEmailOrAttempter",
                 [] {
                     return error(QStringLiteral("Dom"), 1,
                                  {{QStringLiteral("zeta"), QStringLiteral("last")},
                                   {QStringLiteral("email"), true},
                                   {platform::NSRecoveryAttempterErrorKey, QStringLiteral("attempter")},
                                   {QStringLiteral("alpha"), true},
                                   {QStringLiteral("list"), QStringList{QStringLiteral("a"), QStringLiteral("b")}},
                                   {platform::NSFilePathErrorKey, QStringLiteral("/tmp/x & y")},
                                   {platform::NSLocalizedDescriptionKey, QStringLiteral("D")}});
                 },
                 "Error Description: D\nDom (1)\n\nNSFilePath: /tmp/x & y\nalpha: 1\nlist: (a, b)\nzeta: last\n"},
        TextCase{"OneUnderlyingErrorIndentedByATab",
                 [] {
                     return error(QStringLiteral("Outer"), 1,
                                  {{platform::NSLocalizedDescriptionKey, QStringLiteral("O")},
                                   {platform::NSUnderlyingErrorKey, nested(kInnermost)}});
                 },
                 "Error Description: O\nOuter (1)\n\nNSUnderlyingError: {\n"
                 "\tError Description: No space left on device\n\tNSPOSIXErrorDomain (28)\n\t\n\t\n"
                 "\n}\n"},
        TextCase{"TwoUnderlyingErrorsIndentedByTwoTabs",
                 [] {
                     const Error middle = error(QStringLiteral("Mid"), 2,
                                                {{platform::NSLocalizedDescriptionKey, QStringLiteral("M")},
                                                 {platform::NSUnderlyingErrorKey, nested(kInnermost)}});
                     return error(QStringLiteral("Outer"), 1,
                                  {{platform::NSLocalizedDescriptionKey, QStringLiteral("O")},
                                   {platform::NSUnderlyingErrorKey, nested(middle)},
                                   {QStringLiteral("source"), QStringLiteral("export")}});
                 },
                 "Error Description: O\nOuter (1)\n\nNSUnderlyingError: {\n"
                 "\tError Description: M\n\tMid (2)\n\t\n"
                 "\tNSUnderlyingError: {\n"
                 "\t\tError Description: No space left on device\n\t\tNSPOSIXErrorDomain (28)\n\t\t\n\t\t\n"
                 "\t\n\t}\n\t\n"
                 "\n}\n"
                 "source: export\n"}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(ErrorText, PrefixingEveryPieceIncludingTheLastEmptyOne)
{
    EXPECT_EQ(MVErrorReporter::stringByPrefixingLinesOfString(QStringLiteral("a\nb"), QStringLiteral("> ")),
              QStringLiteral("> a\n> b\n"));
    EXPECT_EQ(MVErrorReporter::stringByPrefixingLinesOfString(QStringLiteral("a\n"), QStringLiteral("\t")),
              QStringLiteral("\ta\n\t\n"));
    EXPECT_EQ(MVErrorReporter::stringByPrefixingLinesOfString(QString(), QStringLiteral("\t")), QStringLiteral("\t\n"));
}

platform::SystemProfileSources fixedMachine()
{
    platform::SystemProfileSources sources;
    sources.operatingSystemVersionText = [] { return QStringLiteral("Version 12 (Build 6.1.0-18-amd64)"); };
    sources.preferredLanguages = [] { return QStringList{QStringLiteral("en-GB")}; };
    sources.cpu64bitCapable = [] { return std::optional<int>(1); };
    sources.hardwareReport = [] {
        return std::optional<QVariantList>(QVariantList{QVariantMap{
            {QStringLiteral("_dataType"), QStringLiteral("SPHardwareDataType")},
            {QStringLiteral("_items"), QVariantList{QVariantMap{{QStringLiteral("machine_name"), QStringLiteral("Desk")},
                                                                {QStringLiteral("number_processors"), 8}}}}}});
    };
    return sources;
}

class BundleInfo : public testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = platform::mainBundleInfo();
        platform::setMainBundleInfoValue(QStringLiteral("CFBundleExecutable"), QStringLiteral("Tessaro"));
        platform::setMainBundleInfoValue(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4"));
        platform::setMainBundleInfoValue(QStringLiteral("CFBundleVersion"), QStringLiteral("1400"));
    }
    void TearDown() override
    {
        for (const QString& key : {QStringLiteral("CFBundleExecutable"), QStringLiteral("CFBundleShortVersionString"),
                                   QStringLiteral("CFBundleVersion")})
            platform::setMainBundleInfoValue(key, m_saved.value(key));
    }
    QVariantMap m_saved;
};

TEST_F(BundleInfo, ErrorReportHasItsFourteenFieldsInOrder)
{
    const Error value = error(QStringLiteral("org.tessaro.Tessaro.ErrorDomain"), -801,
                              {{platform::NSLocalizedDescriptionKey, QStringLiteral("Playback failed")},
                               {QStringLiteral("email"), true}});
    const MVErrorReporter reporter(value, QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000F"), fixedMachine());
    const QString profile = MVFeedbackSystemProfile(fixedMachine()).stringValue();
    const MVErrorReporter::Fields expected = {
        {QStringLiteral("reportType"), QStringLiteral("error")},
        {QStringLiteral("anonymous_uuid"), QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000F")},
        {QStringLiteral("app_name"), QStringLiteral("Tessaro")},
        {QStringLiteral("app_short_version"), QStringLiteral("1.4")},
        {QStringLiteral("app_bundle_version"), QStringLiteral("1400")},
        {QStringLiteral("machine_name"), QStringLiteral("Desk")},
        {QStringLiteral("machine_model"), QStringLiteral("")},
        {QStringLiteral("os_version"), QStringLiteral("12")},
        {QStringLiteral("os_build"), QStringLiteral("6.1.0-18-amd64")},
        {QStringLiteral("error_code"), QStringLiteral("-801")},
        {QStringLiteral("error_domain"), QStringLiteral("org.tessaro.Tessaro.ErrorDomain")},
        {QStringLiteral("error_description"), QStringLiteral("Playback failed")},
        {QStringLiteral("error_reason"), QStringLiteral("")},
        {QStringLiteral("full_text"),
         QStringLiteral("Error Description: Playback failed\norg.tessaro.Tessaro.ErrorDomain (-801)\n\n\n")
             + QString(60, QLatin1Char('-')) + QLatin1Char('\n') + profile + QLatin1Char('\n')},
    };
    EXPECT_EQ(reporter.dictionary(), expected);
    EXPECT_TRUE(profile.startsWith(QStringLiteral("OSVersion = 12\nOSBuild = 6.1.0-18-amd64\nmachineName = Desk\n")));
}

// Each test gets a defaults store of its own, so the anonymous identifier is made afresh.
class Reporting : public BundleInfo
{
protected:
    void SetUp() override
    {
        BundleInfo::SetUp();
        // Stores handed to setStandard are never destroyed.
        platform::UserDefaultsStore::setStandard(
            *new platform::UserDefaultsStore(QStringLiteral("org.tessaro.FeedbackTest"), m_folder.path()));
    }
    void TearDown() override
    {
        QThreadPool::globalInstance()->waitForDone();
        MVErrorReporter::setHooks({});
        BundleInfo::TearDown();
    }

    // Installs hooks that record what is sent; `consent` answers the consent question.
    void record(std::function<bool()> consent)
    {
        MVErrorReporter::Hooks hooks;
        hooks.consent = std::move(consent);
        hooks.send = [this](const MVErrorReporter::Fields& fields) {
            std::lock_guard lock(m_mutex);
            m_sent << fields;
            m_sendingThreads << QThread::currentThread();
        };
        MVErrorReporter::setHooks(hooks);
    }
    QList<MVErrorReporter::Fields> sent()
    {
        QThreadPool::globalInstance()->waitForDone();
        std::lock_guard lock(m_mutex);
        return m_sent;
    }

    QTemporaryDir m_folder;
    std::mutex m_mutex;
    QList<MVErrorReporter::Fields> m_sent;
    QList<QThread*> m_sendingThreads;
};

const Error kDiskFull = error(QStringLiteral("Dom"), 7, {{platform::NSLocalizedDescriptionKey, QStringLiteral("Disk full")}});

QString field(const MVErrorReporter::Fields& fields, const char* name)
{
    for (const auto& [key, value] : fields) {
        if (key == QLatin1String(name))
            return value;
    }
    return QStringLiteral("<missing>");
}

TEST_F(Reporting, NothingLeavesWithoutConsent)
{
    MVErrorReporter::reportError(kDiskFull);  // no hooks at all
    record([] { return false; });
    MVErrorReporter::reportError(kDiskFull);
    MVErrorReporter::Hooks withoutConsent;
    withoutConsent.send = [this](const MVErrorReporter::Fields& fields) {
        std::lock_guard lock(m_mutex);
        m_sent << fields;
    };
    MVErrorReporter::setHooks(withoutConsent);
    MVErrorReporter::reportError(kDiskFull);
    EXPECT_TRUE(sent().isEmpty());
    // Nothing was gathered either: no anonymous identifier was made.
    EXPECT_TRUE(platform::UserDefaultsStore::standard().valueForKey(QStringLiteral("MVFeedbackAnonymousUserUUID")).isNull());
}

TEST_F(Reporting, WithConsentSendsOneReportOffTheCallersThreadCarryingTheStoredIdentifier)
{
    QSemaphore asked;
    QSemaphore answer;
    record([&] {
        asked.release();
        answer.acquire();  // the report waits here while the caller has long returned
        return true;
    });
    MVErrorReporter::reportError(kDiskFull);
    ASSERT_TRUE(asked.tryAcquire(1, 10000));
    answer.release();
    const QList<MVErrorReporter::Fields> reports = sent();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_NE(m_sendingThreads.value(0), QThread::currentThread());
    EXPECT_EQ(field(reports.first(), "error_description"), QStringLiteral("Disk full"));
    EXPECT_EQ(field(reports.first(), "app_name"), QStringLiteral("Tessaro"));
    EXPECT_TRUE(field(reports.first(), "full_text").startsWith(QStringLiteral("Error Description: Disk full\nDom (7)\n\n\n---")));

    const QString uuid = field(reports.first(), "anonymous_uuid");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(uuid)
                    .hasMatch())
        << uuid.toStdString();
    EXPECT_EQ(MVFeedbackReport::userUUID(), uuid);
    EXPECT_EQ(platform::UserDefaultsStore::standard().stringForKey(QStringLiteral("MVFeedbackAnonymousUserUUID")), uuid);
}

TEST_F(Reporting, ConcurrentReportsShareOneIdentifier)
{
    record([] { return true; });
    for (int i = 0; i < 8; ++i)
        MVErrorReporter::reportError(kDiskFull);
    const QList<MVErrorReporter::Fields> reports = sent();
    ASSERT_EQ(reports.size(), 8);
    for (const MVErrorReporter::Fields& report : reports)
        EXPECT_EQ(field(report, "anonymous_uuid"), field(reports.first(), "anonymous_uuid"));
}

}  // namespace
