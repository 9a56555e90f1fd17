#include "foundation/URLConnectionAdditions.h"

#include "DefaultsTestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

using namespace foundation;

namespace {

// An HTTP server on a free loopback port, in a thread of its own so that a test blocked in a synchronous request
// still gets its answer. One request per connection:
//   /hello     200, "hello" as text/plain
//   /missing   404, "nope"
//   /echo      200, "<method> <body> <X-Test header>"
//   /redirect  302 to /hello
//   /silent    never answers
//   /hangup    closes the connection without an answer
class LoopbackHttpServer : public QThread
{
public:
    LoopbackHttpServer()
    {
        std::future<quint16> port = m_port.get_future();
        start();
        m_portNumber = port.get();
    }
    ~LoopbackHttpServer() override
    {
        quit();
        wait();
    }

    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_portNumber).arg(path));
    }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket* socket = server.nextPendingConnection())
                serve(socket);
        });
        m_port.set_value(server.serverPort());
        exec();
    }

private:
    static void serve(QTcpSocket* socket)
    {
        auto received = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, received] {
            received->append(socket->readAll());
            const qsizetype headerEnd = received->indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            const QList<QByteArray> lines = received->left(headerEnd).split('\n');
            QByteArray testHeader;
            qsizetype contentLength = 0;
            for (const QByteArray& line : lines) {
                const QByteArray lower = line.trimmed().toLower();
                if (lower.startsWith("content-length:"))
                    contentLength = lower.mid(15).trimmed().toLongLong();
                if (lower.startsWith("x-test:"))
                    testHeader = line.trimmed().mid(7).trimmed();
            }
            if (received->size() < headerEnd + 4 + contentLength)
                return;
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            const QByteArray method = requestLine.value(0);
            const QByteArray path = requestLine.value(1);
            const QByteArray body = received->mid(headerEnd + 4, contentLength);
            if (path == "/silent")
                return;
            if (path == "/hangup") {
                socket->abort();
                return;
            }
            auto answer = [socket](const char* status, const QByteArray& extra, const QByteArray& content) {
                socket->write("HTTP/1.1 " + QByteArray(status) + "\r\nContent-Type: text/plain; charset=utf-8\r\n" + extra
                              + "Content-Length: " + QByteArray::number(content.size()) + "\r\nConnection: close\r\n\r\n"
                              + content);
                socket->disconnectFromHost();
            };
            if (path == "/hello")
                answer("200 OK", {}, "hello");
            else if (path == "/echo")
                answer("200 OK", {}, method + ' ' + body + ' ' + testHeader);
            else if (path == "/redirect")
                answer("302 Found", "Location: /hello\r\n", {});
            else
                answer("404 Not Found", {}, "nope");
        });
    }

    std::promise<quint16> m_port;
    quint16 m_portNumber = 0;
};

URLRequest get(const QUrl& url)
{
    URLRequest request;
    request.url = url;
    return request;
}

class URLRequests : public testing::Test
{
protected:
    // The server's event loop needs the application object first.
    URLRequests() : m_application((defaultstest::ensureCoreApplication(), true)) {}
    bool m_application;
    LoopbackHttpServer m_server;
};

}  // namespace

// Called on the test's main thread, which runs no event loop meanwhile: the session must not need it.
TEST_F(URLRequests, SynchronousRequestAnswersBodyAndResponse)
{
    URLResponse response;
    platform::Error error(platform::NSURLErrorDomain, 1);
    const QByteArray body = mv_sendSynchronousRequest(get(m_server.url("/hello")), &response, &error);
    EXPECT_EQ(body, "hello");
    EXPECT_TRUE(error.isNull()) << error.description().toStdString();
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.mimeType, "text/plain");
    EXPECT_EQ(response.expectedContentLength, 5);
    EXPECT_EQ(response.url, m_server.url("/hello"));
}

TEST_F(URLRequests, AnHttpErrorStatusIsAResponseWithItsBody)
{
    URLResponse response;
    platform::Error error;
    EXPECT_EQ(mv_sendSynchronousRequest(get(m_server.url("/missing")), &response, &error), "nope");
    EXPECT_TRUE(error.isNull()) << error.description().toStdString();
    EXPECT_EQ(response.statusCode, 404);
}

