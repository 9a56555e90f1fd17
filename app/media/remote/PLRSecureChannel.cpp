#include "app/media/remote/PLRSecureChannel.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QtEndian>

#include <sodium.h>

#include <cstring>

namespace {

const QByteArray kHelloMagic = QByteArrayLiteral("TSRM");
constexpr char kProtocolVersion = 1;
constexpr qint64 kMaxHandshakeFrameBytes = 256;
constexpr int kHelloFixedBytes = 4 + 1 + 32 + 32 + 1;
constexpr int kAuthBytes = PLRIdentityKey::kSignatureBytes + crypto_secretstream_xchacha20poly1305_HEADERBYTES;

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

QByteArray fromArray(const std::array<unsigned char, 32>& array)
{
    return QByteArray(reinterpret_cast<const char*>(array.data()), int(array.size()));
}

}  // namespace

struct PLRSecureChannel::StreamStates {
    crypto_secretstream_xchacha20poly1305_state push;
    crypto_secretstream_xchacha20poly1305_state pull;
};

PLRSecureChannel::PLRSecureChannel(QTcpSocket* socket, Role role, const PLRIdentityKey& identity,
                                   const QString& displayName, QObject* parent)
    : QObject(parent), m_socket(socket), m_role(role), m_identity(identity), m_displayName(displayName),
      m_streams(std::make_unique<StreamStates>())
{
    m_socket->setParent(this);
    // Qt would otherwise read without limit from a peer that never stops sending.
    m_socket->setReadBufferSize(2 * kMaxFrameBytes);
    connect(m_socket, &QTcpSocket::readyRead, this, &PLRSecureChannel::readAvailable);
    connect(m_socket, &QTcpSocket::disconnected, this, &PLRSecureChannel::peerLeft);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            peerLeft();
        else if (m_state != State::Closed)
            fail(m_socket->errorString());
    });
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_state != State::Closed && m_socket->bytesToWrite() > kStalledBytes)
            fail(QStringLiteral("the peer stopped reading"));
    });
    m_handshakeTimer.setSingleShot(true);
    connect(&m_handshakeTimer, &QTimer::timeout, this, [this] { fail(QStringLiteral("the handshake timed out")); });
}

PLRSecureChannel::~PLRSecureChannel()
{
    sodium_memzero(m_ephemeralSecret.data(), m_ephemeralSecret.size());
    sodium_memzero(m_receiveKey.data(), m_receiveKey.size());
    sodium_memzero(m_sendKey.data(), m_sendKey.size());
    sodium_memzero(m_streams.get(), sizeof(StreamStates));
}

void PLRSecureChannel::start()
{
    if (m_state != State::New)
        return;
    if (sodium_init() < 0) {
        fail(QStringLiteral("libsodium could not be initialised"));
        return;
    }
    crypto_kx_keypair(m_ephemeralPublic.data(), m_ephemeralSecret.data());
    QByteArray name = m_displayName.toUtf8().left(PLRPeerID::kMaxDisplayNameBytes);
    m_ownHello = kHelloMagic;
    m_ownHello.append(kProtocolVersion);
    m_ownHello.append(fromArray(m_ephemeralPublic));
    m_ownHello.append(m_identity.publicKey());
    m_ownHello.append(char(name.size()));
    m_ownHello.append(name);
    m_state = State::AwaitingHello;
    m_handshakeTimer.start(kHandshakeTimeoutMs);
    writeFrame(m_ownHello);
    readAvailable();
}

QString PLRSecureChannel::peerAddress() const
{
    return m_socket->peerAddress().toString();
}

void PLRSecureChannel::peerLeft()
{
    // What the peer sent before it closed (a last message, a refusal) still counts.
    readAvailable();
    if (m_state != State::Closed) {
        m_state = State::Closed;
        m_handshakeTimer.stop();
        emit closed(QStringLiteral("the peer disconnected"));
    }
}

void PLRSecureChannel::writeFrame(const QByteArray& body)
{
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(body.size()), frame.data());
    frame.append(body);
    m_socket->write(frame);
}

