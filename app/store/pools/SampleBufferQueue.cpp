#include "app/store/pools/SampleBufferQueue.h"

SampleBufferQueue::SampleBufferQueue() : SampleBufferQueue(kDefaultCapacity)
{
}

SampleBufferQueue::SampleBufferQueue(std::size_t capacity)
    : m_queue(QStringLiteral("SampleBufferQueue buffer available"), platform::QoS::UserInteractive),
      m_source(platform::DispatchSource::createDataAdd(m_queue)), m_bufferQueue(capacity)
{
    m_source.resume();
    // The trigger holds its own handle to the source, not this object.
    m_trigger = m_bufferQueue.installTrigger(platform::BufferQueue::TriggerCondition::WhenDataBecomesReady,
                                             [source = m_source] { source.mergeData(1); });
}

SampleBufferQueue::~SampleBufferQueue()
{
    m_bufferQueue.removeTrigger(m_trigger);
    m_source.cancel();
}

platform::BufferQueue::Status SampleBufferQueue::enqueue(std::shared_ptr<platform::SampleBuffer> buffer)
{
    const platform::BufferQueue::Status status = m_bufferQueue.enqueue(std::move(buffer));
    if (status == platform::BufferQueue::kNoError || status == platform::BufferQueue::kQueueIsFull)
        signal();
    return status;
}

platform::BufferQueue::Status SampleBufferQueue::enqueueWaitingForRoom(std::shared_ptr<platform::SampleBuffer> buffer,
                                                                     std::chrono::nanoseconds timeout)
{
    const platform::BufferQueue::Status status = m_bufferQueue.enqueueWaitingForRoom(std::move(buffer), timeout);
    if (status == platform::BufferQueue::kNoError || status == platform::BufferQueue::kQueueIsFull)
        signal();
    return status;
}

std::shared_ptr<platform::SampleBuffer> SampleBufferQueue::dequeue()
{
    return m_bufferQueue.dequeue();
}

void SampleBufferQueue::markEndOfData()
{
    m_bufferQueue.markEndOfData();
    signal();
}

void SampleBufferQueue::flushAndReset()
{
    while (m_bufferQueue.dequeue())
        signal();
    // A run under way when the first wait is queued schedules the run our signals merged into only when it
    // ends, behind that wait; the second wait is queued after it and so covers it too.
    m_queue.sync([] {});
    m_queue.sync([] {});
    m_bufferQueue.reset();
}

void SampleBufferQueue::reset()
{
    m_bufferQueue.reset();
}

std::function<void()> SampleBufferQueue::bufferAvailableHandler() const
{
    std::lock_guard lock(m_handlerMutex);
    return m_handler;
}

void SampleBufferQueue::setBufferAvailableHandler(std::function<void()> handler)
{
    m_source.suspend();
    {
        std::lock_guard lock(m_handlerMutex);
        m_handler = handler;
    }
    m_source.setEventHandler(std::move(handler));
    m_source.resume();
}
