#include "app/media/remote/XRRemoteController.h"

#include "app/capture/session/XRRecordingController.h"
#include "app/media/remote/PLRMachineModel.h"
#include "app/media/remote/PLRMessage.h"
#include "app/media/remote/PLRSecureChannel.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"

#include <QDir>
#include <QSysInfo>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>

namespace {

QString describe(const PLRPeerIDRef& peerID)
{
    return peerID ? peerID->displayName() : QStringLiteral("(none)");
}

}  // namespace

bool XRRemoteController::RateLimiter::allow(const QByteArray& key, double now, int limit)
{
    for (auto it = events.begin(); it != events.end();) {
        while (!it->empty() && it->front() < now - kRateWindow)
            it->pop_front();
        it = it->empty() ? events.erase(it) : std::next(it);
    }
    std::deque<double>& recent = events[key];
    if (int(recent.size()) >= limit)
        return false;
    recent.push_back(now);
    return true;
}

XRRemoteController* XRRemoteController::sharedInstance()
{
    static XRRemoteController* shared = [] {
        auto* link = new XRRemoteController(Services());
        link->installThumbnailHook();
        return link;
    }();
    return shared;
}

XRRemoteController::XRRemoteController(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)),
      m_thumbnailQueue(QStringLiteral("org.tessaro.Tessaro.remote-thumbnails"), platform::QoS::Utility)
{
    if (!m_services.clock)
        m_services.clock = XRRemoteClock::system();
    if (!m_services.recording)
        m_services.recording = XRRemoteRecordingControl::recordingController();
    if (!m_services.defaults)
        m_services.defaults = &platform::UserDefaultsStore::standard();
    m_advertiser = m_services.makeAdvertiser ? m_services.makeAdvertiser() : XRRemoteAdvertiser::avahi();

    m_knownPeerIDs = PLRPeerID::unarchivedSet(m_services.defaults->valueForKey(kKnownPeersKey).toByteArray());
    for (const PLRPeerIDRef& peerID : m_knownPeerIDs)
        m_remotePeers.push_back(makePeer(peerID));
    loadIdentity();

    connect(&m_server, &QTcpServer::newConnection, this, &XRRemoteController::acceptConnection);

    // The stop is announced while the recorders are still finishing, when the controller still says it
    // records; the end of the recording is announced too, so a phone is never left showing a recording that
    // has ended.
    for (const QString& name : {XRRecordingAwaitingDelayedStartNotification, XRRecordingStartedNotification,
                                XRRecordingPausedNotification, XRRecordingResumedNotification,
                                XRRecordingStoppedNotification, XRRecordingDidEndNotification}) {
        std::weak_ptr<bool> alive = m_alive;
        m_observers.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [this, alive](const platform::Notification& notification) {
                const QString posted = notification.name();
                // The controller posts on the main thread; a post from elsewhere must not touch our state there.
                if (QThread::currentThread() == thread()) {
                    recordingStateChanged(posted);
                    return;
                }
                QMetaObject::invokeMethod(
                    this, [this, alive, posted] {
                        if (alive.lock())
                            recordingStateChanged(posted);
                    },
                    Qt::QueuedConnection);
            }));
    }
    std::weak_ptr<bool> alive = m_alive;
    m_stateTimer = m_services.clock->schedule(kStateInterval, true, [this, alive] {
        if (alive.lock())
            timerSendRecordingState();
    });
    if (enabled())
        startAdvertising();
}

XRRemoteController::~XRRemoteController()
{
    if (m_hookInstalled && XRRemoteThumbnailReceiverInstalled() == this)
        XRSetRemoteThumbnailReceiver(nullptr);
    m_alive.reset();
    for (const auto& token : m_observers)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    if (m_stateTimer)
        m_stateTimer->invalidate();
    for (const auto& [id, timer] : m_firstUpdateTimers)
        timer->invalidate();
    for (const auto& peer : m_remotePeers)
        peer->setInvitationHandler({});
    m_advertiser->stop();
    // A thumbnail being made refers to this link; let it finish.
    m_thumbnailQueue.sync([] {});
    for (PLRSecureChannel* channel : m_connections.keys()) {
        channel->disconnect(this);
        delete channel;
    }
}

