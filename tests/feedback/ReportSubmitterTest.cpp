// The report submitter against a server of the test's own on the loopback: the body's bytes, the answers, the
// failures (none shown, none retried) and the addresses a report may go to.

#include "FeedbackTestSupport.h"

#include "feedback/MVErrorReporter.h"
#include "feedback/MVFeedbackReport.h"
#include "feedback/MVFeedbackReportSubmitter.h"
#include "platform/Bundle.h"
#include "platform/URLTransfer.h"
#include "tests/common/EventLoop.h"
#include "tests/update/LoopbackServer.h"

#include <QElapsedTimer>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using Outcome = MVFeedbackReportSubmitter::Outcome;

TEST(FormData, GoldenBytes)
{
    EXPECT_EQ(MVFeedbackReportSubmitter::formData({{QStringLiteral("a"), QStringLiteral("1")},
                                                   {QStringLiteral("comments"), QStringLiteral("x \"y\"\r\nz \u2022")}},
                                                  "B0"),
              QByteArray("--B0\r\ncontent-disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
                         "--B0\r\ncontent-disposition: form-data; name=\"comments\"\r\n\r\nx \"y\"\r\nz \xe2\x80\xa2\r\n"
                         "--B0--\r\n"));
    EXPECT_EQ(MVFeedbackReportSubmitter::formData({}, "B0"), QByteArray("--B0--\r\n"));
}

TEST(FormData, EveryRequestHasItsOwnBoundaryInHeaderAndBody)
{
    const MVFeedbackReport::Fields fields = {{QStringLiteral("a"), QStringLiteral("1")}};
    const QUrl url(QStringLiteral("https://feedback.example/report"));
    const platform::URLTransferRequest first = MVFeedbackReportSubmitter::urlRequest(fields, url);
    const platform::URLTransferRequest second = MVFeedbackReportSubmitter::urlRequest(fields, url);
    ASSERT_EQ(first.headerFields.size(), 1);
    EXPECT_EQ(first.method, QByteArray("POST"));
    EXPECT_EQ(first.headerFields[0].first, QByteArray("Content-Type"));
    EXPECT_NE(first.headerFields[0].second, second.headerFields[0].second);
    for (const platform::URLTransferRequest& request : {first, second}) {
        const std::optional<feedbacktest::Parts> parts =
            feedbacktest::readMultipart(request.headerFields[0].second, request.body);
        ASSERT_TRUE(parts.has_value());
        EXPECT_EQ(*parts, fields);
    }
}

struct AnswerCase {
    const char* body;
    bool accepted;
};

class Answers : public testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, EveryNonEmptyLineMustBeginWithOK)
{
    EXPECT_EQ(MVFeedbackReportSubmitter::isAcceptedAnswer(GetParam().body), GetParam().accepted) << GetParam().body;
}

INSTANTIATE_TEST_SUITE_P(Bodies, Answers,
                         testing::Values(AnswerCase{"", true}, AnswerCase{"OK x\n\n", true}, AnswerCase{"OK a\nOK b", true},
                                         AnswerCase{"OK a\nNO b", false}, AnswerCase{"OK", false},
                                         AnswerCase{"ok fine", false}, AnswerCase{"<html>error</html>", false}));

