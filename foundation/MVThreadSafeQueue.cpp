#include "foundation/MVThreadSafeQueue.h"

#include "foundation/CollectionAdditions.h"

#include "platform/Exception.h"

#include <chrono>

void MVThreadSafeQueue::enqueue(const QVariant& object)
{
    // Checked before the lock is taken, so that a caller's mistake cannot leave the queue locked.
    MV_PARAMETER_ASSERT(object.isValid());
    {
        std::lock_guard lock(m_mutex);
        if (m_maximumCapacity > 0 && m_queue.size() >= m_maximumCapacity && !foundation::isNullObject(object)) {
            if (!m_replacesOldestObject)
                return;
            m_queue.pop_front();
        }
        m_queue.push_back(object);
        m_empty.store(false, std::memory_order_release);
    }
    m_notEmpty.notify_one();
}

QVariant MVThreadSafeQueue::dequeue()
{
    std::unique_lock lock(m_mutex);
    m_notEmpty.wait(lock, [this] { return !m_queue.empty(); });
    return takeFirstLocked();
}

QVariant MVThreadSafeQueue::dequeueBeforeDate(const QDateTime& date)
{
    // The date is wall-clock time; waiting on the steady clock keeps a clock change from stretching the wait.
    const qint64 remainingMs = date.isValid() ? QDateTime::currentDateTimeUtc().msecsTo(date) : 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<qint64>(remainingMs, 0));
    std::unique_lock lock(m_mutex);
    if (!m_notEmpty.wait_until(lock, deadline, [this] { return !m_queue.empty(); }))
        return {};
    return takeFirstLocked();
}

QVariant MVThreadSafeQueue::takeFirstLocked()
{
    QVariant object = std::move(m_queue.front());
    m_queue.pop_front();
    m_empty.store(m_queue.empty(), std::memory_order_release);
    return object;
}

bool MVThreadSafeQueue::replacesOldestObject() const
{
    std::lock_guard lock(m_mutex);
    return m_replacesOldestObject;
}

void MVThreadSafeQueue::setReplacesOldestObject(bool replaces)
{
    std::lock_guard lock(m_mutex);
    m_replacesOldestObject = replaces;
}