void XRRemoteController::installThumbnailHook()
{
    m_hookInstalled = true;
    XRSetRemoteThumbnailReceiver(this);
}

void XRRemoteController::loadIdentity()
{
    QString keyPath = m_services.identityKeyPath;
    if (keyPath.isEmpty())
        keyPath = QDir(platform::UserDefaultsStore::defaultDirectory()).filePath(QStringLiteral("remote-control-identity"));
    platform::Error error;
    m_identityKey = PLRIdentityKey::loadOrCreate(keyPath, &error);
    if (!m_identityKey) {
        // Without a key the computer cannot prove who it is; the link stays off.
        MVLogString(kMVLogLevelError,
                    QStringLiteral("The remote control has no identity key: %1").arg(error.description()));
        return;
    }
    const PLRPeerIDRef stored = PLRPeerID::unarchived(m_services.defaults->valueForKey(kLocalPeerIDKey).toByteArray());
    if (stored && stored->publicKey() == m_identityKey->publicKey()) {
        m_localPeerID = stored;
        return;
    }
    QString name = m_services.hostName.isEmpty() ? QSysInfo::machineHostName() : m_services.hostName;
    if (name.isEmpty())
        name = kFallbackPeerName;
    m_localPeerID = PLRPeerID::create(name, m_identityKey->publicKey());
    if (!m_localPeerID) {
        MVLogString(kMVLogLevelError, QStringLiteral("INVALID: [PLRPeerID create] %1").arg(name));
        m_localPeerID = PLRPeerID::create(kFallbackPeerName, m_identityKey->publicKey());
    }
    m_services.defaults->setValue(kLocalPeerIDKey, PLRPeerID::archived(m_localPeerID));
}

// Advertising.

bool XRRemoteController::enabled() const
{
    return m_services.defaults->boolForKey(kEnabledKey);
}

void XRRemoteController::setEnabled(bool enabled)
{
    m_services.defaults->setValue(kEnabledKey, enabled);
    if (enabled)
        startAdvertising();
    else
        stopAdvertising();
}

void XRRemoteController::setAdvertising(bool advertising)
{
    if (m_advertising == advertising)
        return;
    m_advertising = advertising;
    emit advertisingChanged(advertising);
}

quint16 XRRemoteController::listeningPort() const
{
    return m_server.isListening() ? m_server.serverPort() : 0;
}

void XRRemoteController::startAdvertising()
{
    if (m_advertising)
        return;
    if (!m_localPeerID) {
        MVLog(kMVLogLevelError, "The remote control cannot advertise without an identity");
        return;
    }
    if (!m_server.isListening() && !m_server.listen(m_services.listenAddress, 0)) {
        MVLogString(kMVLogLevelError,
                    QStringLiteral("The remote control cannot listen: %1").arg(m_server.errorString()));
        return;
    }
    setAdvertising(true);
    XRRemoteAdvertiser::TxtRecord txt;
    QString version = m_services.version.isEmpty()
                          ? platform::mainBundleInfoValue(QStringLiteral("CFBundleVersion")).toString()
                          : m_services.version;
    QString model = m_services.modelIdentifier.isEmpty() ? PLRGetMachineModelIdentifier() : m_services.modelIdentifier;
    txt.append({QStringLiteral("tessaroVersion"), version});
    txt.append({QStringLiteral("modelIdentifier"), model.isEmpty() ? QStringLiteral("unknown") : model});
    std::weak_ptr<bool> alive = m_alive;
    m_advertiser->start(m_localPeerID->displayName(), m_server.serverPort(), txt, [this, alive](const QString& reason) {
        if (!alive.lock())
            return;
        MVLogString(kMVLogLevelError, QStringLiteral("advertiser:didNotStartAdvertisingPeer: %1").arg(reason));
        setAdvertising(false);
    });
}

