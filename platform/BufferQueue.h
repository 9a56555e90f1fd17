#pragma once

#include "platform/MediaTime.h"
#include "platform/SampleBuffer.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// A bounded first-in-first-out queue of sample buffers in arrival order, with an end-of-data mark and
// triggers: the stand-in for the platform's media buffer queue, whose status codes it keeps.
//
// Thread-safe: producers enqueue and consumers dequeue from their own threads. enqueue() never blocks: a full
// queue answers kQueueIsFull at once; a producer that must not drop waits in enqueueWaitingForRoom(), a consumer
// without a trigger in dequeueWaitingForBuffer(). Trigger callbacks run on the thread whose call fired them, after the
// queue's lock is released, so a callback may call back into the queue.
class BufferQueue
{
public:
    using Status = std::int32_t;
    static constexpr Status kNoError = 0;
    static constexpr Status kRequiredParameterMissing = -12761;
    static constexpr Status kEnqueueAfterEndOfData = -12763;
    static constexpr Status kQueueIsFull = -12764;
    static constexpr Status kInvalidTriggerToken = -12768;

    enum class TriggerCondition {
        // The queue goes from nothing to dequeue to a buffer to dequeue.
        WhenDataBecomesReady,
    };
    using TriggerToken = std::uint64_t;

    // `capacity` buffers at most; 0 means no limit.
    explicit BufferQueue(std::size_t capacity);
    BufferQueue(const BufferQueue&) = delete;
    BufferQueue& operator=(const BufferQueue&) = delete;

    // kRequiredParameterMissing for a null buffer, kEnqueueAfterEndOfData once end of data is marked,
    // kQueueIsFull at capacity.
    Status enqueue(std::shared_ptr<SampleBuffer> buffer);
    // The oldest buffer, or null when the queue is empty.
    std::shared_ptr<SampleBuffer> dequeue();
    Status markEndOfData();

    // The waiting forms. Each returns as soon as its condition holds, or when the end of data is marked, the queue
    // is reset, wakeWaiters() is called or `timeout` has passed: a waiter with a stop condition of its own (a
    // cancelled export) looks at it then and waits again. They never hold the queue's lock while they wait.
    //
    // enqueue() once there is room; kQueueIsFull when the wait ended without room.
    Status enqueueWaitingForRoom(std::shared_ptr<SampleBuffer> buffer, std::chrono::nanoseconds timeout);
    // dequeue() once there is a buffer; null when the wait ended without one (see isAtEndOfData()).
    std::shared_ptr<SampleBuffer> dequeueWaitingForBuffer(std::chrono::nanoseconds timeout);
    // For a producer that paces itself by a limit of its own: how often the queue has changed so far (a buffer
    // came or went, the end of data, a reset, wakeWaiters()), and a wait until it changes after `seen` or
    // `timeout` has passed. Reading changes() before looking at the limit loses no change made meanwhile.
    std::uint64_t changes() const;
    void waitForChangeSince(std::uint64_t seen, std::chrono::nanoseconds timeout);
    // Ends every wait under way, so that each waiter looks at its own stop condition.
    void wakeWaiters();

    // Removes every buffer and the end-of-data mark; fires nothing.
    Status reset();

    bool isEmpty() const;
    bool containsEndOfData() const;
    // End of data is marked and no buffer is left.
    bool isAtEndOfData() const;
    std::size_t count() const;
    std::size_t capacity() const { return m_capacity; }
    // The sum of the numeric durations; zero when empty.
    MediaTime duration() const;
    // The earliest presentation time of any buffer; invalid when empty.
    MediaTime firstPresentationTimeStamp() const;
    // The sum of the buffers' sizes in bytes.
    std::size_t totalSize() const;

    // Never 0.
    TriggerToken installTrigger(TriggerCondition condition, std::function<void()> callback);
    Status removeTrigger(TriggerToken token);

private:
    struct Trigger {
        TriggerToken token;
        TriggerCondition condition;
        std::function<void()> callback;
    };
    using TriggerList = std::vector<Trigger>;

    void fire(TriggerCondition condition);
    // Waits on m_changed until `ready` holds or the wait is ended; `lock` holds m_mutex.
    template <typename Ready>
    bool waitLocked(std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds timeout, Ready ready);

    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    // Guarded by m_mutex.
    std::deque<std::shared_ptr<SampleBuffer>> m_buffers;
    std::size_t m_totalSizeBytes = 0;
    bool m_endOfData = false;
    // Signalled when a buffer comes or goes, at the end of data, a reset and wakeWaiters(); m_wakeups counts the
    // last three, so that a wait they end stops even when its own condition does not hold.
    std::condition_variable m_changed;
    std::uint64_t m_wakeups = 0;
    std::uint64_t m_changes = 0;
    // Replaced, never changed in place, so that fire() takes a snapshot without copying or allocating.
    std::shared_ptr<const TriggerList> m_triggers = std::make_shared<const TriggerList>();
    TriggerToken m_nextToken = 1;
};

}  // namespace platform
