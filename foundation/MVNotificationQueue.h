#pragma once

#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <vector>

// Collects notifications and posts them in one batch from an operation on a posting queue, optionally folding
// a notification into a pending one of the same name and/or object. A notification enqueued while a batch posts
// goes into the next batch.
//
// Thread-safe: enqueueing takes only the queue's own lock; posting happens on the posting queue, outside it.
class MVNotificationQueue
{
public:
    // Values of the platform's notification-coalescing constants.
    enum CoalesceMask : unsigned { NoCoalescing = 0, CoalescingOnName = 1, CoalescingOnSender = 2 };

    // The shared queue: the default notification centre, posted from the main operation queue.
    static MVNotificationQueue& mainQueue();

    // Both must outlive the batches this queue hands them.
    MVNotificationQueue(platform::NotificationCenter& notificationCenter, platform::OperationQueue& postingQueue);
    ~MVNotificationQueue();
    MVNotificationQueue(const MVNotificationQueue&) = delete;
    MVNotificationQueue& operator=(const MVNotificationQueue&) = delete;

    void enqueueNotificationName(const QString& name, const void* object, const QVariantMap& userInfo, unsigned coalesceMask);
    // Mask 1 replaces the first pending notification of the same name, 2 of the same object (by identity), 3 of
    // both, keeping its place; any other mask appends.
    void enqueueNotification(const platform::Notification& notification, unsigned coalesceMask);
    // Queues a posting operation unless one is waiting already.
    void enqueuePostingOperation();

    platform::NotificationCenter& notificationCenter() const;
    void setNotificationCenter(platform::NotificationCenter& notificationCenter);
    platform::OperationQueue& postingQueue() const;
    void setPostingQueue(platform::OperationQueue& postingQueue);
    // The posting operation that has not yet taken the pending notifications, or null.
    std::shared_ptr<platform::Operation> operation() const;
    void setOperation(std::shared_ptr<platform::Operation> operation);

private:
    // Shared with the posting operations, which keep it alive until they have posted.
    struct State
    {
        mutable std::recursive_mutex lock;
        platform::NotificationCenter* notificationCenter;   // guarded by lock
        platform::OperationQueue* postingQueue;             // guarded by lock
        std::shared_ptr<platform::Operation> operation;      // guarded by lock
        std::vector<platform::Notification> notifications;  // guarded by lock, in posting order
    };
    std::shared_ptr<State> m_state;
};