// A feedback endpoint on the loopback, with the main bundle's address pointing at it.
class Endpoint : public testing::Test
{
protected:
    static void SetUpTestSuite() { platform::URLTransfer::setAllowsPlainHTTPToLoopback(true); }
    void SetUp() override
    {
        m_saved = platform::mainBundleInfo();
        platform::setMainBundleInfoValue(QStringLiteral("CFBundleExecutable"), QStringLiteral("Tessaro"));
        platform::setMainBundleInfoValue(QStringLiteral("CFBundleVersion"), QStringLiteral("1400"));
        platform::setMainBundleInfoValue(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4"));
        setAddress(m_server.url(QStringLiteral("/report")));
        m_server.answer("/report", {200, "text/plain", "OK thanks\n"});
    }
    void TearDown() override
    {
        QThreadPool::globalInstance()->waitForDone();
        MVErrorReporter::setHooks({});
        for (const QString& key : {QStringLiteral("CFBundleExecutable"), QStringLiteral("CFBundleVersion"),
                                   QStringLiteral("CFBundleShortVersionString"), QStringLiteral("MVFeedbackURL")})
            platform::setMainBundleInfoValue(key, m_saved.value(key));
    }
    static void setAddress(const QString& address)
    {
        platform::setMainBundleInfoValue(QStringLiteral("MVFeedbackURL"), address);
    }
    feedbacktest::Parts receivedParts(int index = 0)
    {
        const QList<testsupport::ReceivedRequest> requests = m_server.requests();
        if (requests.size() <= index)
            return {};
        const testsupport::ReceivedRequest& request = requests[index];
        EXPECT_EQ(request.method, QByteArray("POST"));
        const std::optional<feedbacktest::Parts> parts =
            feedbacktest::readMultipart(request.headers.value("content-type"), request.body);
        EXPECT_TRUE(parts.has_value()) << request.body.left(200).toStdString();
        return parts.value_or(feedbacktest::Parts{});
    }

    feedbacktest::PrivateState m_state;
    testsupport::LoopbackServer m_server;
    QVariantMap m_saved;
};

TEST_F(Endpoint, ACrashReportArrivesWithExactlyItsFields)
{
    MVFeedbackReport report(MVFeedbackReport::Crash);
    report.setApplicationName(QStringLiteral("Tessaro"));
    report.setApplicationBundleVersion(QStringLiteral("1400"));
    report.setCrashLog(QStringLiteral("Process: Tessaro\nVersion: 1400\n"));
    report.setComments(QStringLiteral("line one\r\nline \"two\"\n--not a boundary"));
    report.setSystemProfile(MVFeedbackSystemProfile(feedbacktest::fixedMachine()));
    EXPECT_EQ(MVFeedbackReportSubmitter::post(report.dictionary()), Outcome::Accepted);
    ASSERT_EQ(m_server.requests().size(), 1);
    EXPECT_EQ(receivedParts(), report.dictionary());
    EXPECT_EQ(feedbacktest::part(receivedParts(), QStringLiteral("comments")),
              QStringLiteral("line one\r\nline \"two\"\n--not a boundary"));
}

TEST_F(Endpoint, AnErrorReportArrivesWithItsFourteenFieldsOnlyWithConsent)
{
    std::atomic<bool> consent = false;
    MVErrorReporter::setHooks({.consent = [&consent] { return consent.load(); },
                               .send = [](const MVErrorReporter::Fields& fields) { MVFeedbackReportSubmitter::post(fields); }});
    const platform::Error error(QStringLiteral("Dom"), 7, {{platform::NSLocalizedDescriptionKey, QStringLiteral("Disk & full?")}});
    MVErrorReporter::reportError(error);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(m_server.requests().isEmpty()) << "sent without consent";

    consent = true;
    MVErrorReporter::reportError(error);
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_EQ(m_server.requests().size(), 1);
    const feedbacktest::Parts parts = receivedParts();
    EXPECT_EQ(feedbacktest::names(parts),
              (QStringList{"reportType", "anonymous_uuid", "app_name", "app_short_version", "app_bundle_version",
                           "machine_name", "machine_model", "os_version", "os_build", "error_code", "error_domain",
                           "error_description", "error_reason", "full_text"}));
    EXPECT_EQ(feedbacktest::part(parts, QStringLiteral("error_description")), QStringLiteral("Disk & full?"));
    EXPECT_EQ(feedbacktest::part(parts, QStringLiteral("anonymous_uuid")), MVFeedbackReport::userUUID());
}

TEST_F(Endpoint, ReportErrorReturnsAtOnceOnTheMainThread)
{
    MVErrorReporter::setHooks({.consent = [] { return true; },
                               .send = [](const MVErrorReporter::Fields& fields) { MVFeedbackReportSubmitter::post(fields); }});
    m_server.answer("/report", {.status = 200, .contentType = "text/plain", .body = "OK\n", .silent = true});
    QElapsedTimer timer;
    timer.start();
    MVErrorReporter::reportError(platform::Error(QStringLiteral("Dom"), 1));
    // The server never answers: a report sent on this thread would hold it for the transfer's 30 s time-out. A
    // second is room for a loaded machine and still tells the two apart.
    EXPECT_LT(timer.elapsed(), 1000);
    MVErrorReporter::setHooks({});
    m_server.answer("/report", {200, "text/plain", "OK\n"});
}

TEST_F(Endpoint, FailuresAreReportedAsFailuresAndNeverRetried)
{
    const MVFeedbackReport::Fields fields = {{QStringLiteral("a"), QStringLiteral("1")}};
    m_server.answer("/report", {500, "text/plain", "OK but broken\n"});
    EXPECT_EQ(MVFeedbackReportSubmitter::post(fields), Outcome::Refused);
    EXPECT_EQ(m_server.requests().size(), 1);

    m_server.answer("/report", {200, "text/plain", "OK a\nNO b\n"});
    EXPECT_EQ(MVFeedbackReportSubmitter::post(fields), Outcome::Refused);
    EXPECT_EQ(m_server.requests().size(), 2);

    // A port nobody listens on: the transfer fails, once.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    setAddress(QStringLiteral("http://127.0.0.1:%1/report").arg(ntohs(address.sin_port)));
    EXPECT_EQ(MVFeedbackReportSubmitter::post(fields), Outcome::Failed);
    EXPECT_EQ(m_server.requests().size(), 2);
}

TEST_F(Endpoint, OnlyHttpsOrTheLoopbackReceivesAReport)
{
    const MVFeedbackReport::Fields fields = {{QStringLiteral("a"), QStringLiteral("1")}};
    for (const QString& address : {QString(), QStringLiteral("http://feedback.example/report"),
                                   QStringLiteral("ftp://127.0.0.1/report"), QStringLiteral("not an address")}) {
        setAddress(address);
        EXPECT_EQ(MVFeedbackReportSubmitter::post(fields), Outcome::NotSent) << address.toStdString();
    }
    EXPECT_TRUE(m_server.requests().isEmpty());
}

TEST_F(Endpoint, ARedirectToAnotherHostIsRefusedBeforeAnythingGoesThere)
{
    testsupport::LoopbackServer elsewhere;
    elsewhere.answer("/steal", {200, "text/plain", "OK\n"});
    const QString other = elsewhere.url(QStringLiteral("/steal")).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    m_server.answer("/report", {.status = 307, .contentType = "text/plain", .body = "", .extraHeaders = "Location: " + other.toUtf8() + "\r\n"});
    EXPECT_EQ(MVFeedbackReportSubmitter::post({{QStringLiteral("a"), QStringLiteral("1")}}), Outcome::Failed);
    EXPECT_EQ(m_server.requests().size(), 1);
    EXPECT_TRUE(elsewhere.requests().isEmpty());

    // On the same host the endpoint may move.
    m_server.answer("/moved", {200, "text/plain", "OK moved\n"});
    m_server.answer("/report", {.status = 307, .contentType = "text/plain", .body = "",
                                .extraHeaders = "Location: " + m_server.url(QStringLiteral("/moved")).toUtf8() + "\r\n"});
    EXPECT_EQ(MVFeedbackReportSubmitter::post({{QStringLiteral("a"), QStringLiteral("1")}}), Outcome::Accepted);
}

TEST_F(Endpoint, SubmittingHandsTheOutcomeToTheMainThread)
{
    // The main thread's loop; no display needed.
    static int argc = 1;
    static char* argv[] = {const_cast<char*>("tests_feedback"), nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    std::optional<Outcome> outcome;
    QThread* thread = nullptr;
    MVFeedbackReport report(MVFeedbackReport::Feedback);
    MVFeedbackReportSubmitter::submitReport(report, [&](Outcome value) {
        outcome = value;
        thread = QThread::currentThread();
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return outcome.has_value(); }, 10000));
    EXPECT_EQ(*outcome, Outcome::Accepted);
    EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    EXPECT_EQ(feedbacktest::part(receivedParts(), QStringLiteral("reportType")), QStringLiteral("feedback"));
}

}  // namespace
