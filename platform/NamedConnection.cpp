#include "platform/NamedConnection.h"

#include "platform/Exception.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaObject>
#include <QUrl>
#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

const QString kVersionKey = QStringLiteral("v");
const QString kIdKey = QStringLiteral("id");
const QString kCallKey = QStringLiteral("call");
const QString kArgumentsKey = QStringLiteral("args");
const QString kReplyKey = QStringLiteral("reply");
const QString kExceptionKey = QStringLiteral("exception");

// Tags of the values a property list has no type for. A one-key dictionary with one of these keys is read back
// as that value, so a plain dictionary must not use them as its only key.
const QString kNilTag = QStringLiteral("$nil");
const QString kUrlTag = QStringLiteral("$url");
const QString kErrorTag = QStringLiteral("$error");

constexpr int kMaxValueDepth = 64;

Error connectionError(qint64 code, const QString& reason)
{
    return Error(kNamedConnectionErrorDomain, code,
                 {{NSLocalizedDescriptionKey, QStringLiteral("The connection to the other process failed.")},
                  {NSLocalizedFailureReasonErrorKey, reason}});
}

bool isPlainValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QDateTime:
    case QMetaType::Bool:
        return true;
    default:
        return isPropertyListNumber(value) && value.typeId() != QMetaType::Char;
    }
}

QVariant encodeValue(const QVariant& value, int depth, bool* ok);

QVariantMap encodeError(const Error& error, int depth, bool* ok)
{
    QVariantMap info;
    for (auto it = error.userInfo().cbegin(); it != error.userInfo().cend(); ++it) {
        bool entryOk = true;
        const QVariant encoded = encodeValue(it.value(), depth + 1, &entryOk);
        if (entryOk)
            info.insert(it.key(), encoded);
        else if (depth + 1 > kMaxValueDepth)
            *ok = false;
    }
    return {{QStringLiteral("domain"), error.domain()}, {QStringLiteral("code"), error.code()},
            {QStringLiteral("userInfo"), info}};
}

// Values without a property-list form (a recovery attempter, a pointer) give ok = false; dictionaries leave
// them out, lists hold nil in their place so the other indexes stay.
QVariant encodeValue(const QVariant& value, int depth, bool* ok)
{
    if (depth > kMaxValueDepth) {
        *ok = false;
        return {};
    }
    if (!value.isValid())
        return QVariantMap{{kNilTag, true}};
    if (isPlainValue(value))
        return value;
    if (value.typeId() == QMetaType::QUrl)
        return QVariantMap{{kUrlTag, value.toUrl().toString(QUrl::FullyEncoded)}};
    if (value.metaType() == QMetaType::fromType<Error>())
        return QVariantMap{{kErrorTag, encodeError(value.value<Error>(), depth + 1, ok)}};
    if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList) {
        QVariantList out;
        for (const QVariant& element : value.toList()) {
            bool elementOk = true;
            const QVariant encoded = encodeValue(element, depth + 1, &elementOk);
            out << (elementOk ? encoded : QVariant(QVariantMap{{kNilTag, true}}));
        }
        return out;
    }
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantHash) {
        const QVariantMap map = value.toMap();
        QVariantMap out;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            bool entryOk = true;
            const QVariant encoded = encodeValue(it.value(), depth + 1, &entryOk);
            if (entryOk)
                out.insert(it.key(), encoded);
        }
        return out;
    }
    *ok = false;
    return {};
}

QVariant decodeValue(const QVariant& value, int depth, bool* ok);

Error decodeError(const QVariant& value, int depth, bool* ok)
{
    const QVariantMap map = value.toMap();
    const QString domain = map.value(QStringLiteral("domain")).toString();
    const QVariant code = map.value(QStringLiteral("code"));
    if (value.typeId() != QMetaType::QVariantMap || domain.isEmpty() || !isPropertyListNumber(code)
        || isPropertyListReal(code)) {
        *ok = false;
        return {};
    }
    const QVariant info = decodeValue(map.value(QStringLiteral("userInfo"), QVariantMap()), depth + 1, ok);
    return Error(domain, code.toLongLong(), info.toMap());
}

