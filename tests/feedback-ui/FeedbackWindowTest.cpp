// The feedback window and the support e-mail's choice as a person uses them: on an X server of the test's own,
// clicks and keys through XTest, what is sent read on a loopback endpoint of the test's own, the mail program
// found by the real xdg-email through a desktop entry of the test's own, the clipboard read back by xclip.

#include "tests/common/EventLoop.h"
#include "tests/common/ScopedFileSizeLimit.h"
#include "tests/common/PrivateXdgFolders.h"
#include "tests/feedback/FeedbackTestSupport.h"
#include "tests/update/LoopbackServer.h"

#include "feedback/MVErrorEmailSupport.h"
#include "feedback/MVFeedbackReport.h"
#include "feedback/ui/MVErrorEmailSupportRecoveryAttempter.h"
#include "feedback/ui/MVFeedbackReporter.h"
#include "platform/Bundle.h"
#include "platform/URLTransfer.h"
#include "platform/UserDefaultsStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <QUrlQuery>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <sys/stat.h>

namespace {

bool g_haveDisplay = false;

// Input as a user gives it: through the X server, not into Qt's queue.
class FakeInput
{
public:
    FakeInput() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection) == 0)
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~FakeInput() { xcb_disconnect(m_connection); }
    void click(QPoint p)
    {
        fake(XCB_MOTION_NOTIFY, 0, p);
        pump();
        fake(XCB_BUTTON_PRESS, 1);
        fake(XCB_BUTTON_RELEASE, 1);
        pump(100);
    }
    // The middle of a widget, in the server's pixels.
    void click(QWidget* widget)
    {
        const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
        click((QPointF(widget->mapToGlobal(local.toPoint())) * widget->devicePixelRatioF()).toPoint());
    }
    void key(std::uint32_t keysym)
    {
        bool shifted = false;
        const std::uint8_t code = keycode(keysym, &shifted);
        const std::uint8_t shift = shifted ? keycode(kShift, nullptr) : 0;
        if (shift)
            fake(XCB_KEY_PRESS, shift);
        fake(XCB_KEY_PRESS, code);
        fake(XCB_KEY_RELEASE, code);
        if (shift)
            fake(XCB_KEY_RELEASE, shift);
        pump();
    }
    void type(const QString& text)
    {
        for (const QChar c : text)
            key(c.unicode());
    }
    static void pump(int ms = 40) { testsupport::spinUntil([] { return false; }, ms); }

private:
    static constexpr std::uint32_t kShift = 0xffe1;
    // The key that gives `keysym`, and whether it takes Shift (the keysym stands in the key's second column).
    std::uint8_t keycode(std::uint32_t keysym, bool* shifted)
    {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* reply = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr);
        std::uint8_t found = 0;
        if (reply) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
            for (int column = 0; column < 2 && column < reply->keysyms_per_keycode && !found; ++column)
                for (int i = 0; i < count && !found; ++i)
                    if (syms[i * reply->keysyms_per_keycode + column] == keysym) {
                        found = std::uint8_t(setup->min_keycode + i);
                        if (shifted)
                            *shifted = column == 1;
                    }
            free(reply);
        }
        return found;
    }
    void fake(std::uint8_t type, std::uint8_t detail, QPoint p = {})
    {
        xcb_test_fake_input(m_connection, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? m_root : XCB_NONE,
                            std::int16_t(p.x()), std::int16_t(p.y()), 0);
        xcb_flush(m_connection);
    }
    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_NONE;
};

constexpr std::uint32_t kReturn = 0xff0d, kEscape = 0xff1b, kBackSpace = 0xff08;

