// The shell's use of the feedback framework: which crash reports it offers (the export process's only for this
// version, never from before its first check), the previous log that goes with a crash report and when it is
// dropped, and the consent question that shows what an error report holds.

#include "PanesTestSupport.h"

#include "app/shell/XRController.h"
#include "app/shell/defaults/XRConsents.h"
#include "app/shell/errors/XRErrorPresenter.h"
#include "app/shell/errors/XRFeedbackServices.h"
#include "feedback/MVErrorReporter.h"
#include "feedback/MVFeedbackReport.h"
#include "feedback/ui/MVFeedbackReporter.h"
#include "platform/Bundle.h"
#include "platform/Paths.h"
#include "platform/UserDefaultsStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class FeedbackServices : public shelltest::WithApplication, public testing::Test
{
protected:
    void SetUp() override
    {
        m_savedState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
        shelltest::freshStandardDefaults();
        QDir().mkpath(crashFolder());
        QDir().mkpath(platform::userLogsFolder());
    }
    void TearDown() override { qputenv("XDG_STATE_HOME", m_savedState); }

    QString crashFolder() const { return m_state.path() + QStringLiteral("/tessaro/DiagnosticReports"); }
    void plant(const QString& path, const QByteArray& contents)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    static void checkedAnHourAgo(const QString& name)
    {
        QVariantMap dates = platform::UserDefaultsStore::standard()
                                .valueForKey(QStringLiteral("MVFeedbackDateOfLastCrashCheckDate")).toMap();
        dates.insert(name, QDateTime::currentDateTimeUtc().addSecs(-3600));
        platform::UserDefaultsStore::standard().setValue(QStringLiteral("MVFeedbackDateOfLastCrashCheckDate"), dates);
    }
    // Offers the crash reports; each window shown is answered by `answer` once it is up. The titles shown.
    QStringList offer(const std::function<void(MVFeedbackReporter&)>& answer)
    {
        QStringList titles;
        auto* poller = new QTimer;
        QObject::connect(poller, &QTimer::timeout, poller, [&titles, answer] {
            MVFeedbackReporter* reporter = currentFeedbackReporter();
            if (reporter && reporter->isWindowDisplayed() && reporter->window()->isVisible()) {
                titles << reporter->window()->windowTitle();
                answer(*reporter);
            }
        });
        poller->start(50);
        offerCrashReports();
        delete poller;
        return titles;
    }

    QTemporaryDir m_state;
    QByteArray m_savedState;
};

struct ExporterCase {
    const char* title;
    bool checkedBefore;
    const char* log;
    bool offered;
};

class ExporterCrashes : public FeedbackServices, public testing::WithParamInterface<ExporterCase> {};

TEST_P(ExporterCrashes, OfferedOnlyForThisVersionAndAfterTheFirstCheck)
{
    const ExporterCase& c = GetParam();
    if (c.checkedBefore)
        checkedAnHourAgo(QStringLiteral("plexporter"));
    const QString version = platform::mainBundleInfoValue(QStringLiteral("CFBundleVersion")).toString();
    plant(crashFolder() + QStringLiteral("/plexporter_2026-12-19-101010.crash"),
          QString::fromUtf8(c.log).arg(version).toUtf8());
    const QStringList titles = offer([](MVFeedbackReporter& reporter) { reporter.later(); });
    EXPECT_EQ(titles, c.offered ? QStringList{QStringLiteral("Tessaro Exporter quit unexpectedly")} : QStringList{});
    EXPECT_TRUE(MVFeedbackReport::latestCrashCheckDateForApplicationNamed(QStringLiteral("plexporter")).isValid());
}

INSTANTIATE_TEST_SUITE_P(
    Logs, ExporterCrashes,
    testing::Values(ExporterCase{"ThisVersion", true, "Process: plexporter\nVersion: %1\n", true},
                    ExporterCase{"AnotherVersion", true, "Process: plexporter\nVersion: 1%1\n", false},
                    ExporterCase{"NoVersionLine", true, "Process: plexporter\n%1\n", true},
                    // Crashes from before the first check are never offered; the check starts now.
                    ExporterCase{"BeforeTheFirstCheck", false, "Version: %1\n", false}),
    [](const testing::TestParamInfo<ExporterCase>& info) { return std::string(info.param.title); });