void XRRemoteController::stopAdvertising()
{
    if (!m_advertising)
        return;
    m_advertiser->stop();
    // No new phone can reach us; the phones connected stay.
    m_server.close();
    setAdvertising(false);
}

// Connections.

void XRRemoteController::acceptConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        const QByteArray address = socket->peerAddress().toString().toUtf8();
        const int pending = int(std::count_if(m_connections.cbegin(), m_connections.cend(),
                                              [](const Connection& c) { return !c.invited; }));
        if (pending >= kMaxPendingConnections
            || !m_connectionsByAddress.allow(address, m_services.clock->now(), kMaxConnectionsPerAddress)) {
            if (m_ignoredNote.allow())
                MVLogString(kMVLogLevelWarning,
                            QStringLiteral("Remote control: too many connections; refusing %1").arg(QString::fromUtf8(address)));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* channel = new PLRSecureChannel(socket, PLRSecureChannel::Role::Computer, *m_identityKey,
                                             m_localPeerID->displayName(), this);
        m_connections.insert(channel, Connection());
        connect(channel, &PLRSecureChannel::frameReceived, this,
                [this, channel](PLRSecureChannel::Frame kind, const QByteArray& payload) {
                    channelFrame(channel, int(kind), payload);
                });
        connect(channel, &PLRSecureChannel::closed, this, [this, channel](const QString& reason) {
            MVLogString(kMVLogLevelInfo, QStringLiteral("Remote control: connection closed: %1").arg(reason));
            channelClosed(channel);
        });
        channel->start();
    }
}

void XRRemoteController::channelFrame(PLRSecureChannel* channel, int kind, const QByteArray& payload)
{
    auto it = m_connections.find(channel);
    if (it == m_connections.end())
        return;
    if (!it->invited) {
        if (PLRSecureChannel::Frame(kind) != PLRSecureChannel::Frame::Invitation) {
            channel->close(QStringLiteral("the phone did not begin with an invitation"));
            return;
        }
        if (payload.size() > PLRRemotePeer::kMaxContextBytes) {
            channel->close(QStringLiteral("an invitation context of %1 bytes").arg(payload.size()));
            return;
        }
        const PLRPeerIDRef peerID = channel->peerID();
        if (!m_invitationsByPeer.allow(peerID->publicKey(), m_services.clock->now(), kMaxInvitationsPerPeer)) {
            if (m_ignoredNote.allow())
                MVLogString(kMVLogLevelWarning,
                            QStringLiteral("Remote control: %1 invites too often; declined").arg(describe(peerID)));
            channel->send(PLRSecureChannel::Frame::Declined, QByteArray());
            channel->close(QStringLiteral("too many invitations"));
            return;
        }
        it->invited = true;
        it->peerID = peerID;
        QPointer<PLRSecureChannel> target(channel);
        std::weak_ptr<bool> alive = m_alive;
        didReceiveInvitation(peerID, payload, [this, alive, target](bool accept) {
            if (!alive.lock() || !target || target->isClosed())
                return;
            if (!accept) {
                target->send(PLRSecureChannel::Frame::Declined, QByteArray());
                target->close(QStringLiteral("invitation declined"));
                return;
            }
            acceptedConnection(target);
        });
        return;
    }
    if (PLRSecureChannel::Frame(kind) != PLRSecureChannel::Frame::Message) {
        channel->close(QStringLiteral("an unexpected frame"));
        return;
    }
    if (!it->accepted) {
        if (m_ignoredNote.allow())
            MVLogString(kMVLogLevelWarning,
                        QStringLiteral("Remote control: ignored a message from %1, which is not let in")
                            .arg(describe(it->peerID)));
        return;
    }
    didReceiveData(it->peerID, payload);
}