void saveScreenshot(QWidget* widget, const QString& name)
{
    const QByteArray folder = qgetenv("TESSARO_SCREENSHOT_DIR");
    if (folder.isEmpty() || !widget)
        return;
    FakeInput::pump(300);
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    // A margin around the window, so the hovering indicator past its edge shows too.
    QScreen* screen = widget->screen();
    const QRect area = QRect(origin, widget->size()).adjusted(-30, -30, 90, 30);
    screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

class RecordingDelegate : public MVFeedbackReporterDelegate
{
public:
    bool display = true;
    bool allowSend = true;
    int willDisplay = 0;
    bool shouldDisplayFeedbackReport(MVFeedbackReport&) override { return display; }
    void willDisplayFeedbackReport(MVFeedbackReport& report, MVFeedbackReporter&) override
    {
        ++willDisplay;
        report.setApplicationDisplayName(QStringLiteral("Tessaro Exporter"));
    }
    bool willSendFeedbackReport(MVFeedbackReport&) override { return allowSend; }
};

class FeedbackWindow : public testing::Test
{
protected:
    static void SetUpTestSuite() { platform::URLTransfer::setAllowsPlainHTTPToLoopback(true); }
    void SetUp() override
    {
        if (!g_haveDisplay)
            GTEST_SKIP() << "no X server";
        m_state.emplace();
        m_saved = platform::mainBundleInfo();
        platform::setMainBundleInfoValue(QStringLiteral("CFBundleExecutable"), QStringLiteral("Tessaro"));
        platform::setMainBundleInfoValue(QStringLiteral("MVFeedbackURL"), m_server.url(QStringLiteral("/report")));
        m_server.answer("/report", {200, "text/plain", "OK received\n"});
        MVFeedbackReporter::setLogOpener([this](const QUrl& url) {
            m_opened << url;
            return true;
        });
    }
    void TearDown() override
    {
        QThreadPool::globalInstance()->waitForDone();
        MVFeedbackReporter::setLogOpener({});
        for (const QString& key : {QStringLiteral("CFBundleExecutable"), QStringLiteral("MVFeedbackURL")})
            platform::setMainBundleInfoValue(key, m_saved.value(key));
        m_state.reset();
    }

    std::shared_ptr<MVFeedbackReport> crashReport()
    {
        const QString path = m_state->crashFolder + QStringLiteral("/Tessaro_2026-12-19-101010.crash");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Process: Tessaro\nVersion: 1400\nReason: SIGSEGV\n");
        file.close();
        auto report = MVFeedbackReport::latestCrashReportForApplicationNamed(QStringLiteral("Tessaro"), QString());
        EXPECT_NE(report, nullptr);
        if (!report)
            return std::make_shared<MVFeedbackReport>(MVFeedbackReport::Crash);
        report->gatherInfo(feedbacktest::fixedMachine());
        report->setConsoleLog(QStringLiteral("Recent Messages:\n2026-12-19 10:10:09 +0000: about to fail\n..."));
        report->setAdditionalCrashInfo(QStringLiteral("the previous application log"));
        return report;
    }

    // Runs `during` once the window is up, while beginModalForWindow() runs its modal loop.
    bool runModal(MVFeedbackReporter& reporter, const std::shared_ptr<MVFeedbackReport>& report,
                  const std::function<void()>& during)
    {
        QTimer::singleShot(0, [&] {
            const bool up = testsupport::spinUntil([&] {
                return reporter.window() && reporter.window()->windowHandle() && reporter.window()->windowHandle()->isExposed();
            });
            EXPECT_TRUE(up);
            FakeInput::pump(200);
            during();
            // A window still up after the test's actions fails the test rather than hanging it.
            if (reporter.isWindowDisplayed()) {
                ADD_FAILURE() << "the window did not end";
                reporter.later();
            }
        });
        return reporter.beginModalForWindow(nullptr, report);
    }
    QList<testsupport::ReceivedRequest> received()
    {
        testsupport::spinUntil([] { return false; }, 50);
        QThreadPool::globalInstance()->waitForDone();
        testsupport::spinUntil([] { return false; }, 50);
        return m_server.requests();
    }
    static QDateTime checkDate()
    {
        return MVFeedbackReport::latestCrashCheckDateForApplicationNamed(QStringLiteral("Tessaro"));
    }

    std::optional<feedbacktest::PrivateState> m_state;
    testsupport::LoopbackServer m_server;
    QVariantMap m_saved;
    QList<QUrl> m_opened;
    FakeInput m_input;
};

// Each test is a process of its own (ctest), so the first reporter made here is the class's first use.
TEST_F(FeedbackWindow, TheFirstUseWritesTheThreeMissingDefaults)
{
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::standard();
    defaults.setValue(QStringLiteral("MVFeedbackShouldSubmitCrashes"), false);
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    MVFeedbackReporter reporter;
    EXPECT_GE(defaults.valueForKey(QStringLiteral("MVFeedbackDateOfLastSubmission")).toDateTime(), before);
    EXPECT_GE(checkDate(), before);
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("MVFeedbackShouldSubmitCrashes"))) << "an existing value stays";
}

