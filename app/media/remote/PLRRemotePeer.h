#pragma once

// A phone the link knows: one that asked to connect, or one the user allowed always. It carries the phone's
// identity, its status, its model and, while an invitation waits for an answer, the answer's handler and the
// invitation's expiry timer. Equal peers are peers with equal identities (equal keys).
//
// Main thread. The link and the peer list's cells share peers; `statusChanged` tells the cells.

#include "app/media/remote/PLRPeerID.h"
#include "app/media/remote/XRRemoteClock.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class PLRRemotePeer : public QObject
{
    Q_OBJECT

public:
    enum Status : std::uint64_t {
        NotConnected = 0,
        Requesting = 1,
        Accepting = 2,
        Connected = 3,
    };

    using InvitationHandler = std::function<void(bool accept)>;
    // What the peer asks of its link when its invitation expires.
    using InvalidateInvitation = std::function<void(PLRRemotePeer& peer)>;

    // Larger contexts are not read: a nearby device must not make us decode without limit.
    static constexpr qsizetype kMaxContextBytes = 16 * 1024;

    // A peer of status 0 without invitation. `clock` schedules the expiry (the system's when null);
    // `invalidate` is called when it fires.
    static std::shared_ptr<PLRRemotePeer> remotePeerWithID(PLRPeerIDRef peerID,
                                                           std::shared_ptr<XRRemoteClock> clock = nullptr,
                                                           InvalidateInvitation invalidate = {});
    ~PLRRemotePeer() override;

    const PLRPeerIDRef& peerID() const { return m_peerID; }
    Status status() const { return m_status; }
    void setStatus(Status status);
    const QString& modelIdentifier() const { return m_modelIdentifier; }
    void setModelIdentifier(const QString& identifier) { m_modelIdentifier = identifier; }

    const QByteArray& context() const { return m_context; }
    // Keeps the context; a non-empty one is decoded (a dictionary of plain values, within the size limit) and
    // its "modelIdentifier" string becomes the model (empty when absent or unreadable). An empty context
    // leaves the model as it is.
    void setContext(const QByteArray& context);

    bool hasInvitationHandler() const { return bool(m_invitationHandler); }
    const InvitationHandler& invitationHandler() const { return m_invitationHandler; }
    // Keeps the handler and stops any pending expiry.
    void setInvitationHandler(InvitationHandler handler);
    // Stops any pending expiry; schedules a new one only for delays over 1 s.
    void invalidateInvitationAfter(double seconds);
    bool hasExpiryTimer() const { return bool(m_timer); }
    // The expiry: drops the timer and asks the link to decline the invitation.
    void invalidateInvitation();

    bool operator==(const PLRRemotePeer& other) const { return samePeerID(m_peerID, other.m_peerID); }

signals:
    void statusChanged(quint64 status);

private:
    PLRRemotePeer(PLRPeerIDRef peerID, std::shared_ptr<XRRemoteClock> clock, InvalidateInvitation invalidate);

    InvitationHandler m_invitationHandler;
    QByteArray m_context;
    XRRemoteTimerRef m_timer;
    PLRPeerIDRef m_peerID;
    Status m_status = NotConnected;
    QString m_modelIdentifier;
    std::shared_ptr<XRRemoteClock> m_clock;
    InvalidateInvitation m_invalidate;
};

using PLRRemotePeerRef = std::shared_ptr<PLRRemotePeer>;
