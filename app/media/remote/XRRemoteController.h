#pragma once

// The computer's side of the phone remote control. While enabled, the computer listens on a TCP port and
// announces it by DNS-SD; phones connect over an authenticated, encrypted channel (PLRSecureChannel) and invite
// the computer. The user allows a phone once or always, or denies it; phones allowed always are remembered by
// their keys and let in without a question. Connected phones get the recording state every 3 s while a
// recording runs and at each change of state, and a small JPEG of the screen at most every 3 s while one runs;
// they send commands that stop, pause or resume the recording or release a start that waits for them.
//
// Commands are obeyed only from a phone whose channel proved its key and which the user allowed (status
// Connected); anything else is ignored.
//
// Main thread, except updateRemoteThumbnailWithPixelBuffer(), which the screen recorder calls on its frame
// thread.

#include "app/capture/recorder/XRRemoteThumbnailHook.h"
#include "app/media/remote/PLRIdentityKey.h"
#include "app/media/remote/PLRPeerID.h"
#include "app/media/remote/PLRRemotePeer.h"
#include "app/media/remote/XRRemoteAdvertiser.h"
#include "app/media/remote/XRRemoteClock.h"
#include "app/media/remote/XRRemoteInvitationPrompt.h"
#include "app/media/remote/XRRemoteRecordingControl.h"
#include "app/media/remote/XRRemoteThumbnailer.h"
#include "foundation/MVDispatchHelpers.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {
class UserDefaultsStore;
}
class PLRSecureChannel;

// Posted on the main thread with the peer as object whenever the link changes a peer's status.
inline const QString PLRRemotePeerChangedStatusNotification = QStringLiteral("PLRRemotePeerChangedStatusNotification");

class XRRemoteController : public QObject, public XRRemoteThumbnailReceiver
{
    Q_OBJECT

public:
    enum class SessionState { NotConnected, Connecting, Connected };

    struct Services {
        // Empty members take the application's own.
        std::shared_ptr<XRRemoteClock> clock;
        std::shared_ptr<XRRemoteRecordingControl> recording;
        platform::UserDefaultsStore* defaults = nullptr;
        std::function<std::unique_ptr<XRRemoteAdvertiser>()> makeAdvertiser;
        // Phones reach the computer over the network; tests listen on the loopback address only.
        QHostAddress listenAddress = QHostAddress::Any;
        // The secret key's file; empty: "remote-control-identity" in the defaults' folder.
        QString identityKeyPath;
        // Empty: the firmware's product name, the application's version, the host's name.
        QString modelIdentifier;
        QString version;
        QString hostName;
    };

    // Constants of the link.
    static constexpr double kStateInterval = 3.0;
    static constexpr double kThumbnailInterval = 3.0;
    static constexpr double kInvitationLifetime = 10.0;
    static constexpr double kFirstUpdateDelay = 0.25;
    // At most this many invitations from one phone, and connections from one address, per minute.
    static constexpr int kMaxInvitationsPerPeer = 5;
    static constexpr int kMaxConnectionsPerAddress = 20;
    static constexpr double kRateWindow = 60.0;
    // Connections that have not yet invited the computer.
    static constexpr int kMaxPendingConnections = 16;
    static inline const QString kFallbackPeerName = QStringLiteral("Tessaro on Linux");
    static inline const QString kEnabledKey = QStringLiteral("remoteControlEnabled");
    static inline const QString kKnownPeersKey = QStringLiteral("remoteControlKnownPeers");
    static inline const QString kLocalPeerIDKey = QStringLiteral("remoteControlLocalPeerID");

    static bool isSupported() { return true; }
    // The application's link, made on first use (main thread) with the application's services; it offers
    // itself to the screen recorder for thumbnails.
    static XRRemoteController* sharedInstance();

    explicit XRRemoteController(Services services, QObject* parent = nullptr);
    ~XRRemoteController() override;

    // Makes this link the screen recorder's thumbnail receiver (until it is destroyed).
    void installThumbnailHook();
    void setInvitationPrompt(std::shared_ptr<XRRemoteInvitationPrompt> prompt) { m_prompt = std::move(prompt); }
    std::shared_ptr<XRRemoteInvitationPrompt> invitationPrompt() const { return m_prompt; }

    bool enabled() const;
    void setEnabled(bool enabled);
    bool advertising() const { return m_advertising; }
    void startAdvertising();
    void stopAdvertising();
    // The port phones connect to while advertising; 0 otherwise.
    quint16 listeningPort() const;

    const PLRPeerIDRef& localPeerID() const { return m_localPeerID; }
    const std::vector<PLRRemotePeerRef>& remotePeers() const { return m_remotePeers; }
    const std::vector<PLRPeerIDRef>& knownPeerIDs() const { return m_knownPeerIDs; }
    std::vector<PLRPeerIDRef> connectedPeerIDs() const;
    PLRRemotePeerRef remotePeerWithPeerID(const PLRPeerIDRef& peerID) const;

