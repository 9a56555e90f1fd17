#include "platform/NamedConnection.h"

#include "platform/Exception.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "TwoProcessHelper.h"
#include "tests/common/EventLoop.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

using platform::Error;
using platform::NamedConnection;
using platform::NamedConnectionServer;

namespace {

constexpr int kGenerousMs = 20000;  // only a broken implementation waits this long

// The server's end runs on a thread of its own with its own event loop, as the other process would, so the
// test's thread can make blocking calls into it.
class ServerThread
{
public:
    using Handler = std::function<QVariant(NamedConnection& connection, const QString& method, const QVariantList& args)>;

    ServerThread(QString name, Handler handler, NamedConnectionServer::AcceptFilter filter = {})
        : m_name(std::move(name)), m_handler(std::move(handler)), m_filter(std::move(filter))
    {
        m_thread.reset(QThread::create([this] { run(); }));
        m_thread->start();
        m_listening = m_ready.get_future().get();
    }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(m_context, [this] { m_loop->quit(); }, Qt::QueuedConnection);
        m_thread->wait();
    }

    bool listening() const { return m_listening; }
    // Runs `work` on the server's thread and waits for it.
    void onServerThread(const std::function<void()>& work)
    {
        QMetaObject::invokeMethod(m_context, work, Qt::BlockingQueuedConnection);
    }
    // The server's end of the newest connection; only touch it through onServerThread().
    std::shared_ptr<NamedConnection> lastConnection()
    {
        std::lock_guard lock(m_mutex);
        return m_connections.empty() ? nullptr : m_connections.back();
    }
    int deaths() const { return m_deaths; }

private:
    void run()
    {
        QObject context;
        m_context = &context;
        NamedConnectionServer server;
        server.setAcceptFilter(m_filter);
        server.setNewConnectionHandler([this](std::shared_ptr<NamedConnection> connection) {
            NamedConnection* raw = connection.get();
            connection->setHandler([this, raw](const QString& method, const QVariantList& args) {
                return m_handler(*raw, method, args);
            });
            connection->setDidDieHandler([this] { ++m_deaths; });
            std::lock_guard lock(m_mutex);
            m_connections.push_back(std::move(connection));
        });
        Error error;
        const bool ok = server.listen(m_name, &error);
        m_ready.set_value(ok);
        QEventLoop loop;
        m_loop = &loop;
        loop.exec();
        std::lock_guard lock(m_mutex);
        m_connections.clear();
        m_context = nullptr;
    }

    QString m_name;
    Handler m_handler;
    NamedConnectionServer::AcceptFilter m_filter;
    std::unique_ptr<QThread> m_thread;
    std::promise<bool> m_ready;
    bool m_listening = false;
    QObject* m_context = nullptr;
    QEventLoop* m_loop = nullptr;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<NamedConnection>> m_connections;
    std::atomic<int> m_deaths{0};
};

QString uniqueName(const char* what)
{
    static int counter = 0;
    return QStringLiteral("org.tessaro.test.%1.%2.%3").arg(QLatin1String(what)).arg(::getpid()).arg(++counter);
}

class NamedConnectionTest : public testing::Test
{
protected:
    void SetUp() override { testhelper::ensureCoreApplication(); }
};

}  // namespace

