#pragma once

// A named connection between two processes of the suite (the application and its export processes): a Unix
// socket at $XDG_RUNTIME_DIR/<name>, carrying synchronous two-way calls.
//
// Wire: each message is a 4-byte big-endian length and a binary property list, a dictionary with the protocol
// version "v", a request id "id", and either "call" (a method name) with "args", or "reply" (the result) or
// "exception" (the reason the handler raised). A message of another version, an unreadable one or one past
// kMaxMessageBytes ends the connection.
//
// Calls nest both ways: while a call waits for its reply, calls arriving on the same connection are served
// (and may call back in turn); nothing else of the event loop runs meanwhile, so other work never slips in
// between. Every call has a time-out.
//
// Values that cross are property-list values, plus QUrl, platform::Error (domain, code, the property-list part
// of its user info and its underlying error) and nil; anything else in a dictionary is left out.
//
// Who may connect: the server takes only peers of its own user, and then only those its filter accepts (by
// process id, from SO_PEERCRED); a client reads the server's credentials through peerCredentials() and decides
// for itself. The socket file is the owner's alone and never in the abstract namespace.
//
// Main thread only (or one thread with a Qt event loop): handlers run there.

#include "platform/Error.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <deque>
#include <functional>
#include <map>
#include <memory>

#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

namespace platform {

inline const QString kNamedConnectionErrorDomain = QStringLiteral("org.tessaro.NamedConnection");

enum NamedConnectionErrorCode : qint64 {
    kNamedConnectionTimedOut = 1,       // no reply within the time-out
    kNamedConnectionClosed = 2,         // the peer went away, or the connection was invalidated
    kNamedConnectionPeerRaised = 3,     // the peer's handler raised; the failure reason is its reason
    kNamedConnectionProtocolError = 4,  // a message we cannot read, or of another version
    kNamedConnectionNoServer = 5,       // nothing listens under the name
    kNamedConnectionBadName = 6,        // a name that is not a plain file name
};

struct PeerCredentials
{
    pid_t pid = 0;
    uid_t uid = 0;
    bool valid = false;
};

// Encoding of the values that cross, exposed for the callers that check what survives the trip.
QVariant encodeConnectionValue(const QVariant& value);
QVariant decodeConnectionValue(const QVariant& value);

class NamedConnection : public QObject, public std::enable_shared_from_this<NamedConnection>
{
public:
    static constexpr qint64 kProtocolVersion = 1;
    static constexpr qint64 kMaxMessageBytes = 64 * 1024 * 1024;

    // Serves one incoming call. Raising platform::Exception answers the caller with its reason.
    using Handler = std::function<QVariant(const QString& method, const QVariantList& arguments)>;

    // A plain file name: not empty, no '/', no NUL, not "." or "..", at most 100 bytes (the socket address holds
    // 108 with the folder).
    static bool isValidName(const QString& name);
    // $XDG_RUNTIME_DIR/<name>; empty for an invalid name.
    static QString socketPath(const QString& name);

    // Connects to the server registered under `name`; null with *error (kNamedConnectionNoServer when nothing
    // listens there) on failure.
    static std::shared_ptr<NamedConnection> connectToName(const QString& name, int timeoutMs, Error* error);

    ~NamedConnection() override;
    NamedConnection(const NamedConnection&) = delete;
    NamedConnection& operator=(const NamedConnection&) = delete;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Called once, from the event loop (never inside a call), when the connection has closed for any reason.
    void setDidDieHandler(std::function<void()> handler) { m_didDie = std::move(handler); }

    // Sends the call and waits for its reply, serving the peer's calls meanwhile. false with *error when the
    // time-out passes, the connection closes or the peer's handler raises.
    bool call(const QString& method, const QVariantList& arguments, QVariant* result, int timeoutMs, Error* error);

    // Who is on the other end, as the kernel saw it when the connection was made.
    PeerCredentials peerCredentials() const { return m_peer; }
    bool isValid() const;
    // Closes the connection; pending calls fail, the did-die handler runs.
    void invalidate();

private:
    friend class NamedConnectionServer;
    explicit NamedConnection(QLocalSocket* socket);

    void onReadyRead();
    void onDisconnected();
    bool readMessages();
    void serveCall(const QVariantMap& message);
    void servePendingCalls();
    bool send(const QVariantMap& message);
    void closeWithProtocolError();
    void announceDeath();

    QLocalSocket* m_socket = nullptr;
    PeerCredentials m_peer;
    Handler m_handler;
    std::function<void()> m_didDie;
    qint64 m_nextRequestId = 0;
    int m_waitDepth = 0;
    bool m_serving = false;
    bool m_closed = false;
    bool m_deathAnnounced = false;
    std::map<qint64, QVariantMap> m_replies;
    std::deque<QVariantMap> m_pendingCalls;
};

class NamedConnectionServer : public QObject
{
public:
    using AcceptFilter = std::function<bool(const PeerCredentials& peer)>;
    using NewConnectionHandler = std::function<void(std::shared_ptr<NamedConnection> connection)>;

    NamedConnectionServer();
    ~NamedConnectionServer() override;

    // Peers of our own user only; the filter narrows that further (no filter: every such peer).
    void setAcceptFilter(AcceptFilter filter) { m_filter = std::move(filter); }
    void setNewConnectionHandler(NewConnectionHandler handler) { m_onConnection = std::move(handler); }
    // Called when the server stops listening by invalidate().
    void setDidDieHandler(std::function<void()> handler) { m_didDie = std::move(handler); }

    // Removes a socket file left under the name by an earlier process, then listens. false with *error.
    bool listen(const QString& name, Error* error);
    bool isListening() const;
    QString name() const { return m_name; }
    // Stops listening and removes the socket file; connections already made stay.
    void invalidate();

    // The peer credentials of a connected socket descriptor.
    static PeerCredentials credentialsOf(qintptr descriptor);

private:
    void onNewConnection();

    QLocalServer* m_server = nullptr;
    QString m_name;
    AcceptFilter m_filter;
    NewConnectionHandler m_onConnection;
    std::function<void()> m_didDie;
};

}  // namespace platform