TEST_F(FeedbackWindow, ACrashReportWithoutDontSendShowsOKAndReturnSendsItWithoutLogs)
{
    MVFeedbackReporter reporter;
    reporter.setAllowsDontSend(false);
    reporter.setDisplayLogPermission(true);
    const auto report = crashReport();
    const bool shown = runModal(reporter, report, [&] {
        auto* send = reporter.window()->findChild<QPushButton*>(QStringLiteral("sendButton"));
        auto* dontSend = reporter.window()->findChild<QPushButton*>(QStringLiteral("dontSendButton"));
        EXPECT_EQ(send->text(), QStringLiteral("OK"));
        EXPECT_FALSE(dontSend->isVisible());
        EXPECT_TRUE(reporter.window()->findChild<QPushButton*>(QStringLiteral("showLogButton"))->isVisible());
        EXPECT_TRUE(reporter.window()->findChild<QCheckBox*>(QStringLiteral("submitLogsCheckBox"))->isVisible());
        EXPECT_EQ(reporter.window()->windowTitle(), QStringLiteral("Tessaro quit unexpectedly"));
        saveScreenshot(reporter.window(), QStringLiteral("feedback-crash"));
        m_input.key(kReturn);
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(reporter.ending(), MVFeedbackReporter::Ending::Sent);
    const QList<testsupport::ReceivedRequest> requests = received();
    ASSERT_EQ(requests.size(), 1);
    const auto parts = feedbacktest::readMultipart(requests[0].headers.value("content-type"), requests[0].body);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(feedbacktest::part(*parts, QStringLiteral("reportType")), QStringLiteral("crash"));
    EXPECT_EQ(feedbacktest::part(*parts, QStringLiteral("crashLog")), QStringLiteral("Process: Tessaro\nVersion: 1400\nReason: SIGSEGV\n"));
    // Logs were not allowed: neither the journal lines nor the previous log leave.
    EXPECT_EQ(feedbacktest::part(*parts, QStringLiteral("consoleLog")), QString());
    EXPECT_GE(checkDate(), QDateTime::currentDateTimeUtc().addSecs(-5));
    EXPECT_EQ(MVFeedbackReport::latestCrashLogFileForApplicationNamed(QStringLiteral("Tessaro")), QString()) << "still offered";
}

TEST_F(FeedbackWindow, TypedAddressAndCommentsAndAllowedLogsAreSent)
{
    MVFeedbackReporter reporter;
    reporter.setDisplayLogPermission(true);
    const auto report = crashReport();
    runModal(reporter, report, [&] {
        m_input.click(reporter.window()->findChild<QLineEdit*>(QStringLiteral("emailField")));
        m_input.type(QStringLiteral("me@example.com"));
        m_input.click(reporter.window()->findChild<QWidget*>(QStringLiteral("commentsField")));
        m_input.type(QStringLiteral("it quit"));
        m_input.click(reporter.window()->findChild<QCheckBox*>(QStringLiteral("submitLogsCheckBox")));
        EXPECT_EQ(reporter.window()->findChild<QPushButton*>(QStringLiteral("sendButton"))->text(), QStringLiteral("Send"));
        m_input.click(reporter.window()->findChild<QPushButton*>(QStringLiteral("sendButton")));
    });
    const QList<testsupport::ReceivedRequest> requests = received();
    ASSERT_EQ(requests.size(), 1);
    const auto parts = feedbacktest::readMultipart(requests[0].headers.value("content-type"), requests[0].body);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(feedbacktest::part(*parts, QStringLiteral("email")), QStringLiteral("me@example.com"));
    EXPECT_EQ(feedbacktest::part(*parts, QStringLiteral("comments")), QStringLiteral("it quit"));
    EXPECT_EQ(feedbacktest::part(*parts, QStringLiteral("consoleLog")),
              QStringLiteral("the previous application log\n\n\n================================\n\n\n"
                             "Recent Messages:\n2026-12-19 10:10:09 +0000: about to fail\n..."));
    EXPECT_EQ(platform::UserDefaultsStore::standard().stringForKey(QStringLiteral("MVFeedbackUserEmailAddress")),
              QStringLiteral("me@example.com"));
}

TEST_F(FeedbackWindow, DontSendMarksTheCrashSeenAndLaterDoesNot)
{
    // After the class's first use (which stores "now"), a check an hour ago: the crash is newer.
    { MVFeedbackReporter first; }
    MVFeedbackReport::updateLatestCrashCheckDateForApplicationNamed(QStringLiteral("Tessaro"));
    platform::UserDefaultsStore::standard().setValue(
        QStringLiteral("MVFeedbackDateOfLastCrashCheckDate"),
        QVariantMap{{QStringLiteral("Tessaro"), QDateTime::currentDateTimeUtc().addSecs(-3600)}});
    const auto report = crashReport();
    const QDateTime before = checkDate();
    {
        MVFeedbackReporter reporter;
        runModal(reporter, report, [&] { m_input.key(kEscape); });
        EXPECT_EQ(reporter.ending(), MVFeedbackReporter::Ending::Later);
    }
    EXPECT_EQ(checkDate(), before);
    EXPECT_FALSE(MVFeedbackReport::latestCrashLogFileForApplicationNamed(QStringLiteral("Tessaro")).isEmpty());
    {
        MVFeedbackReporter reporter;
        runModal(reporter, report, [&] {
            m_input.click(reporter.window()->findChild<QPushButton*>(QStringLiteral("dontSendButton")));
        });
        EXPECT_EQ(reporter.ending(), MVFeedbackReporter::Ending::NotSent);
    }
    EXPECT_GE(checkDate(), QDateTime::currentDateTimeUtc().addSecs(-5));
    EXPECT_TRUE(received().isEmpty());
}

TEST_F(FeedbackWindow, AVetoingDelegateMarksTheCrashSeenAndAVetoedSendSendsNothing)
{
    RecordingDelegate delegate;
    delegate.display = false;
    MVFeedbackReporter reporter;
    reporter.setDelegate(&delegate);
    const auto report = crashReport();
    EXPECT_FALSE(reporter.beginModalForWindow(nullptr, report));
    EXPECT_EQ(delegate.willDisplay, 1);
    EXPECT_GE(checkDate(), QDateTime::currentDateTimeUtc().addSecs(-5));

    delegate.display = true;
    delegate.allowSend = false;
    runModal(reporter, crashReport(), [&] {
        EXPECT_EQ(reporter.window()->windowTitle(), QStringLiteral("Tessaro Exporter quit unexpectedly"));
        m_input.key(kReturn);
    });
    EXPECT_EQ(reporter.ending(), MVFeedbackReporter::Ending::Sent);
    EXPECT_TRUE(received().isEmpty());
}

TEST_F(FeedbackWindow, TheIndicatorFadesOutWhileAnAddressIsTypedAndSitsOnTheFieldsEnd)
{
    MVFeedbackReporter reporter;
    auto report = std::make_shared<MVFeedbackReport>(MVFeedbackReport::Feedback);
    report->setApplicationName(QStringLiteral("Tessaro"));
    runModal(reporter, report, [&] {
        QWidget* indicator = reporter.indicatorWindow();
        auto* field = reporter.window()->findChild<QLineEdit*>(QStringLiteral("emailField"));
        ASSERT_NE(indicator, nullptr);
        EXPECT_TRUE(testsupport::spinUntil([&] { return indicator->isVisible() && indicator->windowOpacity() > 0.99; }, 3000));
        // y up: the bubble's bottom is 33 below the field's middle, its left 55 short of the field's right edge.
        const QRect fieldOnScreen(field->mapToGlobal(QPoint(0, 0)), field->size());
        EXPECT_EQ(indicator->geometry().left(), fieldOnScreen.right() + 1 - 55);
        EXPECT_EQ(indicator->geometry().bottom() + 1, fieldOnScreen.top() + fieldOnScreen.height() / 2 + 33);
        saveScreenshot(reporter.window(), QStringLiteral("feedback-feedback"));

        m_input.click(field);
        m_input.type(QStringLiteral("a"));
        EXPECT_EQ(reporter.indicatorTargetOpacity(), 0.0);
        EXPECT_TRUE(testsupport::spinUntil([&] { return indicator->windowOpacity() < 0.01; }, 3000));
        m_input.key(kBackSpace);
        EXPECT_EQ(reporter.indicatorTargetOpacity(), 1.0);
        EXPECT_TRUE(testsupport::spinUntil([&] { return indicator->windowOpacity() > 0.99; }, 3000));
        m_input.key(kEscape);
    });
    EXPECT_FALSE(reporter.indicatorWindow()->isVisible());
}

TEST_F(FeedbackWindow, ShowLogWritesExactlyWhatSendWouldSubmitIntoAPrivateFolder)
{
    MVFeedbackReporter reporter;
    const auto report = crashReport();
    runModal(reporter, report, [&] {
        m_input.click(reporter.window()->findChild<QLineEdit*>(QStringLiteral("emailField")));
        m_input.type(QStringLiteral("x@example.com"));
        m_input.click(reporter.window()->findChild<QPushButton*>(QStringLiteral("showLogButton")));
        m_input.key(kEscape);
    });
    ASSERT_EQ(m_opened.size(), 1);
    const QString path = m_opened[0].toLocalFile();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    MVFeedbackReport expected = *report;
    expected.setEmail(QStringLiteral("x@example.com"));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), MVFeedbackReporter::textOfFields(MVFeedbackReporter::fieldsToSend(expected)));
    EXPECT_FALSE(MVFeedbackReporter::fieldsToSend(expected).isEmpty());
    EXPECT_EQ(feedbacktest::part(MVFeedbackReporter::fieldsToSend(expected), QStringLiteral("consoleLog")), QString());
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(QFileInfo(path).path(), MVFeedbackReporter::logFolder());
    // Only the finished file is in view.
    EXPECT_EQ(QDir(MVFeedbackReporter::logFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Report.txt")});
}

TEST_F(FeedbackWindow, OnAParentItIsWindowModalReturnsAtOnceAndTellsHowItEnded)
{
    QWidget parent;
    parent.resize(700, 500);
    parent.show();
    ASSERT_TRUE(testsupport::spinUntil([&] { return parent.windowHandle() && parent.windowHandle()->isExposed(); }));
    MVFeedbackReporter reporter;
    std::optional<MVFeedbackReporter::Ending> ended;
    QObject::connect(&reporter, &MVFeedbackReporter::ended, [&ended](MVFeedbackReporter::Ending ending) { ended = ending; });
    const auto report = crashReport();
    reporter.setMessage(QStringLiteral("A known cause, explained."));
    reporter.setShowComments(false);
    ASSERT_TRUE(reporter.beginModalForWindow(&parent, report));
    EXPECT_TRUE(reporter.isWindowDisplayed());
    EXPECT_EQ(reporter.window()->findChild<QLabel*>(QStringLiteral("messageField"))->text(), QStringLiteral("A known cause, explained."));
    EXPECT_FALSE(reporter.window()->findChild<QWidget*>(QStringLiteral("commentsField"))->isVisible());
    EXPECT_EQ(reporter.window()->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(reporter.beginModalForWindow(&parent, report)) << "one report at a time";
    ASSERT_TRUE(testsupport::spinUntil([&] {
        return reporter.window()->windowHandle() && reporter.window()->windowHandle()->isExposed();
    }));
    FakeInput::pump(200);
    m_input.click(reporter.window()->findChild<QPushButton*>(QStringLiteral("dontSendButton")));
    ASSERT_TRUE(testsupport::spinUntil([&] { return ended.has_value(); }, 3000));
    EXPECT_EQ(*ended, MVFeedbackReporter::Ending::NotSent);
    EXPECT_FALSE(reporter.window()->isVisible());
    EXPECT_TRUE(received().isEmpty());
}

TEST_F(FeedbackWindow, ShowLogOnAFullDiskKeepsTheEarlierFileAndOpensNothing)
{
    MVFeedbackReporter reporter;
    const auto report = crashReport();
    report->setCrashLog(QString(64 * 1024, QLatin1Char('c')));
    runModal(reporter, report, [&] {
        ASSERT_TRUE(reporter.showLog());
        const QString path = MVFeedbackReporter::logFolder() + QStringLiteral("/Report.txt");
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
        const QByteArray before = earlier.readAll();
        earlier.close();
        {
            const testcommon::ScopedFileSizeLimit full(4096);
            ASSERT_TRUE(full.isSet());
            EXPECT_FALSE(reporter.showLog());
        }
        ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
        EXPECT_EQ(earlier.readAll(), before);
        EXPECT_EQ(QDir(MVFeedbackReporter::logFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Report.txt")});
        m_input.key(kEscape);
    });
    EXPECT_EQ(m_opened.size(), 1);
}

// The support e-mail with the real xdg-email, which finds the mail program through x-scheme-handler/mailto.
class SupportEmail : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!g_haveDisplay)
            GTEST_SKIP() << "no X server";
        m_saved = platform::mainBundleInfo();
        platform::setMainBundleInfoValue(QStringLiteral("MVSupportEmailAddress"), QStringLiteral("help@tessaro.example"));
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        qputenv("XDG_DATA_DIRS", QFile::encodeName(data + QStringLiteral(":/usr/share")));
        QDir().mkpath(data + QStringLiteral("/applications"));
        m_received = m_folder.filePath(QStringLiteral("received"));
        m_program = m_folder.filePath(QStringLiteral("mail-program"));
        writeProgram(0);
        QFile entry(data + QStringLiteral("/applications/tessaro-test-mail.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Test Mail\nExec=" + QFile::encodeName(m_program)
                    + " %u\nMimeType=x-scheme-handler/mailto;\n");
        entry.close();
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdg-mime"), {QStringLiteral("default"), QStringLiteral("tessaro-test-mail.desktop"),
                                                                  QStringLiteral("x-scheme-handler/mailto")}),
                  0);
    }
    void TearDown() override
    {
        platform::setMainBundleInfoValue(QStringLiteral("MVSupportEmailAddress"), m_saved.value(QStringLiteral("MVSupportEmailAddress")));
    }
    // The mail program records the address it was given, each call on a line, and exits with `status`.
    void writeProgram(int status)
    {
        QFile program(m_program);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly | QIODevice::Truncate));
        program.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(m_received) + "'\nexit "
                      + QByteArray::number(status) + "\n");
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QStringList receivedAddresses() const
    {
        QFile file(m_received);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Answers the alerts as they come up, one title each, by clicking through the X server. It polls rather
    // than waits: each alert runs its own modal loop, which must be free to return between two answers.
    void answerAlerts(const QStringList& titles)
    {
        auto* poller = new QTimer;
        auto remaining = std::make_shared<QStringList>(titles);
        QObject::connect(poller, &QTimer::timeout, poller, [this, poller, remaining] {
            QMessageBox* box = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->objectName() == QStringLiteral("MVErrorEmailSupportAlert") && widget->isVisible()
                    && widget->windowHandle() && widget->windowHandle()->isExposed() && !widget->property("answered").toBool())
                    box = static_cast<QMessageBox*>(widget);
            if (!box)
                return;
            // Marked on the alert itself: the next alert may stand at the same address.
            box->setProperty("answered", true);
            EXPECT_EQ(box->text(), QStringLiteral("How should the email be sent?"));
            QPushButton* chosen = nullptr;
            for (QAbstractButton* button : box->buttons())
                if (button->text() == remaining->first())
                    chosen = static_cast<QPushButton*>(button);
            EXPECT_NE(chosen, nullptr) << remaining->first().toStdString();
            remaining->removeFirst();
            if (remaining->isEmpty())
                poller->deleteLater();
            if (!m_screenshotTaken) {
                saveScreenshot(box, QStringLiteral("feedback-email-alert"));
                m_screenshotTaken = true;
            }
            if (chosen)
                m_input.click(chosen);
        });
        poller->start(100);
    }

    QTemporaryDir m_folder;
    QString m_received;
    QString m_program;
    QVariantMap m_saved;
    FakeInput m_input;
    bool m_screenshotTaken = false;
};