void PLRSecureChannel::readAvailable()
{
    if (m_state == State::New || m_state == State::Closed)
        return;
    m_input.append(m_socket->readAll());
    qsizetype offset = 0;
    while (m_state != State::Closed && m_input.size() - offset >= 4) {
        const qint64 length = qFromBigEndian<quint32>(m_input.constData() + offset);
        const qint64 limit = m_state == State::Established ? kMaxFrameBytes : kMaxHandshakeFrameBytes;
        if (length == 0 || length > limit) {
            fail(QStringLiteral("a frame of %1 bytes").arg(length));
            return;
        }
        if (m_input.size() - offset - 4 < length)
            break;
        const QByteArray frame = m_input.mid(offset + 4, length);
        offset += 4 + length;
        if (!takeFrame(frame))
            return;
    }
    if (m_state != State::Closed)
        m_input.remove(0, offset);
}

bool PLRSecureChannel::takeFrame(const QByteArray& frame)
{
    switch (m_state) {
    case State::AwaitingHello:
        return takeHello(frame);
    case State::AwaitingAuth:
        return takeAuth(frame);
    case State::Established:
        return takeEncrypted(frame);
    case State::New:
    case State::Closed:
        break;
    }
    return false;
}

QByteArray PLRSecureChannel::transcriptHash() const
{
    // The phone's hello first, so that both ends hash the same bytes.
    const QByteArray& phoneHello = m_role == Role::Phone ? m_ownHello : m_peerHello;
    const QByteArray& computerHello = m_role == Role::Phone ? m_peerHello : m_ownHello;
    QByteArray transcript = QByteArrayLiteral("TSRM transcript v1") + phoneHello + computerHello;
    QByteArray hash(crypto_generichash_BYTES, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(hash.data()), size_t(hash.size()), bytes(transcript),
                       size_t(transcript.size()), nullptr, 0);
    return hash;
}

bool PLRSecureChannel::takeHello(const QByteArray& frame)
{
    if (frame.size() < kHelloFixedBytes || !frame.startsWith(kHelloMagic) || frame.at(4) != kProtocolVersion) {
        fail(QStringLiteral("not a remote-control hello"));
        return false;
    }
    const int nameBytes = quint8(frame.at(kHelloFixedBytes - 1));
    if (frame.size() != kHelloFixedBytes + nameBytes) {
        fail(QStringLiteral("a malformed hello"));
        return false;
    }
    m_peerHello = frame;
    const QByteArray peerEphemeral = frame.mid(5, 32);
    m_peerIdentityKey = frame.mid(37, 32);
    m_peerDisplayName = QString::fromUtf8(frame.mid(kHelloFixedBytes, nameBytes));
    const int derived =
        m_role == Role::Computer
            ? crypto_kx_server_session_keys(m_receiveKey.data(), m_sendKey.data(), m_ephemeralPublic.data(),
                                            m_ephemeralSecret.data(), bytes(peerEphemeral))
            : crypto_kx_client_session_keys(m_receiveKey.data(), m_sendKey.data(), m_ephemeralPublic.data(),
                                            m_ephemeralSecret.data(), bytes(peerEphemeral));
    sodium_memzero(m_ephemeralSecret.data(), m_ephemeralSecret.size());
    if (derived != 0) {
        fail(QStringLiteral("an unusable handshake key"));
        return false;
    }
    unsigned char header[crypto_secretstream_xchacha20poly1305_HEADERBYTES];
    crypto_secretstream_xchacha20poly1305_init_push(&m_streams->push, header, m_sendKey.data());
    const QByteArray signedPart = QByteArrayLiteral("TSRM auth v1") + char(m_role == Role::Computer ? 0 : 1)
                                  + transcriptHash();
    QByteArray auth = m_identity.sign(signedPart);
    auth.append(reinterpret_cast<const char*>(header), int(sizeof header));
    m_state = State::AwaitingAuth;
    writeFrame(auth);
    return true;
}