void XRRemoteController::acceptedConnection(PLRSecureChannel* channel)
{
    auto it = m_connections.find(channel);
    if (it == m_connections.end() || it->accepted)
        return;
    it->accepted = true;
    const PLRPeerIDRef peerID = it->peerID;
    channel->send(PLRSecureChannel::Frame::Accepted, QByteArray());
    // A phone that connects again replaces its older connection, which then leaves without a word.
    QPointer<PLRSecureChannel> older = m_sessions.value(peerID->publicKey());
    m_sessions.insert(peerID->publicKey(), channel);
    m_connectedSessions.store(int(m_sessions.size()));
    if (older && older != channel) {
        m_connections.remove(older);
        older->disconnect(this);
        older->close(QStringLiteral("replaced by a newer connection"));
        older->deleteWhenDone();
    }
    std::weak_ptr<bool> alive = m_alive;
    QPointer<PLRSecureChannel> target(channel);
    QMetaObject::invokeMethod(
        this, [this, alive, target, peerID] {
            if (alive.lock() && target && !target->isClosed())
                sessionPeerDidChangeState(peerID, SessionState::Connected);
        },
        Qt::QueuedConnection);
}

void XRRemoteController::channelClosed(PLRSecureChannel* channel)
{
    const auto it = m_connections.find(channel);
    if (it != m_connections.end()) {
        const Connection connection = *it;
        m_connections.erase(it);
        if (connection.accepted && m_sessions.value(connection.peerID->publicKey()) == channel) {
            m_sessions.remove(connection.peerID->publicKey());
            m_connectedSessions.store(int(m_sessions.size()));
            sessionPeerDidChangeState(connection.peerID, SessionState::NotConnected);
        }
    }
    channel->disconnect(this);
    channel->deleteWhenDone();
}

// Invitations.

PLRRemotePeerRef XRRemoteController::makePeer(const PLRPeerIDRef& peerID)
{
    std::weak_ptr<bool> alive = m_alive;
    return PLRRemotePeer::remotePeerWithID(peerID, m_services.clock, [this, alive](PLRRemotePeer& expired) {
        if (!alive.lock())
            return;
        if (PLRRemotePeerRef peer = remotePeerWithPeerID(expired.peerID()); peer && peer.get() == &expired)
            invalidateInvitation(peer);
    });
}

void XRRemoteController::didReceiveInvitation(const PLRPeerIDRef& peerID, const QByteArray& context,
                                              PLRRemotePeer::InvitationHandler handler)
{
    PLRRemotePeerRef peer = remotePeerWithPeerID(peerID);
    if (peer) {
        MVLog(kMVLogLevelDetail, "didReceiveInvitationFromPeer: - existing %d", int(peer->status()));
        switch (peer->status()) {
        case PLRRemotePeer::Accepting:
        case PLRRemotePeer::Connected:
            peer->setContext(context);
            peer->setInvitationHandler(std::move(handler));
            acceptInvitation(peer, false);
            return;
        case PLRRemotePeer::Requesting:
            peer->setContext(QByteArray());
            if (peer->hasInvitationHandler()) {
                const PLRRemotePeer::InvitationHandler older = peer->invitationHandler();
                peer->setInvitationHandler({});
                older(false);
            }
            break;
        case PLRRemotePeer::NotConnected:
            break;
        }
    } else {
        MVLog(kMVLogLevelDetail, "didReceiveInvitationFromPeer: - new");
        peer = makePeer(peerID);
    }
    peer->setContext(context);
    peer->setInvitationHandler(std::move(handler));
    peer->invalidateInvitationAfter(kInvitationLifetime);
    if (isKnown(peerID)) {
        setPeerStatus(peer, PLRRemotePeer::Accepting);
        addRemotePeer(peer);
        acceptInvitation(peer, false);
    } else {
        peer->setStatus(PLRRemotePeer::Requesting);
        addRemotePeer(peer);
        askForInvitation(peer);
    }
}

