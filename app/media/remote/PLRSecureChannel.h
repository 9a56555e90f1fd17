#pragma once

// One remote-control connection over TCP, from either end: the computer serves, the phone is the client.
//
// Handshake: each side sends a hello frame in the clear ("TSRM", version 1, an ephemeral X25519 key, its
// Ed25519 identity key, its display name); both derive one key each way from the ephemeral keys (crypto_kx)
// and then send an authentication frame: a signature with the identity key over both hellos, and the header of
// the secretstream it will send on. A side that cannot prove its identity key, or that sends anything
// malformed, is disconnected. Both ends can show a six-digit code derived from both hellos, so the user can
// see that the phone asking is the phone in their hand.
//
// After the handshake every frame is a 32-bit big-endian length and one secretstream message, whose first
// byte says what it carries (Frame below). Frames longer than kMaxFrameBytes, a message that does not decrypt,
// or a closing tag end the connection.
//
// Main thread (the socket's). Owned by whoever made it; `closed` is emitted once, after which nothing is sent
// or received.

#include "app/media/remote/PLRIdentityKey.h"
#include "app/media/remote/PLRPeerID.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <memory>

class QTcpSocket;

class PLRSecureChannel : public QObject
{
    Q_OBJECT

public:
    enum class Role { Computer, Phone };

    enum class Frame : std::uint8_t {
        Invitation = 1,  // phone to computer, once, first: the invitation's context archive (may be empty)
        Accepted = 2,    // computer to phone: the user or a pinned key let the phone in
        Declined = 3,    // computer to phone, then the connection closes
        Message = 4,     // either way: one message archive
    };

    // The largest encrypted frame either side takes (a thumbnail is well below).
    static constexpr qint64 kMaxFrameBytes = 1 << 20;
    // Unreliable frames are dropped while more than this waits to go out.
    static constexpr qint64 kBusyBytes = 256 * 1024;
    // A peer that lets this much pile up unread is not reading at all; it is disconnected.
    static constexpr qint64 kStalledBytes = 8 * 1024 * 1024;
    static constexpr int kHandshakeTimeoutMs = 10'000;

    // Takes ownership of `socket`, which must be connected or connecting.
    PLRSecureChannel(QTcpSocket* socket, Role role, const PLRIdentityKey& identity, const QString& displayName,
                     QObject* parent = nullptr);
    ~PLRSecureChannel() override;

    // Sends the hello; frames are taken from then on.
    void start();

    bool isEstablished() const { return m_state == State::Established; }
    bool isClosed() const { return m_state == State::Closed; }
    // Known once established: the identity the peer proved, and the code both ends show.
    PLRPeerIDRef peerID() const { return m_peerID; }
    QString pairingCode() const { return m_pairingCode; }
    QString peerAddress() const;

    // False when the channel is not established, the payload is too large, or (unreliable) the socket is busy.
    bool send(Frame kind, const QByteArray& payload, bool reliable = true);
    // Sends what is queued, then closes. Closing a closed channel does nothing.
    void close(const QString& reason);
    // Deletes the channel once what it queued has gone out (or after a while); for a closed channel.
    void deleteWhenDone();

signals:
    void established();
    void frameReceived(PLRSecureChannel::Frame kind, const QByteArray& payload);
    void closed(const QString& reason);

private:
    enum class State { New, AwaitingHello, AwaitingAuth, Established, Closed };

    void readAvailable();
    void peerLeft();
    bool takeFrame(const QByteArray& frame);
    bool takeHello(const QByteArray& frame);
    bool takeAuth(const QByteArray& frame);
    bool takeEncrypted(const QByteArray& frame);
    void writeFrame(const QByteArray& body);
    QByteArray transcriptHash() const;
    void fail(const QString& reason);

    QTcpSocket* m_socket;
    const Role m_role;
    const PLRIdentityKey m_identity;
    const QString m_displayName;
    State m_state = State::New;
    QByteArray m_input;
    std::array<unsigned char, 32> m_ephemeralPublic{};
    std::array<unsigned char, 32> m_ephemeralSecret{};
    QByteArray m_ownHello;
    QByteArray m_peerHello;
    QByteArray m_peerIdentityKey;
    QString m_peerDisplayName;
    std::array<unsigned char, 32> m_receiveKey{};
    std::array<unsigned char, 32> m_sendKey{};
    struct StreamStates;
    std::unique_ptr<StreamStates> m_streams;
    PLRPeerIDRef m_peerID;
    QString m_pairingCode;
    QTimer m_handshakeTimer;
};