bool PLRSecureChannel::takeAuth(const QByteArray& frame)
{
    if (frame.size() != kAuthBytes) {
        fail(QStringLiteral("a malformed authentication"));
        return false;
    }
    const QByteArray signedPart = QByteArrayLiteral("TSRM auth v1") + char(m_role == Role::Computer ? 1 : 0)
                                  + transcriptHash();
    if (!PLRIdentityKey::verify(m_peerIdentityKey, signedPart, frame.left(PLRIdentityKey::kSignatureBytes))) {
        fail(QStringLiteral("the peer could not prove its identity"));
        return false;
    }
    if (crypto_secretstream_xchacha20poly1305_init_pull(
            &m_streams->pull, bytes(frame.mid(PLRIdentityKey::kSignatureBytes)), m_receiveKey.data())
        != 0) {
        fail(QStringLiteral("an unusable stream header"));
        return false;
    }
    m_peerID = PLRPeerID::create(m_peerDisplayName, m_peerIdentityKey);
    if (!m_peerID) {
        fail(QStringLiteral("an invalid display name"));
        return false;
    }
    QByteArray code(8, '\0');
    const QByteArray codeInput = QByteArrayLiteral("TSRM pairing code v1") + transcriptHash();
    crypto_generichash(reinterpret_cast<unsigned char*>(code.data()), size_t(code.size()), bytes(codeInput),
                       size_t(codeInput.size()), nullptr, 0);
    m_pairingCode = QStringLiteral("%1").arg(qFromBigEndian<quint64>(code.constData()) % 1'000'000, 6, 10,
                                             QLatin1Char('0'));
    m_handshakeTimer.stop();
    m_state = State::Established;
    emit established();
    return m_state == State::Established;
}

bool PLRSecureChannel::takeEncrypted(const QByteArray& frame)
{
    if (frame.size() <= qsizetype(crypto_secretstream_xchacha20poly1305_ABYTES)) {
        fail(QStringLiteral("an empty frame"));
        return false;
    }
    QByteArray plain(frame.size() - crypto_secretstream_xchacha20poly1305_ABYTES, '\0');
    unsigned long long plainBytes = 0;
    unsigned char tag = 0;
    if (crypto_secretstream_xchacha20poly1305_pull(&m_streams->pull, reinterpret_cast<unsigned char*>(plain.data()),
                                                   &plainBytes, &tag, bytes(frame), size_t(frame.size()), nullptr, 0)
        != 0) {
        fail(QStringLiteral("a frame that does not decrypt"));
        return false;
    }
    if (tag != crypto_secretstream_xchacha20poly1305_TAG_MESSAGE) {
        fail(QStringLiteral("the peer ended its stream"));
        return false;
    }
    const auto kind = Frame(quint8(plain.at(0)));
    if (kind != Frame::Invitation && kind != Frame::Accepted && kind != Frame::Declined && kind != Frame::Message) {
        fail(QStringLiteral("a frame of unknown kind %1").arg(int(kind)));
        return false;
    }
    emit frameReceived(kind, plain.mid(1));
    return m_state == State::Established;
}

bool PLRSecureChannel::send(Frame kind, const QByteArray& payload, bool reliable)
{
    if (m_state != State::Established)
        return false;
    const qint64 cipherBytes = 1 + payload.size() + qint64(crypto_secretstream_xchacha20poly1305_ABYTES);
    if (cipherBytes > kMaxFrameBytes)
        return false;
    if (!reliable && m_socket->bytesToWrite() > kBusyBytes)
        return false;
    QByteArray plain;
    plain.reserve(1 + payload.size());
    plain.append(char(kind));
    plain.append(payload);
    QByteArray cipher(cipherBytes, '\0');
    crypto_secretstream_xchacha20poly1305_push(&m_streams->push, reinterpret_cast<unsigned char*>(cipher.data()),
                                               nullptr, bytes(plain), size_t(plain.size()), nullptr, 0,
                                               crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
    writeFrame(cipher);
    return true;
}

void PLRSecureChannel::close(const QString& reason)
{
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    m_handshakeTimer.stop();
    m_socket->disconnectFromHost();
    emit closed(reason);
}

void PLRSecureChannel::deleteWhenDone()
{
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        deleteLater();
        return;
    }
    // A refusal queued before the close still goes out; a peer that never lets it drain is cut off.
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    QTimer::singleShot(kHandshakeTimeoutMs, this, [this] {
        m_socket->abort();
        deleteLater();
    });
}

void PLRSecureChannel::fail(const QString& reason)
{
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    m_handshakeTimer.stop();
    m_socket->abort();
    emit closed(reason);
}
