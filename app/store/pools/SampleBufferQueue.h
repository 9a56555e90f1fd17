#pragma once

#include "platform/BufferQueue.h"
#include "platform/DispatchQueue.h"
#include "platform/DispatchSource.h"
#include "platform/MediaTime.h"
#include "platform/SampleBuffer.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

// A bounded first-in-first-out queue of sample buffers between a producer thread and a consumer, with an
// end-of-data mark and a handler that runs whenever buffers may be available. The export inputs and the
// recorders of the microphone and the phone camera pass buffers between threads through it.
//
// Thread-safe. Producers call enqueue() and markEndOfData() from their own threads and never block: a full
// queue answers BufferQueue::kQueueIsFull (-12764) at once, and still wakes the handler, so the producer may
// wait or drop. The handler runs only on the queue's own serial dispatch queue "SampleBufferQueue buffer
// available", never on a caller's thread. Signals that arrive while it runs or before it starts merge into one
// further run, so a handler must dequeue until it gets nothing, not take one buffer per run.
class SampleBufferQueue
{
public:
    static constexpr std::size_t kDefaultCapacity = 30;

    SampleBufferQueue();
    explicit SampleBufferQueue(std::size_t capacity);
    ~SampleBufferQueue();
    SampleBufferQueue(const SampleBufferQueue&) = delete;
    SampleBufferQueue& operator=(const SampleBufferQueue&) = delete;

    // The buffer queue's status: 0, kQueueIsFull, kEnqueueAfterEndOfData (after markEndOfData() until a reset)
    // or kRequiredParameterMissing. The handler is signalled on success and when full.
    platform::BufferQueue::Status enqueue(std::shared_ptr<platform::SampleBuffer> buffer);
    // The oldest buffer, now the caller's, or null when the queue is empty.
    std::shared_ptr<platform::SampleBuffer> dequeue();
    void markEndOfData();
    // The buffer queue's waiting forms (see platform::BufferQueue): enqueue() once there is room, signalling as
    // enqueue() does, and dequeue() once there is a buffer; both give up at the end of data, a reset,
    // wakeWaiters() or `timeout`.
    platform::BufferQueue::Status enqueueWaitingForRoom(std::shared_ptr<platform::SampleBuffer> buffer,
                                                        std::chrono::nanoseconds timeout);
    std::shared_ptr<platform::SampleBuffer> dequeueWaitingForBuffer(std::chrono::nanoseconds timeout)
    {
        return m_bufferQueue.dequeueWaitingForBuffer(timeout);
    }
    void wakeWaiters() { m_bufferQueue.wakeWaiters(); }

    // Empties the queue (signalling once for each buffer removed), waits until every handler run caused before
    // this call has ended, then resets the queue and its end-of-data mark for reuse. Afterwards the caller may
    // drop what its handler uses. Never call it from the handler: it waits for the handler's queue.
    void flushAndReset();
    // Removes the buffers and the end-of-data mark, signalling nothing.
    void reset();

    bool isEmpty() const { return m_bufferQueue.isEmpty(); }
    bool containsEndOfData() const { return m_bufferQueue.containsEndOfData(); }
    bool isAtEndOfData() const { return m_bufferQueue.isAtEndOfData(); }
    std::size_t count() const { return m_bufferQueue.count(); }
    platform::MediaTime duration() const { return m_bufferQueue.duration(); }
    platform::MediaTime firstPTS() const { return m_bufferQueue.firstPresentationTimeStamp(); }
    std::size_t totalSize() const { return m_bufferQueue.totalSize(); }

    std::function<void()> bufferAvailableHandler() const;
    // None (an empty function) stops further runs. Setting a handler does not run it; the next signal does.
    void setBufferAvailableHandler(std::function<void()> handler);

    // The serial queue the handler runs on, for work that must be ordered with the handler's runs.
    const platform::DispatchQueue& dispatchQueue() const { return m_queue; }

private:
    void signal() { m_source.mergeData(1); }

    platform::DispatchQueue m_queue;
    platform::DispatchSource m_source;
    platform::BufferQueue m_bufferQueue;
    platform::BufferQueue::TriggerToken m_trigger = 0;

    mutable std::mutex m_handlerMutex;
    std::function<void()> m_handler;  // guarded by m_handlerMutex
};