void XRRemoteController::askForInvitation(const PLRRemotePeerRef& peer)
{
    if (m_promptPeer == peer && m_prompt) {
        // The question on screen is for an invitation that was just replaced; close it and ask anew.
        m_prompt->close();
    }
    if (m_promptShown || !m_prompt) {
        if (std::find(m_promptQueue.begin(), m_promptQueue.end(), peer) == m_promptQueue.end())
            m_promptQueue.push_back(peer);
        return;
    }
    m_promptShown = true;
    m_promptPeer = peer;
    XRRemoteInvitationQuestion question;
    question.peerName = peer->peerID()->displayName();
    question.message = QStringLiteral("Tessaro Remote on %1 would like to connect to Tessaro on your computer.")
                           .arg(question.peerName);
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        if (it->invited && !it->accepted && samePeerID(it->peerID, peer->peerID()) && !it.key()->isClosed())
            question.pairingCode = it.key()->pairingCode();
    }
    std::weak_ptr<bool> alive = m_alive;
    // The prompt may run a nested event loop: timers and sockets keep going meanwhile, and the peer may have
    // changed by the time the answer comes.
    m_prompt->ask(question, [this, alive, peer](XRRemoteInvitationAnswer answer) {
        if (alive.lock())
            promptAnswered(peer, answer);
    });
}

void XRRemoteController::promptAnswered(const PLRRemotePeerRef& peer, XRRemoteInvitationAnswer answer)
{
    if (m_promptPeer == peer) {
        m_promptShown = false;
        m_promptPeer.reset();
    }
    // Only an answer to a question still open acts: an expired or replaced invitation has no handler or is
    // asked again.
    if (peer->status() == PLRRemotePeer::Requesting && peer->hasInvitationHandler()) {
        switch (answer) {
        case XRRemoteInvitationAnswer::Deny:
            denyPeer(peer);
            break;
        case XRRemoteInvitationAnswer::AllowAlways:
            acceptInvitation(peer, true);
            break;
        case XRRemoteInvitationAnswer::AllowOnce:
            acceptInvitation(peer, false);
            break;
        case XRRemoteInvitationAnswer::Ignore:
            break;
        }
    }
    // Ask the next question once this one's loop has unwound.
    std::weak_ptr<bool> alive = m_alive;
    QMetaObject::invokeMethod(
        this, [this, alive] {
            if (alive.lock())
                askNextQueuedInvitation();
        },
        Qt::QueuedConnection);
}

void XRRemoteController::askNextQueuedInvitation()
{
    while (!m_promptShown && !m_promptQueue.empty()) {
        const PLRRemotePeerRef next = m_promptQueue.front();
        m_promptQueue.pop_front();
        if (next->status() == PLRRemotePeer::Requesting && next->hasInvitationHandler())
            askForInvitation(next);
    }
}

void XRRemoteController::acceptInvitation(const PLRRemotePeerRef& peer, bool always)
{
    if (!peer)
        return;
    peer->setStatus(PLRRemotePeer::Accepting);
    const PLRRemotePeer::InvitationHandler handler = peer->invitationHandler();
    peer->setInvitationHandler({});
    if (handler)
        handler(true);
    platform::NotificationCenter::defaultCenter().post(PLRRemotePeerChangedStatusNotification, peer.get());
    if (always)
        addKnownPeerID(peer->peerID());
}

void XRRemoteController::denyPeer(const PLRRemotePeerRef& peer)
{
    if (!peer)
        return;
    switch (peer->status()) {
    case PLRRemotePeer::Requesting: {
        peer->setStatus(PLRRemotePeer::NotConnected);
        const PLRRemotePeer::InvitationHandler handler = peer->invitationHandler();
        peer->setInvitationHandler({});
        if (handler)
            handler(false);
        platform::NotificationCenter::defaultCenter().post(PLRRemotePeerChangedStatusNotification, peer.get());
        deniedRequestingPeerID(peer->peerID());
        break;
    }
    case PLRRemotePeer::NotConnected:
        removeKnownPeerID(peer->peerID());
        break;
    case PLRRemotePeer::Accepting:
    case PLRRemotePeer::Connected:
        break;
    }
}

