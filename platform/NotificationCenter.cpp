#include "platform/NotificationCenter.h"

namespace platform {

bool NotificationCenter::Filter::matches(const Notification& notification) const
{
    return (name.isEmpty() || name == notification.name()) && (!object || object == notification.object());
}

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed: observers may still post or remove themselves during static destruction.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

ObserverToken NotificationCenter::addObserver(const QString& name, const void* object, Callback callback)
{
    return m_observers.add(Filter{name, object}, std::move(callback));
}

void NotificationCenter::removeObserver(const ObserverToken& token)
{
    m_observers.remove(token);
}

void NotificationCenter::post(const Notification& notification)
{
    m_observers.deliver(notification);
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo)
{
    post(Notification(name, object, userInfo));
}

}  // namespace platform