TEST_F(URLRequests, SendsMethodBodyAndHeadersAndFollowsRedirects)
{
    URLRequest post = get(m_server.url("/echo"));
    post.httpMethod = "POST";
    post.headerFields = {{"X-Test", "yes"}};
    post.httpBody = "payload";
    EXPECT_EQ(mv_sendSynchronousRequest(post, nullptr, nullptr), "POST payload yes");

    URLResponse response;
    EXPECT_EQ(mv_sendSynchronousRequest(get(m_server.url("/redirect")), &response, nullptr), "hello");
    EXPECT_EQ(response.url, m_server.url("/hello"));
}

struct FailureCase
{
    const char* name;
    std::function<QUrl(const LoopbackHttpServer&)> url;
    qint64 code;
};

class URLRequestFailures : public URLRequests, public testing::WithParamInterface<FailureCase> {};

TEST_P(URLRequestFailures, ReportThePlatformErrorAndNoResponse)
{
    URLRequest request = get(GetParam().url(m_server));
    request.timeoutIntervalSeconds = 0.5;
    std::optional<URLResponse> response = URLResponse{};
    platform::Error error;
    QByteArray data = "unchanged";
    sendSynchronousRequest(request, [&](const QByteArray& d, const std::optional<URLResponse>& r, const platform::Error& e) {
        data = d;
        response = r;
        error = e;
    });
    EXPECT_EQ(error.domain(), platform::NSURLErrorDomain);
    EXPECT_EQ(error.code(), GetParam().code) << error.description().toStdString();
    EXPECT_EQ(error.userInfo().value(NSErrorFailingURLStringKey).toString(), request.url.toString());
    EXPECT_FALSE(response.has_value());
    EXPECT_TRUE(data.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, URLRequestFailures,
    testing::Values(
        FailureCase{"TimedOut", [](const auto& s) { return s.url("/silent"); }, kURLErrorTimedOut},
        FailureCase{"ConnectionLost", [](const auto& s) { return s.url("/hangup"); }, kURLErrorNetworkConnectionLost},
        FailureCase{"ConnectionRefused",
                    [](const auto&) {
                        QTcpServer closed;
                        closed.listen(QHostAddress::LocalHost, 0);
                        const quint16 port = closed.serverPort();
                        closed.close();
                        return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
                    },
                    kURLErrorCannotConnectToHost},
        FailureCase{"UnsupportedScheme", [](const auto&) { return QUrl("gopher://127.0.0.1/x"); }, kURLErrorUnsupportedURL}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(URLRequests, SynchronousHandlerRunsOnTheCallingThread)
{
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id handlerThread;
    sendSynchronousRequest(get(m_server.url("/hello")), [&](const QByteArray&, const std::optional<URLResponse>&,
                                                          const platform::Error&) { handlerThread = std::this_thread::get_id(); });
    EXPECT_EQ(handlerThread, caller);
}

TEST_F(URLRequests, AsynchronousRequestReturnsAtOnceAndAnswersOnTheSessionThread)
{
    struct Answer
    {
        QByteArray data;
        int status = 0;
        QString threadName;
        std::thread::id thread;
    };
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> answer = promise->get_future();
    // /silent never answers before its timeout, so a call that waited for the answer would take that long.
    URLRequest slow = get(m_server.url("/silent"));
    slow.timeoutIntervalSeconds = 5;
    sendAsynchronousRequest(slow, {});
    sendAsynchronousRequest(get(m_server.url("/hello")), [promise](const QByteArray& data,
                                                               const std::optional<URLResponse>& response,
                                                               const platform::Error&) {
        promise->set_value({data, response ? response->statusCode : -1, QThread::currentThread()->objectName(),
                            std::this_thread::get_id()});
    });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const Answer result = answer.get();
    EXPECT_EQ(result.data, "hello");
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.threadName, "MVURLSession");
    EXPECT_NE(result.thread, std::this_thread::get_id());
}
