#include "foundation/MVNotificationQueue.h"

#include <algorithm>

MVNotificationQueue& MVNotificationQueue::mainQueue()
{
    static MVNotificationQueue* queue =
        new MVNotificationQueue(platform::NotificationCenter::defaultCenter(), platform::OperationQueue::main());
    return *queue;
}

MVNotificationQueue::MVNotificationQueue(platform::NotificationCenter& notificationCenter,
                                         platform::OperationQueue& postingQueue)
    : m_state(std::make_shared<State>())
{
    m_state->notificationCenter = &notificationCenter;
    m_state->postingQueue = &postingQueue;
}

MVNotificationQueue::~MVNotificationQueue() = default;

void MVNotificationQueue::enqueueNotificationName(const QString& name, const void* object, const QVariantMap& userInfo,
                                                  unsigned coalesceMask)
{
    enqueueNotification(platform::Notification(name, object, userInfo), coalesceMask);
}

void MVNotificationQueue::enqueueNotification(const platform::Notification& notification, unsigned coalesceMask)
{
    {
        std::lock_guard lock(m_state->lock);
        auto& pending = m_state->notifications;
        auto matches = [&](const platform::Notification& other) {
            switch (coalesceMask) {
            case CoalescingOnName:
                return other.name() == notification.name();
            case CoalescingOnSender:
                return other.object() == notification.object();
            case CoalescingOnName | CoalescingOnSender:
                return other.name() == notification.name() && other.object() == notification.object();
            default:
                return false;
            }
        };
        const auto it = std::find_if(pending.begin(), pending.end(), matches);
        if (it != pending.end())
            *it = notification;
        else
            pending.push_back(notification);
    }
    enqueuePostingOperation();
}

void MVNotificationQueue::enqueuePostingOperation()
{
    std::lock_guard lock(m_state->lock);
    if (m_state->operation)
        return;
    m_state->operation = platform::Operation::create([state = m_state] {
        std::vector<platform::Notification> batch;
        platform::NotificationCenter* center;
        {
            std::lock_guard lock(state->lock);
            state->operation.reset();
            batch.swap(state->notifications);
            center = state->notificationCenter;
        }
        for (const platform::Notification& notification : batch)
            center->post(notification);
    });
    m_state->postingQueue->addOperation(m_state->operation);
}

platform::NotificationCenter& MVNotificationQueue::notificationCenter() const
{
    std::lock_guard lock(m_state->lock);
    return *m_state->notificationCenter;
}

void MVNotificationQueue::setNotificationCenter(platform::NotificationCenter& notificationCenter)
{
    std::lock_guard lock(m_state->lock);
    m_state->notificationCenter = &notificationCenter;
}

platform::OperationQueue& MVNotificationQueue::postingQueue() const
{
    std::lock_guard lock(m_state->lock);
    return *m_state->postingQueue;
}

void MVNotificationQueue::setPostingQueue(platform::OperationQueue& postingQueue)
{
    std::lock_guard lock(m_state->lock);
    m_state->postingQueue = &postingQueue;
}

std::shared_ptr<platform::Operation> MVNotificationQueue::operation() const
{
    std::lock_guard lock(m_state->lock);
    return m_state->operation;
}

void MVNotificationQueue::setOperation(std::shared_ptr<platform::Operation> operation)
{
    std::lock_guard lock(m_state->lock);
    m_state->operation = std::move(operation);
}