TEST_F(FeedbackServices, ThePreviousLogGoesWithTheCrashReportAndIsDroppedOnceAnswered)
{
    checkedAnHourAgo(QStringLiteral("plexporter"));
    plant(crashFolder() + QStringLiteral("/Tessaro_2026-12-19-101010.crash"), "Process: Tessaro\n");
    plant(XRController::previousApplicationLogPath(), "the run that crashed\n");
    QString attached;
    QStringList titles = offer([&attached](MVFeedbackReporter& reporter) {
        attached = reporter.report()->additionalCrashInfo();
        reporter.later();
    });
    EXPECT_EQ(titles, QStringList{QStringLiteral("Tessaro quit unexpectedly")});
    EXPECT_EQ(attached, QStringLiteral("the run that crashed\n"));
    EXPECT_TRUE(QFile::exists(XRController::previousApplicationLogPath())) << "Later keeps it for the next offer";

    titles = offer([](MVFeedbackReporter& reporter) {
        EXPECT_FALSE(reporter.window()->findChild<QPushButton*>(QStringLiteral("dontSendButton"))->isVisible());
        reporter.send();
    });
    EXPECT_EQ(titles.size(), 1);
    EXPECT_FALSE(QFile::exists(XRController::previousApplicationLogPath()));
    EXPECT_TRUE(offer([](MVFeedbackReporter& reporter) { reporter.later(); }).isEmpty()) << "offered again";
}

TEST_F(FeedbackServices, TheConsentQuestionShowsTheWholeReportAndANoSendsNothing)
{
    int reported = 0;
    XRErrorPresenter::setErrorReporter([&reported](const platform::Error&) { ++reported; });
    XRErrorPresenter::setErrorReportText([](const platform::Error& error) { return MVErrorReporter::textOfReport(error); });
    QString details;
    QTimer::singleShot(0, [&details] {
        ASSERT_TRUE(shelltest::waitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }));
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        details = box->detailedText();
        for (QAbstractButton* button : box->buttons())
            if (button->text() == QStringLiteral("Don\u2019t Send"))
                button->click();
    });
    XRErrorPresenter::reportErrorWithoutPresentation(
        platform::Error(QStringLiteral("Dom"), 7, {{platform::NSLocalizedDescriptionKey, QStringLiteral("Disk & full")}}));
    EXPECT_TRUE(details.contains(QStringLiteral("error_description: Disk & full\n"))) << details.toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("full_text: Error Description: Disk & full\nDom (7)\n"))) << details.toStdString();
    EXPECT_EQ(reported, 0);
    EXPECT_EQ(consents::errorReportConsent(), XRErrorReportConsent::Declined);
    XRErrorPresenter::reportErrorWithoutPresentation(platform::Error(QStringLiteral("Dom"), 8));
    EXPECT_EQ(reported, 0) << "the stored no holds";
    XRErrorPresenter::setErrorReporter({});
    XRErrorPresenter::setErrorReportText({});
}

// Without a feedback address nothing can be sent, so no error asks to send reports; with one, the first does.
TEST_F(FeedbackServices, TheConsentQuestionComesOnlyWhereReportsCanBeSent)
{
    const QVariant saved = platform::mainBundleInfoValue(QStringLiteral("MVFeedbackURL"));
    for (const bool withAddress : {false, true}) {
        shelltest::freshStandardDefaults();
        platform::setMainBundleInfoValue(QStringLiteral("MVFeedbackURL"),
                                         withAddress ? QStringLiteral("https://127.0.0.1:9/feedback") : QString());
        installFeedbackServices();
        bool asked = false;
        // Answers the question if one comes; stopped once the report returns, so a test without one goes on.
        QTimer answer;
        answer.setSingleShot(true);
        QObject::connect(&answer, &QTimer::timeout, [&asked] {
            if (!shelltest::waitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }))
                return;
            asked = true;
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            for (QAbstractButton* button : box->buttons())
                if (button->text() == QStringLiteral("Don\u2019t Send"))
                    button->click();
        });
        answer.start(0);
        XRErrorPresenter::reportErrorWithoutPresentation(platform::Error(QStringLiteral("Dom"), 9));
        answer.stop();
        EXPECT_EQ(asked, withAddress);
        EXPECT_EQ(consents::errorReportConsent(),
                  withAddress ? XRErrorReportConsent::Declined : XRErrorReportConsent::NotAsked);
    }
    platform::setMainBundleInfoValue(QStringLiteral("MVFeedbackURL"), saved);
    XRErrorPresenter::setErrorReporter({});
    XRErrorPresenter::setErrorReportText({});
}

}  // namespace