QVariant decodeValue(const QVariant& value, int depth, bool* ok)
{
    if (depth > kMaxValueDepth) {
        *ok = false;
        return {};
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList out;
        for (const QVariant& element : value.toList())
            out << decodeValue(element, depth + 1, ok);
        return out;
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        if (map.size() == 1) {
            if (map.contains(kNilTag))
                return {};
            if (map.contains(kUrlTag)) {
                if (map.first().typeId() != QMetaType::QString) {
                    *ok = false;
                    return {};
                }
                return QUrl(map.first().toString(), QUrl::StrictMode);
            }
            if (map.contains(kErrorTag))
                return QVariant::fromValue(decodeError(map.first(), depth + 1, ok));
        }
        QVariantMap out;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out.insert(it.key(), decodeValue(it.value(), depth + 1, ok));
        return out;
    }
    return value;
}

}  // namespace

QVariant encodeConnectionValue(const QVariant& value)
{
    bool ok = true;
    const QVariant encoded = encodeValue(value, 0, &ok);
    return ok ? encoded : QVariant(QVariantMap{{kNilTag, true}});
}

QVariant decodeConnectionValue(const QVariant& value)
{
    bool ok = true;
    const QVariant decoded = decodeValue(value, 0, &ok);
    return ok ? decoded : QVariant();
}

// ---------------------------------------------------------------------------------------------------------------

bool NamedConnection::isValidName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) && name.toUtf8().size() <= 100;
}

QString NamedConnection::socketPath(const QString& name)
{
    if (!isValidName(name))
        return {};
    return QDir(runtimeDir()).filePath(name);
}

std::shared_ptr<NamedConnection> NamedConnection::connectToName(const QString& name, int timeoutMs, Error* error)
{
    const QString path = socketPath(name);
    if (path.isEmpty()) {
        fail(error, connectionError(kNamedConnectionBadName, QStringLiteral("\"%1\" is not a connection name.").arg(name)));
        return nullptr;
    }
    auto* socket = new QLocalSocket;
    socket->connectToServer(path);
    if (!socket->waitForConnected(timeoutMs)) {
        const bool noServer = socket->error() == QLocalSocket::ServerNotFoundError
                              || socket->error() == QLocalSocket::ConnectionRefusedError;
        fail(error, connectionError(noServer ? kNamedConnectionNoServer : kNamedConnectionClosed, socket->errorString()));
        delete socket;
        return nullptr;
    }
    return std::shared_ptr<NamedConnection>(new NamedConnection(socket));
}

NamedConnection::NamedConnection(QLocalSocket* socket) : m_socket(socket)
{
    m_peer = NamedConnectionServer::credentialsOf(socket->socketDescriptor());
    QObject::connect(socket, &QLocalSocket::readyRead, this, [this] { onReadyRead(); });
    QObject::connect(socket, &QLocalSocket::disconnected, this, [this] { onDisconnected(); });
    // Data may have arrived before the signals were connected.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, [this] { onReadyRead(); }, Qt::QueuedConnection);
}

NamedConnection::~NamedConnection()
{
    // The socket may be inside one of its own signals (our last owner let go in a handler): let the event
    // loop delete it.
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
}

bool NamedConnection::isValid() const
{
    return !m_closed && m_socket->state() == QLocalSocket::ConnectedState;
}

void NamedConnection::invalidate()
{
    if (m_closed)
        return;
    m_closed = true;
    m_socket->abort();
    QMetaObject::invokeMethod(this, [this] { announceDeath(); }, Qt::QueuedConnection);
}

void NamedConnection::onDisconnected()
{
    m_closed = true;
    // Replies and calls still buffered are read first; the waiter sees the closure after them.
    QMetaObject::invokeMethod(this, [this] { announceDeath(); }, Qt::QueuedConnection);
}

void NamedConnection::announceDeath()
{
    if (m_deathAnnounced || m_waitDepth > 0)
        return;
    m_deathAnnounced = true;
    auto self = shared_from_this();
    if (m_didDie)
        m_didDie();
}