void XRRemoteController::invalidateInvitation(const PLRRemotePeerRef& peer)
{
    if (!peer || !peer->hasInvitationHandler())
        return;
    const PLRRemotePeer::InvitationHandler handler = peer->invitationHandler();
    peer->setInvitationHandler({});
    handler(false);
    setPeerStatus(peer, PLRRemotePeer::NotConnected);
    m_promptQueue.erase(std::remove(m_promptQueue.begin(), m_promptQueue.end(), peer), m_promptQueue.end());
    // A question still on screen for it would now answer nothing: close it as declined.
    if (m_promptPeer == peer && m_prompt)
        m_prompt->close();
    deniedRequestingPeerID(peer->peerID());
}

void XRRemoteController::deniedRequestingPeerID(const PLRPeerIDRef& peerID)
{
    if (isKnown(peerID))
        return;
    if (PLRRemotePeerRef peer = remotePeerWithPeerID(peerID))
        removeRemotePeer(peer);
}

bool XRRemoteController::isKnown(const PLRPeerIDRef& peerID) const
{
    return std::any_of(m_knownPeerIDs.begin(), m_knownPeerIDs.end(),
                       [&](const PLRPeerIDRef& known) { return samePeerID(known, peerID); });
}

void XRRemoteController::addKnownPeerID(const PLRPeerIDRef& peerID)
{
    if (isKnown(peerID))
        return;
    m_knownPeerIDs.push_back(peerID);
    storeKnownPeerIDs();
}

void XRRemoteController::removeKnownPeerID(const PLRPeerIDRef& peerID)
{
    m_knownPeerIDs.erase(std::remove_if(m_knownPeerIDs.begin(), m_knownPeerIDs.end(),
                                        [&](const PLRPeerIDRef& known) { return samePeerID(known, peerID); }),
                         m_knownPeerIDs.end());
    storeKnownPeerIDs();
    if (PLRRemotePeerRef peer = remotePeerWithPeerID(peerID); peer && peer->status() == PLRRemotePeer::NotConnected)
        removeRemotePeer(peer);
}

void XRRemoteController::storeKnownPeerIDs()
{
    platform::Error error;
    if (!m_services.defaults->setValue(kKnownPeersKey, PLRPeerID::archivedSet(m_knownPeerIDs), &error))
        MVLogString(kMVLogLevelError,
                    QStringLiteral("Could not store the known phones: %1").arg(error.description()));
}

PLRRemotePeerRef XRRemoteController::remotePeerWithPeerID(const PLRPeerIDRef& peerID) const
{
    for (const PLRRemotePeerRef& peer : m_remotePeers) {
        if (samePeerID(peer->peerID(), peerID))
            return peer;
    }
    return nullptr;
}

std::vector<PLRPeerIDRef> XRRemoteController::connectedPeerIDs() const
{
    std::vector<PLRPeerIDRef> connected;
    for (const PLRRemotePeerRef& peer : m_remotePeers) {
        if (peer->status() == PLRRemotePeer::Connected)
            connected.push_back(peer->peerID());
    }
    return connected;
}

void XRRemoteController::addRemotePeer(const PLRRemotePeerRef& peer)
{
    if (std::find(m_remotePeers.begin(), m_remotePeers.end(), peer) != m_remotePeers.end())
        return;
    m_remotePeers.push_back(peer);
    emit remotePeersChanged();
}

