#include "platform/DispatchGroup.h"

#include "platform/Assert.h"
#include "platform/DispatchWorkerPool.h"
#include "platform/Log.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

struct DispatchGroup::State {
    std::mutex mutex;
    std::condition_variable empty;
    long outstanding = 0;                                        // guarded by mutex
    std::vector<std::pair<DispatchQueue, DispatchBlock>> notify;  // guarded by mutex
};

DispatchGroup::DispatchGroup() : m_state(std::make_shared<State>()) {}

void DispatchGroup::enter() const
{
    std::lock_guard lock(m_state->mutex);
    ++m_state->outstanding;
}

void DispatchGroup::leave() const
{
    std::vector<std::pair<DispatchQueue, DispatchBlock>> notify;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->outstanding <= 0) {
            MVLog(1, "DispatchGroup: left more often than entered");
            MVLogFlush();
            MV_ASSERT(m_state->outstanding > 0);
        }
        if (--m_state->outstanding > 0)
            return;
        m_state->empty.notify_all();
        notify.swap(m_state->notify);
    }
    for (auto& [queue, block] : notify)
        queue.async(std::move(block));
}

void DispatchGroup::async(const DispatchQueue& queue, DispatchBlock block) const
{
    enter();
    queue.async([group = *this, block = std::move(block)] {
        if (block)
            block();
        group.leave();
    });
}

bool DispatchGroup::wait(std::int64_t timeoutNs) const
{
    return waitUntil(timeoutNs == DispatchTime::kForever ? DispatchTime::kForever : DispatchTime::afterNs(timeoutNs));
}

bool DispatchGroup::waitUntil(std::int64_t deadlineNs) const
{
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    const auto done = [&s] { return s.outstanding == 0; };
    if (done())
        return true;
    if (deadlineNs != DispatchTime::kForever && deadlineNs <= DispatchTime::nowNs())
        return false;
    lock.unlock();
    DispatchWorkerPool::BlockingScope blocking;
    lock.lock();
    if (deadlineNs == DispatchTime::kForever) {
        s.empty.wait(lock, done);
        return true;
    }
    return s.empty.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadlineNs)), done);
}

void DispatchGroup::notify(const DispatchQueue& queue, DispatchBlock block) const
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->outstanding > 0) {
            m_state->notify.emplace_back(queue, std::move(block));
            return;
        }
    }
    queue.async(std::move(block));
}

}  // namespace platform