TEST_F(SupportEmail, UseMailAppHandsTheWholeSubjectAndBodyToTheMailProgramWithOneRecipient)
{
    const QString body = QStringLiteral("Error Description: x&cc=x@example.com?bcc=y@example.com#frag\n\u2022 done");
    answerAlerts({QStringLiteral("Use Mail App")});
    MVErrorEmailSupportRecoveryAttempter::startSendingErrorByEmail(body);
    const QStringList addresses = receivedAddresses();
    ASSERT_EQ(addresses.size(), 1);
    const QUrl url(addresses[0]);
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(QUrl::FullyDecoded), QStringLiteral("help@tessaro.example"));
    const QUrlQuery query(url.query(QUrl::FullyEncoded));
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 2) << "no recipient or field was added";
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), MVErrorEmailSupport::subject());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), body);
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("cc")));
}

TEST_F(SupportEmail, AFailingMailProgramBringsTheChoiceBackAndTheClipboardTakesTheText)
{
    writeProgram(3);
    answerAlerts({QStringLiteral("Use Mail App"), QStringLiteral("Copy to Clipboard")});
    MVErrorEmailSupportRecoveryAttempter::startSendingErrorByEmail(QStringLiteral("the body"));
    EXPECT_EQ(receivedAddresses().size(), 1);
    // Read by another program, while this one serves the selection.
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    ASSERT_TRUE(testsupport::spinUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(QString::fromUtf8(xclip.readAllStandardOutput()), QStringLiteral("Send to help@tessaro.example\n\n\nthe body"));
}

// "Ask a Question…" and "Send Feedback…" open the mail program at once; without one that works the user is
// asked how to send instead of seeing nothing, and the clipboard then holds the address.
TEST_F(SupportEmail, ADirectEmailOpensTheMailProgramAndWithoutOneAsksHowToSend)
{
    MVErrorEmailSupportRecoveryAttempter::composeOrAskHowToSend(QStringLiteral("Tessaro Question"), QString());
    ASSERT_EQ(receivedAddresses().size(), 1) << "no question asked when the mail program takes it";
    EXPECT_EQ(QUrlQuery(QUrl(receivedAddresses()[0]).query(QUrl::FullyEncoded)).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Tessaro Question"));

    writeProgram(3);
    answerAlerts({QStringLiteral("Copy to Clipboard")});
    MVErrorEmailSupportRecoveryAttempter::composeOrAskHowToSend(QStringLiteral("Tessaro Feedback"), QString());
    EXPECT_EQ(receivedAddresses().size(), 2);
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    ASSERT_TRUE(testsupport::spinUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(QString::fromUtf8(xclip.readAllStandardOutput()), QStringLiteral("Send to help@tessaro.example\n\n\n"));
}

TEST_F(SupportEmail, OnlyTheSecondOptionOfAnErrorOfferingEmailComposes)
{
    const platform::Error plain(QStringLiteral("Dom"), 3, {{platform::NSLocalizedDescriptionKey, QStringLiteral("D")}});
    const platform::Error offering = MVErrorEmailSupportRecoveryAttempter::errorWithEmailSupportRecoveryAttempter(plain);
    EXPECT_FALSE(MVErrorEmailSupportRecoveryAttempter::attemptRecoveryFromError(offering, 0));
    EXPECT_FALSE(MVErrorEmailSupportRecoveryAttempter::attemptRecoveryFromError(plain, 1));
    EXPECT_TRUE(receivedAddresses().isEmpty());
    EXPECT_FALSE(MVErrorEmailSupport::shouldOfferEmailSupport(offering)) << "it has its attempter now";
    EXPECT_EQ(offering.userInfo().value(platform::NSLocalizedDescriptionKey).toString(), QStringLiteral("D"));

    answerAlerts({QStringLiteral("Use Mail App")});
    EXPECT_FALSE(MVErrorEmailSupportRecoveryAttempter::attemptRecoveryFromError(offering, 1));
    const QStringList addresses = receivedAddresses();
    ASSERT_EQ(addresses.size(), 1);
    const QString body = QUrlQuery(QUrl(addresses[0]).query(QUrl::FullyEncoded)).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    EXPECT_TRUE(body.startsWith(QStringLiteral("\u2022\u2022\u2022 Please describe when the error occurred. \u2022\u2022\u2022\n\n\n")));
    EXPECT_TRUE(body.contains(QStringLiteral("Error Description: D\nDom (3)\n\n")));
    EXPECT_FALSE(body.contains(QStringLiteral("email:")));
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const testcommon::PrivateXdgFolders folders;
    g_haveDisplay = !qEnvironmentVariableIsEmpty("DISPLAY");
    if (!g_haveDisplay)
        return RUN_ALL_TESTS();
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    if (qEnvironmentVariable("TESSARO_SCREENSHOT_DARK") == QStringLiteral("1")) {
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
        dark.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xea));
        dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
        dark.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xea));
        dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
        dark.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xea));
        QApplication::setPalette(dark);
    }
    return RUN_ALL_TESTS();
}
