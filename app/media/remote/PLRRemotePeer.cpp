#include "app/media/remote/PLRRemotePeer.h"

#include "platform/KeyedUnarchiver.h"

std::shared_ptr<PLRRemotePeer> PLRRemotePeer::remotePeerWithID(PLRPeerIDRef peerID,
                                                               std::shared_ptr<XRRemoteClock> clock,
                                                               InvalidateInvitation invalidate)
{
    return std::shared_ptr<PLRRemotePeer>(
        new PLRRemotePeer(std::move(peerID), clock ? std::move(clock) : XRRemoteClock::system(), std::move(invalidate)));
}

PLRRemotePeer::PLRRemotePeer(PLRPeerIDRef peerID, std::shared_ptr<XRRemoteClock> clock,
                             InvalidateInvitation invalidate)
    : m_peerID(std::move(peerID)), m_clock(std::move(clock)), m_invalidate(std::move(invalidate))
{
}

PLRRemotePeer::~PLRRemotePeer()
{
    if (m_timer)
        m_timer->invalidate();
}

void PLRRemotePeer::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged(status);
}

void PLRRemotePeer::setContext(const QByteArray& context)
{
    m_context = context;
    if (context.isEmpty())
        return;
    m_modelIdentifier.clear();
    if (context.size() > kMaxContextBytes)
        return;
    platform::Error error;
    const QVariant dictionary =
        platform::KeyedUnarchiver::unarchivedObjectOfClasses(platform::plistClasses(), context, &error);
    const QVariant model = dictionary.toMap().value(QStringLiteral("modelIdentifier"));
    if (model.typeId() == QMetaType::QString)
        m_modelIdentifier = model.toString();
}

void PLRRemotePeer::setInvitationHandler(InvitationHandler handler)
{
    m_invitationHandler = std::move(handler);
    if (m_timer) {
        m_timer->invalidate();
        m_timer.reset();
    }
}

void PLRRemotePeer::invalidateInvitationAfter(double seconds)
{
    if (m_timer) {
        m_timer->invalidate();
        m_timer.reset();
    }
    if (seconds > 1.0)
        m_timer = m_clock->schedule(seconds, false, [this] { invalidateInvitation(); });
}

void PLRRemotePeer::invalidateInvitation()
{
    if (m_timer) {
        m_timer->invalidate();
        m_timer.reset();
    }
    if (m_invalidate)
        m_invalidate(*this);
}