// Values cross as property lists; URLs, errors and nil keep their kind, and what has no form is left out.
TEST(NamedConnectionValues, RoundTripKeepsKinds)
{
    Error underlying = Error::posix(28);
    Error error(QStringLiteral("org.tessaro.Tessaro.ErrorDomain"), -1902,
                {{platform::NSLocalizedDescriptionKey, QStringLiteral("Exporting failed.")},
                 {platform::NSURLErrorKey, QUrl::fromLocalFile(QStringLiteral("/tmp/a movie.mp4"))},
                 {platform::NSUnderlyingErrorKey, QVariant::fromValue(underlying)},
                 {QStringLiteral("Error from plexporter"), true},
                 {QStringLiteral("attempter"), QVariant::fromValue(std::make_shared<int>(1))}});
    const QVariantList values{QStringLiteral("text"), qint64(-7), quint64(1) << 63, 2.5, true,
                              QByteArray("\x00\x01", 2), QVariant(), QUrl(QStringLiteral("file:///x/y%20z")),
                              QVariantMap{{QStringLiteral("k"), QVariantList{1, QVariant()}}},
                              QVariant::fromValue(error)};
    for (const QVariant& value : values) {
        SCOPED_TRACE(value.typeName() ? value.typeName() : "nil");
        Error plistError;
        const QByteArray bytes = platform::writePropertyList(platform::encodeConnectionValue(value),
                                                             platform::PropertyListFormat::Binary, &plistError);
        ASSERT_FALSE(bytes.isEmpty()) << qPrintable(plistError.description());
        const QVariant back = platform::decodeConnectionValue(platform::readPropertyList(bytes, nullptr, &plistError));
        if (value.metaType() == QMetaType::fromType<Error>()) {
            const Error decoded = back.value<Error>();
            EXPECT_EQ(decoded.domain(), error.domain());
            EXPECT_EQ(decoded.code(), -1902);
            EXPECT_EQ(decoded.userInfo().value(platform::NSURLErrorKey).toUrl().toLocalFile(), QStringLiteral("/tmp/a movie.mp4"));
            ASSERT_TRUE(decoded.underlyingError());
            EXPECT_EQ(*decoded.underlyingError(), underlying);
            EXPECT_TRUE(decoded.userInfo().value(QStringLiteral("Error from plexporter")).toBool());
            EXPECT_FALSE(decoded.userInfo().contains(QStringLiteral("attempter")));
        } else if (!value.isValid()) {
            EXPECT_FALSE(back.isValid());
        } else {
            EXPECT_EQ(back, value);
        }
    }
}

TEST(NamedConnectionValues, NamesArePlainFileNamesInTheRuntimeFolder)
{
    for (const char* bad : {"", ".", "..", "a/b", "../escape"})
        EXPECT_TRUE(NamedConnection::socketPath(QString::fromUtf8(bad)).isEmpty()) << bad;
    EXPECT_TRUE(NamedConnection::socketPath(QString(200, QLatin1Char('x'))).isEmpty());
    EXPECT_EQ(NamedConnection::socketPath(QStringLiteral("org.tessaro.Tessaro.plexporter.42")),
              QDir(platform::runtimeDir()).filePath(QStringLiteral("org.tessaro.Tessaro.plexporter.42")));
}

TEST_F(NamedConnectionTest, ConnectingWhereNothingListensFails)
{
    Error error;
    EXPECT_FALSE(NamedConnection::connectToName(uniqueName("nobody"), 1000, &error));
    EXPECT_EQ(error.code(), platform::kNamedConnectionNoServer);
    EXPECT_FALSE(NamedConnection::connectToName(QStringLiteral("../elsewhere"), 1000, &error));
    EXPECT_EQ(error.code(), platform::kNamedConnectionBadName);
}

