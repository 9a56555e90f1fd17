#pragma once

#include "platform/MediaTime.h"
#include "platform/SampleBuffer.h"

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
// Thread-safe: producers enqueue and consumers dequeue from their own threads. Producers never block: a full
// queue answers kQueueIsFull at once. Trigger callbacks run on the thread whose call fired them, after the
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

    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    // Guarded by m_mutex.
    std::deque<std::shared_ptr<SampleBuffer>> m_buffers;
    std::size_t m_totalSizeBytes = 0;
    bool m_endOfData = false;
    // Replaced, never changed in place, so that fire() takes a snapshot without copying or allocating.
    std::shared_ptr<const TriggerList> m_triggers = std::make_shared<const TriggerList>();
    TriggerToken m_nextToken = 1;
};

}  // namespace platform