void XRRemoteController::removeRemotePeer(const PLRRemotePeerRef& peer)
{
    const auto it = std::find(m_remotePeers.begin(), m_remotePeers.end(), peer);
    if (it == m_remotePeers.end())
        return;
    m_remotePeers.erase(it);
    emit remotePeersChanged();
}

void XRRemoteController::setPeerStatus(const PLRRemotePeerRef& peer, PLRRemotePeer::Status status)
{
    peer->setStatus(status);
    platform::NotificationCenter::defaultCenter().post(PLRRemotePeerChangedStatusNotification, peer.get());
}

void XRRemoteController::sessionPeerDidChangeState(const PLRPeerIDRef& peerID, SessionState state)
{
    MVLogString(kMVLogLevelDetail,
                QStringLiteral("peer:didChangeState: - %1, %2").arg(describe(peerID)).arg(int(state)));
    const PLRRemotePeerRef peer = remotePeerWithPeerID(peerID);
    if (!peer)
        return;
    if (state == SessionState::NotConnected) {
        setPeerStatus(peer, PLRRemotePeer::NotConnected);
        if (!isKnown(peerID))
            removeRemotePeer(peer);
    } else if (state == SessionState::Connected) {
        setPeerStatus(peer, PLRRemotePeer::Connected);
        std::weak_ptr<bool> alive = m_alive;
        const std::uint64_t id = ++m_lastFirstUpdateTimer;
        m_firstUpdateTimers[id] = m_services.clock->schedule(kFirstUpdateDelay, false, [this, alive, peerID, id] {
            if (!alive.lock())
                return;
            m_firstUpdateTimers.erase(id);
            sendUpdateToPeers({peerID});
            // A picture goes only to a phone that may see the recording it shows: while one runs.
            const QByteArray last = lastThumbnailData();
            if (!last.isEmpty() && m_services.recording->isRecording())
                sendThumbnail(last, {peerID});
        });
    }
}

// Commands.

void XRRemoteController::didReceiveData(const PLRPeerIDRef& peerID, const QByteArray& data)
{
    const std::shared_ptr<PLRMessageCommand> command = PLRMessageCommand::fromData(data);
    if (!command)
        return;
    const PLRRemotePeerRef peer = remotePeerWithPeerID(peerID);
    if (!peer || peer->status() != PLRRemotePeer::Connected) {
        if (m_ignoredNote.allow())
            MVLogString(kMVLogLevelWarning,
                        QStringLiteral("Remote control: ignored command %1 from %2, which is not connected")
                            .arg(command->commandID())
                            .arg(describe(peerID)));
        return;
    }
    XRRemoteRecordingControl& c = *m_services.recording;
    switch (command->commandID()) {
    case PLRMessageCommand::Start:
        if (!c.isRecording() && c.isAwaitingDelayedRecordingStart())
            c.startRecordingByRemoteControl();
        break;
    case PLRMessageCommand::Stop:
        if (c.isRecording() || c.isCountingDown())
            c.stopRecording();
        break;
    case PLRMessageCommand::Pause:
        if (c.isRecording() && !c.isPaused())
            c.pauseRecording();
        break;
    case PLRMessageCommand::Resume:
        if (c.isRecording() && c.isPaused())
            c.resumeRecording();
        break;
    default:
        break;
    }
}

// State and thumbnails.

bool XRRemoteController::sendMessage(const QByteArray& archive, const std::vector<PLRPeerIDRef>& peerIDs,
                                     bool reliable)
{
    bool allSent = true;
    for (const PLRPeerIDRef& peerID : peerIDs) {
        const QPointer<PLRSecureChannel> channel = m_sessions.value(peerID->publicKey());
        allSent = channel && channel->send(PLRSecureChannel::Frame::Message, archive, reliable) && allSent;
    }
    return allSent;
}

