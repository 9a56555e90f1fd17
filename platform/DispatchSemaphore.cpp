#include "platform/DispatchSemaphore.h"

#include "platform/Assert.h"
#include "platform/DispatchWorkerPool.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace platform {

struct DispatchSemaphore::State {
    std::mutex mutex;
    std::condition_variable available;
    long value = 0;   // guarded by mutex
    int waiters = 0;  // guarded by mutex
};

DispatchSemaphore::DispatchSemaphore(long value) : m_state(std::make_shared<State>())
{
    MV_ASSERT(value >= 0);
    m_state->value = value;
}

bool DispatchSemaphore::signal() const
{
    std::lock_guard lock(m_state->mutex);
    ++m_state->value;
    if (m_state->waiters == 0)
        return false;
    m_state->available.notify_one();
    return true;
}

bool DispatchSemaphore::wait(std::int64_t timeoutNs) const
{
    return waitUntil(timeoutNs == DispatchTime::kForever ? DispatchTime::kForever : DispatchTime::afterNs(timeoutNs));
}

bool DispatchSemaphore::waitUntil(std::int64_t deadlineNs) const
{
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    if (s.value > 0) {
        --s.value;
        return true;
    }
    if (deadlineNs != DispatchTime::kForever && deadlineNs <= DispatchTime::nowNs())
        return false;
    lock.unlock();
    DispatchWorkerPool::BlockingScope blocking;
    lock.lock();
    ++s.waiters;
    const auto ready = [&s] { return s.value > 0; };
    bool acquired = true;
    if (deadlineNs == DispatchTime::kForever)
        s.available.wait(lock, ready);
    else
        acquired = s.available.wait_until(
            lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadlineNs)), ready);
    --s.waiters;
    if (acquired)
        --s.value;
    return acquired;
}

}  // namespace platform