void NamedConnection::closeWithProtocolError()
{
    m_pendingCalls.clear();
    invalidate();
}

bool NamedConnection::readMessages()
{
    bool any = false;
    while (!m_closed || m_socket->bytesAvailable() > 0) {
        if (m_socket->bytesAvailable() < 4)
            break;
        uchar header[4];
        if (m_socket->peek(reinterpret_cast<char*>(header), 4) != 4)
            break;
        const quint32 length = qFromBigEndian<quint32>(header);
        if (length == 0 || length > kMaxMessageBytes) {
            closeWithProtocolError();
            return any;
        }
        if (m_socket->bytesAvailable() < 4 + qint64(length))
            break;
        m_socket->skip(4);
        const QByteArray body = m_socket->read(length);
        Error error;
        const QVariant message = readPropertyList(body, nullptr, &error);
        const QVariantMap map = message.toMap();
        const QVariant id = map.value(kIdKey);
        if (message.typeId() != QMetaType::QVariantMap || map.value(kVersionKey) != QVariant(kProtocolVersion)
            || !isPropertyListNumber(id) || isPropertyListReal(id)) {
            closeWithProtocolError();
            return any;
        }
        any = true;
        if (map.contains(kCallKey)) {
            if (map.value(kCallKey).typeId() != QMetaType::QString
                || (map.contains(kArgumentsKey) && map.value(kArgumentsKey).typeId() != QMetaType::QVariantList)) {
                closeWithProtocolError();
                return any;
            }
            m_pendingCalls.push_back(map);
        } else {
            m_replies[id.toLongLong()] = map;
        }
    }
    return any;
}

void NamedConnection::onReadyRead()
{
    if (m_waitDepth > 0)
        return;  // the waiting call reads for itself
    auto self = shared_from_this();
    readMessages();
    // Replies nobody waits for any more (their call timed out) are dropped.
    m_replies.clear();
    servePendingCalls();
}

void NamedConnection::servePendingCalls()
{
    if (m_serving)
        return;  // a handler at the top level runs a nested event loop: the outer loop serves the rest in order
    m_serving = true;
    while (!m_pendingCalls.empty()) {
        const QVariantMap message = m_pendingCalls.front();
        m_pendingCalls.pop_front();
        serveCall(message);
    }
    m_serving = false;
}

void NamedConnection::serveCall(const QVariantMap& message)
{
    const QString method = message.value(kCallKey).toString();
    const QVariantList arguments = decodeConnectionValue(message.value(kArgumentsKey, QVariantList())).toList();
    QVariantMap reply{{kVersionKey, kProtocolVersion}, {kIdKey, message.value(kIdKey)}};
    try {
        if (!m_handler)
            raise(NSInvalidArgumentException, QStringLiteral("Nothing serves %1.").arg(method));
        reply.insert(kReplyKey, encodeConnectionValue(m_handler(method, arguments)));
    } catch (const Exception& exception) {
        reply.insert(kExceptionKey, exception.reason());
    } catch (const std::exception& exception) {
        reply.insert(kExceptionKey, QString::fromUtf8(exception.what()));
    }
    send(reply);
}

bool NamedConnection::send(const QVariantMap& message)
{
    if (m_closed)
        return false;
    Error error;
    const QByteArray body = writePropertyList(message, PropertyListFormat::Binary, &error);
    if (body.isEmpty() || body.size() > kMaxMessageBytes)
        return false;
    uchar header[4];
    qToBigEndian<quint32>(quint32(body.size()), header);
    QByteArray frame(reinterpret_cast<const char*>(header), 4);
    frame += body;
    if (m_socket->write(frame) != frame.size())
        return false;
    m_socket->flush();
    return true;
}

