#pragma once

#include <QDateTime>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

// A first-in-first-out queue between producer and consumer threads, with blocking and timed removal and an
// optional capacity. When full it drops the new object, or (with replacesOldestObject) the oldest one; the
// platform's null object (foundation::nullObject()) is always taken, even beyond the capacity, so that an end
// marker is never lost.
//
// Thread-safe: enqueue and both dequeues may be called from any threads; consumers wait on a condition variable.
class MVThreadSafeQueue
{
public:
    MVThreadSafeQueue() = default;
    // 0 means no limit.
    explicit MVThreadSafeQueue(std::uint64_t maximumCapacity) : m_maximumCapacity(maximumCapacity) {}
    MVThreadSafeQueue(const MVThreadSafeQueue&) = delete;
    MVThreadSafeQueue& operator=(const MVThreadSafeQueue&) = delete;

    // A nil (invalid) object raises NSInvalidArgumentException.
    void enqueue(const QVariant& object);
    // The oldest object; waits as long as the queue is empty.
    QVariant dequeue();
    // The oldest object, or a nil QVariant when the queue stayed empty until `date` (at once for a past date).
    QVariant dequeueBeforeDate(const QDateTime& date);

    // A snapshot: another thread may change it right after.
    bool empty() const { return m_empty.load(std::memory_order_acquire); }

    bool replacesOldestObject() const;
    void setReplacesOldestObject(bool replaces);

private:
    QVariant takeFirstLocked();

    const std::uint64_t m_maximumCapacity = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_notEmpty;
    std::deque<QVariant> m_queue;         // guarded by m_mutex, oldest first
    bool m_replacesOldestObject = false;  // guarded by m_mutex
    std::atomic<bool> m_empty{true};      // mirrors m_queue.empty(), for empty() without the lock
};