void XRRemoteController::sendUpdateToPeers(const std::vector<PLRPeerIDRef>& peerIDs)
{
    const std::vector<PLRPeerIDRef> peers = peerIDs.empty() ? connectedPeerIDs() : peerIDs;
    if (peers.empty())
        return;
    const auto clock = m_services.clock;
    const QByteArray archive =
        PLRMessageHostState::currentState(*m_services.recording, [clock] { return clock->now(); })->asData();
    if ((archive.isEmpty() || !sendMessage(archive, peers, true)) && !m_hasReportedSendErrorForUpdate) {
        m_hasReportedSendErrorForUpdate = true;
        MVLog(kMVLogLevelError, "Error sending status update to remote peers: %s",
              archive.isEmpty() ? "the message could not be archived" : "a phone could not be reached");
    }
}

void XRRemoteController::sendThumbnail(const QByteArray& jpeg, const std::vector<PLRPeerIDRef>& peerIDs)
{
    {
        std::lock_guard lock(m_thumbnailMutex);
        m_lastThumbnailData = jpeg;
    }
    const std::vector<PLRPeerIDRef> peers = peerIDs.empty() ? connectedPeerIDs() : peerIDs;
    if (peers.empty())
        return;
    auto message = PLRMessageThumbnail::thumbnailMessageWithData(jpeg);
    message->setMessageTimestamp(m_services.clock->now());
    const QByteArray archive = message->asData();
    // A busy socket drops a thumbnail; the next one comes 3 s later. Only a failure of another kind is worth
    // a line.
    if (archive.isEmpty() && !m_hasReportedSendErrorForThumbnail) {
        m_hasReportedSendErrorForThumbnail = true;
        MVLog(kMVLogLevelError, "Error sending thumbnail to remote peers: %s", "the message could not be archived");
    }
    sendMessage(archive, peers, false);
}

QByteArray XRRemoteController::lastThumbnailData() const
{
    std::lock_guard lock(m_thumbnailMutex);
    return m_lastThumbnailData;
}

void XRRemoteController::updateRemoteThumbnailWithPixelBuffer(const platform::PixelBufferRef& buffer, double)
{
    if (m_connectedSessions.load(std::memory_order_relaxed) == 0)
        return;
    const double now = m_services.clock->now();
    double last = m_timeLastThumbnailSent.load();
    if (now - last < kThumbnailInterval || !m_timeLastThumbnailSent.compare_exchange_strong(last, now))
        return;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_thumbnailMutex);
        generation = m_thumbnailGeneration;
    }
    m_thumbnailQueue.async([this, buffer, generation] { makeAndSendThumbnail(buffer, generation); });
}

void XRRemoteController::makeAndSendThumbnail(platform::PixelBufferRef buffer, std::uint64_t generation)
{
    const QByteArray jpeg = m_thumbnailer.makeThumbnail(buffer);
    buffer.reset();
    if (jpeg.isEmpty())
        return;
    {
        std::lock_guard lock(m_thumbnailMutex);
        if (generation != m_thumbnailGeneration)
            return;
    }
    std::weak_ptr<bool> alive = m_alive;
    QMetaObject::invokeMethod(
        this, [this, alive, jpeg, generation] {
            if (!alive.lock())
                return;
            {
                std::lock_guard lock(m_thumbnailMutex);
                if (generation != m_thumbnailGeneration)
                    return;
            }
            sendThumbnail(jpeg);
        },
        Qt::QueuedConnection);
}

void XRRemoteController::recordingStateChanged(const QString& name)
{
    if (name == XRRecordingStoppedNotification || name == XRRecordingDidEndNotification) {
        // The picture of a finished recording goes to no phone that connects later.
        std::lock_guard lock(m_thumbnailMutex);
        ++m_thumbnailGeneration;
        m_lastThumbnailData.clear();
    }
    sendUpdateToPeers();
}

void XRRemoteController::timerSendRecordingState()
{
    // No phone, no question to the recording controller.
    if (connectedPeerIDs().empty())
        return;
    if (m_services.recording->isRecording())
        sendUpdateToPeers();
}