bool NamedConnection::call(const QString& method, const QVariantList& arguments, QVariant* result, int timeoutMs,
                           Error* error)
{
    auto self = shared_from_this();
    const qint64 id = ++m_nextRequestId;
    const QVariantMap message{{kVersionKey, kProtocolVersion},
                              {kIdKey, id},
                              {kCallKey, method},
                              {kArgumentsKey, encodeConnectionValue(arguments)}};
    if (!send(message))
        return fail(error, connectionError(kNamedConnectionClosed, QStringLiteral("The connection is closed.")));

    ++m_waitDepth;
    QElapsedTimer clock;
    clock.start();
    std::optional<QVariantMap> reply;
    bool timedOut = false;
    for (;;) {
        readMessages();
        if (auto it = m_replies.find(id); it != m_replies.end()) {
            reply = it->second;
            m_replies.erase(it);
            break;
        }
        if (!m_pendingCalls.empty()) {
            const QVariantMap incoming = m_pendingCalls.front();
            m_pendingCalls.pop_front();
            serveCall(incoming);
            continue;
        }
        if (m_closed || m_socket->state() != QLocalSocket::ConnectedState)
            break;
        const qint64 remaining = timeoutMs - clock.elapsed();
        if (remaining <= 0) {
            timedOut = true;
            break;
        }
        m_socket->waitForReadyRead(int(remaining));
    }
    --m_waitDepth;
    if (m_waitDepth == 0) {
        if (m_closed)
            QMetaObject::invokeMethod(this, [this] { announceDeath(); }, Qt::QueuedConnection);
        if (!m_pendingCalls.empty())
            QMetaObject::invokeMethod(this, [this] { servePendingCalls(); }, Qt::QueuedConnection);
    }

    if (!reply) {
        if (timedOut)
            return fail(error, connectionError(kNamedConnectionTimedOut,
                                               QStringLiteral("No reply to %1 within %2 ms.").arg(method).arg(timeoutMs)));
        return fail(error, connectionError(kNamedConnectionClosed,
                                           QStringLiteral("The connection closed while waiting for %1.").arg(method)));
    }
    if (reply->contains(kExceptionKey))
        return fail(error, connectionError(kNamedConnectionPeerRaised, reply->value(kExceptionKey).toString()));
    if (result)
        *result = decodeConnectionValue(reply->value(kReplyKey, QVariantMap{{kNilTag, true}}));
    return true;
}

// ---------------------------------------------------------------------------------------------------------------

NamedConnectionServer::NamedConnectionServer() = default;

NamedConnectionServer::~NamedConnectionServer()
{
    if (m_server) {
        m_server->close();
        delete m_server;
    }
}

PeerCredentials NamedConnectionServer::credentialsOf(qintptr descriptor)
{
    PeerCredentials peer;
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (descriptor >= 0 && ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0) {
        peer.pid = credentials.pid;
        peer.uid = credentials.uid;
        peer.valid = true;
    }
    return peer;
}

bool NamedConnectionServer::listen(const QString& name, Error* error)
{
    const QString path = NamedConnection::socketPath(name);
    if (path.isEmpty())
        return fail(error, connectionError(kNamedConnectionBadName, QStringLiteral("\"%1\" is not a connection name.").arg(name)));
    delete m_server;
    m_server = new QLocalServer;
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        const QString reason = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return fail(error, connectionError(kNamedConnectionClosed, reason));
    }
    m_name = name;
    QObject::connect(m_server, &QLocalServer::newConnection, this, [this] { onNewConnection(); });
    return true;
}

bool NamedConnectionServer::isListening() const
{
    return m_server && m_server->isListening();
}

void NamedConnectionServer::invalidate()
{
    if (!m_server)
        return;
    m_server->close();
    m_server->deleteLater();
    m_server = nullptr;
    if (m_didDie)
        QMetaObject::invokeMethod(this, [this] { if (m_didDie) m_didDie(); }, Qt::QueuedConnection);
}

void NamedConnectionServer::onNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket* socket = m_server->nextPendingConnection();
        socket->setParent(nullptr);
        const PeerCredentials peer = credentialsOf(socket->socketDescriptor());
        if (!peer.valid || peer.uid != ::getuid() || (m_filter && !m_filter(peer))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto connection = std::shared_ptr<NamedConnection>(new NamedConnection(socket));
        if (m_onConnection)
            m_onConnection(connection);
    }
}

}  // namespace platform
