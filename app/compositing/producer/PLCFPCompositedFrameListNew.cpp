#include "app/compositing/producer/PLCFPCompositedFrameListNew.h"

#include "platform/Assert.h"
#include "platform/Log.h"

PLCFPCompositedFrameListNew::PLCFPCompositedFrameListNew(std::uint64_t capacity) : m_capacity(capacity) {}

bool PLCFPCompositedFrameListNew::waitUntilFrameCanBeInserted()
{
    std::unique_lock lock(m_mutex);
    const bool free = m_slotFreed.wait_for(lock, m_wait, [&] {
        return m_list.size() + std::uint64_t(m_insertsReserved) < m_capacity;
    });
    if (!free)
        return false;
    ++m_insertsReserved;
    return true;
}

void PLCFPCompositedFrameListNew::insertCompositedFrame(const std::shared_ptr<XRCompositedFrame>& frame)
{
    MV_ASSERT(frame != nullptr);
    insert(frame, false);
}

void PLCFPCompositedFrameListNew::insertSentinel()
{
    insert(nullptr, true);
}

void PLCFPCompositedFrameListNew::insert(const std::shared_ptr<XRCompositedFrame>& frame, bool sentinel)
{
    {
        std::lock_guard lock(m_mutex);
        MV_ASSERT(m_insertsReserved > 0);
        --m_insertsReserved;
        if (sentinel)
            m_sentinelInserted = true;
        m_list.push_back(m_sentinelInserted ? nullptr : frame);
    }
    m_entryStored.notify_all();
}

bool PLCFPCompositedFrameListNew::waitForAvailableCompositedFrame(std::shared_ptr<XRCompositedFrame>* frame)
{
    std::shared_ptr<XRCompositedFrame> taken;
    {
        std::unique_lock lock(m_mutex);
        if (!m_entryStored.wait_for(lock, m_wait, [&] { return !m_list.empty(); }))
            return false;
        taken = std::move(m_list.front());
        m_list.pop_front();
        if (!taken)
            m_hasPulledSentinel = true;
    }
    m_slotFreed.notify_all();
    *frame = std::move(taken);
    return true;
}

void PLCFPCompositedFrameListNew::empty()
{
    std::deque<std::shared_ptr<XRCompositedFrame>> dropped;
    {
        std::lock_guard lock(m_mutex);
        MVLog(6, "Emptying frame list of %d objects", int(m_list.size()));
        dropped.swap(m_list);
        if (m_insertsReserved > 0)
            MVLog(6, "Composited frame list still has %d objects in flight", m_insertsReserved);
        m_didEmpty = true;
    }
    m_slotFreed.notify_all();
}

void PLCFPCompositedFrameListNew::emptyUntil(const std::atomic<bool>& stopped)
{
    while (!stopped.load()) {
        empty();
        std::unique_lock lock(m_mutex);
        m_entryStored.wait(lock, [&] { return stopped.load() || !m_list.empty(); });
    }
}

void PLCFPCompositedFrameListNew::wakeEmptying()
{
    // Under the lock, so that a waiter that has just found `stopped` false is already waiting.
    std::lock_guard lock(m_mutex);
    m_entryStored.notify_all();
}

void PLCFPCompositedFrameListNew::detailedDebug() const
{
    std::lock_guard lock(m_mutex);
    MVLog(5, "Capacity: %lld  Occupied: %lld  Reserved: %d  Sentinel Inserted: %d  Sentinel Pulled: %d  Emptied: %d",
          static_cast<long long>(m_capacity), static_cast<long long>(m_list.size()), m_insertsReserved,
          int(m_sentinelInserted), int(m_hasPulledSentinel), int(m_didEmpty));
}

std::size_t PLCFPCompositedFrameListNew::storedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_list.size();
}

int PLCFPCompositedFrameListNew::reservedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_insertsReserved;
}

bool PLCFPCompositedFrameListNew::hasPulledSentinel() const
{
    std::lock_guard lock(m_mutex);
    return m_hasPulledSentinel;
}