// The application calls the export process from inside the process's own call, and asks it again from inside
// the next: both ends must serve while they wait.
TEST_F(NamedConnectionTest, NestedCallsAreServedInsideTheWait)
{
    const QString name = uniqueName("nested");
    ServerThread server(name, [](NamedConnection& connection, const QString& method, const QVariantList& args) {
        if (method == QLatin1String("outer")) {
            QVariant inner;
            Error error;
            if (!connection.call(QStringLiteral("inner"), {args.value(0).toInt() + 1}, &inner, kGenerousMs, &error))
                platform::raise(platform::NSGenericException, error.localizedFailureReason());
            return QVariant(inner.toString() + QStringLiteral("|outer"));
        }
        if (method == QLatin1String("innermost"))
            return QVariant(QStringLiteral("innermost%1").arg(args.value(0).toInt()));
        return QVariant();
    });
    ASSERT_TRUE(server.listening());
    Error error;
    auto client = NamedConnection::connectToName(name, kGenerousMs, &error);
    ASSERT_TRUE(client) << qPrintable(error.description());
    EXPECT_EQ(client->peerCredentials().pid, ::getpid());
    EXPECT_EQ(client->peerCredentials().uid, ::getuid());

    // Nothing else of the event loop runs while a call waits.
    bool timerFired = false;
    QTimer::singleShot(0, [&] { timerFired = true; });
    client->setHandler([&](const QString& method, const QVariantList& args) {
        EXPECT_EQ(method, QStringLiteral("inner"));
        QVariant innermost;
        Error innerError;
        EXPECT_TRUE(client->call(QStringLiteral("innermost"), {args.value(0).toInt() + 1}, &innermost, kGenerousMs, &innerError));
        return QVariant(innermost.toString() + QStringLiteral("|inner"));
    });
    QVariant result;
    ASSERT_TRUE(client->call(QStringLiteral("outer"), {1}, &result, kGenerousMs, &error)) << qPrintable(error.description());
    EXPECT_EQ(result.toString(), QStringLiteral("innermost3|inner|outer"));
    EXPECT_FALSE(timerFired);
}

struct FailingCallCase
{
    const char* name;
    const char* method;
    int timeoutMs;
    qint64 expectedCode;
    const char* expectedReason;  // a prefix; null when any
};

void PrintTo(const FailingCallCase& c, std::ostream* out)
{
    *out << c.name;
}

class NamedConnectionFailingCall : public NamedConnectionTest, public testing::WithParamInterface<FailingCallCase>
{
};