    // The user's answers (the alert, the peer list's buttons).
    void acceptInvitation(const PLRRemotePeerRef& peer, bool always);
    void denyPeer(const PLRRemotePeerRef& peer);
    // The peer's invitation expired.
    void invalidateInvitation(const PLRRemotePeerRef& peer);

    // Empty: every connected phone.
    void sendUpdateToPeers(const std::vector<PLRPeerIDRef>& peerIDs = {});
    void sendThumbnail(const QByteArray& jpeg, const std::vector<PLRPeerIDRef>& peerIDs = {});
    QByteArray lastThumbnailData() const;

    // XRRemoteThumbnailReceiver: one atomic load when no phone is connected.
    void updateRemoteThumbnailWithPixelBuffer(const platform::PixelBufferRef& buffer, double time) override;

signals:
    void advertisingChanged(bool advertising);
    void remotePeersChanged();

private:
    struct Connection {
        PLRPeerIDRef peerID;
        bool invited = false;
        bool accepted = false;
    };
    // Recent events by key, for the rate limits.
    struct RateLimiter {
        QHash<QByteArray, std::deque<double>> events;
        bool allow(const QByteArray& key, double now, int limit);
    };

    void setAdvertising(bool advertising);
    void loadIdentity();
    void storeKnownPeerIDs();

    // The session: connections, invitations and their state.
    void acceptConnection();
    void channelFrame(PLRSecureChannel* channel, int kind, const QByteArray& payload);
    void channelClosed(PLRSecureChannel* channel);
    void acceptedConnection(PLRSecureChannel* channel);
    void didReceiveInvitation(const PLRPeerIDRef& peerID, const QByteArray& context,
                              PLRRemotePeer::InvitationHandler handler);
    void sessionPeerDidChangeState(const PLRPeerIDRef& peerID, SessionState state);
    void didReceiveData(const PLRPeerIDRef& peerID, const QByteArray& data);
    bool sendMessage(const QByteArray& archive, const std::vector<PLRPeerIDRef>& peerIDs, bool reliable);

    void askForInvitation(const PLRRemotePeerRef& peer);
    void askNextQueuedInvitation();
    void promptAnswered(const PLRRemotePeerRef& peer, XRRemoteInvitationAnswer answer);
    void deniedRequestingPeerID(const PLRPeerIDRef& peerID);
    void addKnownPeerID(const PLRPeerIDRef& peerID);
    void removeKnownPeerID(const PLRPeerIDRef& peerID);
    bool isKnown(const PLRPeerIDRef& peerID) const;
    void addRemotePeer(const PLRRemotePeerRef& peer);
    void removeRemotePeer(const PLRRemotePeerRef& peer);
    void setPeerStatus(const PLRRemotePeerRef& peer, PLRRemotePeer::Status status);
    PLRRemotePeerRef makePeer(const PLRPeerIDRef& peerID);

    void recordingStateChanged(const QString& name);
    void timerSendRecordingState();
    void makeAndSendThumbnail(platform::PixelBufferRef buffer, std::uint64_t generation);

    Services m_services;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<XRRemoteAdvertiser> m_advertiser;
    bool m_advertising = false;
    QTcpServer m_server;
    std::optional<PLRIdentityKey> m_identityKey;
    PLRPeerIDRef m_localPeerID;
    std::vector<PLRRemotePeerRef> m_remotePeers;
    std::vector<PLRPeerIDRef> m_knownPeerIDs;
    std::shared_ptr<XRRemoteInvitationPrompt> m_prompt;
    PLRRemotePeerRef m_promptPeer;
    bool m_promptShown = false;
    std::deque<PLRRemotePeerRef> m_promptQueue;

    QHash<PLRSecureChannel*, Connection> m_connections;
    // The accepted connection of each phone, by key.
    QHash<QByteArray, QPointer<PLRSecureChannel>> m_sessions;
    RateLimiter m_invitationsByPeer;
    RateLimiter m_connectionsByAddress;
    foundation::OnceEvery m_ignoredNote{10'000};
    bool m_hasReportedSendErrorForUpdate = false;
    bool m_hasReportedSendErrorForThumbnail = false;

    XRRemoteTimerRef m_stateTimer;
    // The first update of each newly connected phone, by number.
    std::map<std::uint64_t, XRRemoteTimerRef> m_firstUpdateTimers;
    std::uint64_t m_lastFirstUpdateTimer = 0;
    std::vector<platform::ObserverToken> m_observers;

    // Read on the frame thread.
    std::atomic<int> m_connectedSessions{0};
    std::atomic<double> m_timeLastThumbnailSent{-1.0e300};
    bool m_hookInstalled = false;
    platform::DispatchQueue m_thumbnailQueue;
    XRRemoteThumbnailer m_thumbnailer;  // used on m_thumbnailQueue only
    mutable std::mutex m_thumbnailMutex;
    // Guarded by m_thumbnailMutex. The generation moves on at every stop, so a thumbnail of the stopped
    // recording that is still being made is thrown away.
    QByteArray m_lastThumbnailData;
    std::uint64_t m_thumbnailGeneration = 0;
};
