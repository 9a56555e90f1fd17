#include "platform/BufferQueue.h"

#include <algorithm>

namespace platform {

BufferQueue::BufferQueue(std::size_t capacity) : m_capacity(capacity)
{
}

BufferQueue::Status BufferQueue::enqueue(std::shared_ptr<SampleBuffer> buffer)
{
    if (!buffer)
        return kRequiredParameterMissing;
    bool becameReady = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_endOfData)
            return kEnqueueAfterEndOfData;
        if (m_capacity != 0 && m_buffers.size() >= m_capacity)
            return kQueueIsFull;
        becameReady = m_buffers.empty();
        m_totalSizeBytes += buffer->totalSampleSize();
        m_buffers.push_back(std::move(buffer));
        ++m_changes;
    }
    m_changed.notify_all();
    if (becameReady)
        fire(TriggerCondition::WhenDataBecomesReady);
    return kNoError;
}

std::shared_ptr<SampleBuffer> BufferQueue::dequeue()
{
    std::shared_ptr<SampleBuffer> buffer;
    {
        std::lock_guard lock(m_mutex);
        if (m_buffers.empty())
            return nullptr;
        buffer = std::move(m_buffers.front());
        m_buffers.pop_front();
        m_totalSizeBytes -= buffer->totalSampleSize();
        ++m_changes;
    }
    m_changed.notify_all();
    return buffer;
}

BufferQueue::Status BufferQueue::markEndOfData()
{
    {
        std::lock_guard lock(m_mutex);
        m_endOfData = true;
        ++m_wakeups;
        ++m_changes;
    }
    m_changed.notify_all();
    return kNoError;
}

template <typename Ready>
bool BufferQueue::waitLocked(std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds timeout, Ready ready)
{
    const std::uint64_t wakeups = m_wakeups;
    return m_changed.wait_for(lock, timeout, [&] { return ready() || m_wakeups != wakeups; }) && ready();
}

BufferQueue::Status BufferQueue::enqueueWaitingForRoom(std::shared_ptr<SampleBuffer> buffer,
                                                       std::chrono::nanoseconds timeout)
{
    if (!buffer)
        return kRequiredParameterMissing;
    {
        std::unique_lock lock(m_mutex);
        waitLocked(lock, timeout, [this] { return m_endOfData || m_capacity == 0 || m_buffers.size() < m_capacity; });
    }
    return enqueue(std::move(buffer));
}

std::shared_ptr<SampleBuffer> BufferQueue::dequeueWaitingForBuffer(std::chrono::nanoseconds timeout)
{
    {
        std::unique_lock lock(m_mutex);
        waitLocked(lock, timeout, [this] { return !m_buffers.empty() || m_endOfData; });
    }
    return dequeue();
}

std::uint64_t BufferQueue::changes() const
{
    std::lock_guard lock(m_mutex);
    return m_changes;
}

void BufferQueue::waitForChangeSince(std::uint64_t seen, std::chrono::nanoseconds timeout)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout, [this, seen] { return m_changes != seen; });
}

void BufferQueue::wakeWaiters()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_wakeups;
        ++m_changes;
    }
    m_changed.notify_all();
}

BufferQueue::Status BufferQueue::reset()
{
    std::deque<std::shared_ptr<SampleBuffer>> removed;
    {
        std::lock_guard lock(m_mutex);
        removed.swap(m_buffers);
        m_totalSizeBytes = 0;
        m_endOfData = false;
        ++m_wakeups;
        ++m_changes;
    }
    m_changed.notify_all();
    // The buffers are let go here, outside the lock: their payloads may return to pools that take locks.
    return kNoError;
}

bool BufferQueue::isEmpty() const
{
    std::lock_guard lock(m_mutex);
    return m_buffers.empty();
}

bool BufferQueue::containsEndOfData() const
{
    std::lock_guard lock(m_mutex);
    return m_endOfData;
}

bool BufferQueue::isAtEndOfData() const
{
    std::lock_guard lock(m_mutex);
    return m_endOfData && m_buffers.empty();
}

std::size_t BufferQueue::count() const
{
    std::lock_guard lock(m_mutex);
    return m_buffers.size();
}

MediaTime BufferQueue::duration() const
{
    std::lock_guard lock(m_mutex);
    MediaTime sum = MediaTime::zero();
    for (const auto& buffer : m_buffers) {
        if (buffer->duration().isNumeric())
            sum += buffer->duration();
    }
    return sum;
}

MediaTime BufferQueue::firstPresentationTimeStamp() const
{
    std::lock_guard lock(m_mutex);
    MediaTime earliest;
    for (const auto& buffer : m_buffers) {
        const MediaTime time = buffer->presentationTimeStamp();
        if (time.isValid() && (!earliest.isValid() || time < earliest))
            earliest = time;
    }
    return earliest;
}

std::size_t BufferQueue::totalSize() const
{
    std::lock_guard lock(m_mutex);
    return m_totalSizeBytes;
}

BufferQueue::TriggerToken BufferQueue::installTrigger(TriggerCondition condition, std::function<void()> callback)
{
    std::lock_guard lock(m_mutex);
    const TriggerToken token = m_nextToken++;
    auto triggers = std::make_shared<TriggerList>(*m_triggers);
    triggers->push_back({token, condition, std::move(callback)});
    m_triggers = std::move(triggers);
    return token;
}

BufferQueue::Status BufferQueue::removeTrigger(TriggerToken token)
{
    std::lock_guard lock(m_mutex);
    auto triggers = std::make_shared<TriggerList>(*m_triggers);
    const auto it = std::find_if(triggers->begin(), triggers->end(),
                                 [token](const Trigger& trigger) { return trigger.token == token; });
    if (it == triggers->end())
        return kInvalidTriggerToken;
    triggers->erase(it);
    m_triggers = std::move(triggers);
    return kNoError;
}

void BufferQueue::fire(TriggerCondition condition)
{
    // Callbacks run without the lock, from a snapshot: one removed meanwhile may still run this once.
    std::shared_ptr<const TriggerList> triggers;
    {
        std::lock_guard lock(m_mutex);
        triggers = m_triggers;
    }
    for (const Trigger& trigger : *triggers) {
        if (trigger.condition == condition && trigger.callback)
            trigger.callback();
    }
}

}  // namespace platform