// A raising handler, a stalled peer and a peer that closes all end the caller's wait with their own code; the
// connection stays usable after the first two.
TEST_P(NamedConnectionFailingCall, EndsTheWaitWithItsCode)
{
    const FailingCallCase& c = GetParam();
    const QString name = uniqueName(c.name);
    ServerThread server(name, [](NamedConnection& connection, const QString& method, const QVariantList&) {
        if (method == QLatin1String("raise"))
            platform::raise(platform::NSGenericException, QStringLiteral("the handler raised"));
        if (method == QLatin1String("stall"))
            QThread::msleep(1500);
        if (method == QLatin1String("close"))
            connection.invalidate();
        return QVariant(QStringLiteral("ok"));
    });
    ASSERT_TRUE(server.listening());
    Error error;
    auto client = NamedConnection::connectToName(name, kGenerousMs, &error);
    ASSERT_TRUE(client);
    int clientDeaths = 0;
    client->setDidDieHandler([&] { ++clientDeaths; });

    QVariant result;
    EXPECT_FALSE(client->call(QString::fromUtf8(c.method), {}, &result, c.timeoutMs, &error));
    EXPECT_EQ(error.domain(), platform::kNamedConnectionErrorDomain);
    EXPECT_EQ(error.code(), c.expectedCode);
    if (c.expectedReason) {
        EXPECT_TRUE(error.localizedFailureReason().startsWith(QString::fromUtf8(c.expectedReason)))
            << qPrintable(error.localizedFailureReason());
    }

    const bool closed = c.expectedCode == platform::kNamedConnectionClosed;
    if (closed) {
        EXPECT_TRUE(testsupport::spinUntil([&] { return clientDeaths > 0; }, kGenerousMs));
        EXPECT_FALSE(client->call(QStringLiteral("again"), {}, &result, 1000, &error));
    } else {
        // A late reply to the stalled call must not be taken for the next call's.
        ASSERT_TRUE(client->call(QStringLiteral("again"), {}, &result, kGenerousMs, &error)) << qPrintable(error.description());
        EXPECT_EQ(result.toString(), QStringLiteral("ok"));
    }
    testsupport::spinUntil([] { return false; }, 50);
    EXPECT_EQ(clientDeaths, closed ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NamedConnectionFailingCall,
    testing::Values(FailingCallCase{"raise", "raise", kGenerousMs, platform::kNamedConnectionPeerRaised, "the handler raised"},
                    FailingCallCase{"stall", "stall", 200, platform::kNamedConnectionTimedOut, "No reply to stall"},
                    FailingCallCase{"close", "close", kGenerousMs, platform::kNamedConnectionClosed, nullptr}),
    [](const testing::TestParamInfo<FailingCallCase>& info) { return std::string(info.param.name); });

// Only the peers the server's filter names get a connection; the rest are closed before any call is read.
TEST_F(NamedConnectionTest, FilterRefusesUnknownPeers)
{
    const QString name = uniqueName("filter");
    std::atomic<int> served{0};
    ServerThread server(
        name, [&](NamedConnection&, const QString&, const QVariantList&) { ++served; return QVariant(1); },
        [](const platform::PeerCredentials& peer) { return peer.pid != ::getpid(); });
    ASSERT_TRUE(server.listening());
    Error error;
    auto client = NamedConnection::connectToName(name, kGenerousMs, &error);
    ASSERT_TRUE(client);
    QVariant result;
    EXPECT_FALSE(client->call(QStringLiteral("anything"), {}, &result, kGenerousMs, &error));
    EXPECT_EQ(error.code(), platform::kNamedConnectionClosed);
    EXPECT_EQ(served.load(), 0);
}

// Whatever arrives that is not our protocol closes that connection and reaches no handler.
TEST_F(NamedConnectionTest, MalformedMessagesCloseTheConnection)
{
    const QString name = uniqueName("malformed");
    std::atomic<int> served{0};
    ServerThread server(name, [&](NamedConnection&, const QString&, const QVariantList&) { ++served; return QVariant(1); });
    ASSERT_TRUE(server.listening());

    QVariantMap wrongVersion{{QStringLiteral("v"), 2}, {QStringLiteral("id"), 1}, {QStringLiteral("call"), QStringLiteral("x")}};
    QVariantMap badArguments{{QStringLiteral("v"), 1}, {QStringLiteral("id"), 1}, {QStringLiteral("call"), QStringLiteral("x")},
                             {QStringLiteral("args"), QStringLiteral("not a list")}};
    auto frame = [](const QByteArray& body) {
        QByteArray header(4, '\0');
        qToBigEndian<quint32>(quint32(body.size()), header.data());
        return header + body;
    };
    Error plistError;
    const QList<QByteArray> inputs{
        QByteArray::fromHex("ffffffff") + QByteArray(16, 'x'),  // past the size limit
        frame("not a property list at all"),
        frame(platform::writePropertyList(wrongVersion, platform::PropertyListFormat::Binary, &plistError)),
        frame(platform::writePropertyList(badArguments, platform::PropertyListFormat::Binary, &plistError)),
    };
    for (const QByteArray& input : inputs) {
        QLocalSocket socket;
        socket.connectToServer(NamedConnection::socketPath(name));
        ASSERT_TRUE(socket.waitForConnected(kGenerousMs));
        socket.write(input);
        socket.flush();
        EXPECT_TRUE(socket.waitForDisconnected(kGenerousMs)) << input.left(8).toHex().constData();
    }
    EXPECT_EQ(served.load(), 0);
}

// The socket lives in the runtime folder, readable by its owner only; a file left under the name by an
// earlier process does not stop a new server.
TEST_F(NamedConnectionTest, ListensInThePrivateRuntimeFolderOverAStaleSocket)
{
    const QString name = uniqueName("stale");
    const QString path = NamedConnection::socketPath(name);
    {
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    ServerThread server(name, [](NamedConnection&, const QString&, const QVariantList&) { return QVariant(7); });
    ASSERT_TRUE(server.listening());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0077, 0u);
    Error error;
    auto client = NamedConnection::connectToName(name, kGenerousMs, &error);
    ASSERT_TRUE(client);
    QVariant result;
    ASSERT_TRUE(client->call(QStringLiteral("x"), {}, &result, kGenerousMs, &error));
    EXPECT_EQ(result.toInt(), 7);
}
