#include "app/capture/pacer/XRGridTimer.h"

#include <pthread.h>

#include <chrono>

XRGridTimer::XRGridTimer(const char* name, platform::DispatchQueue queue, std::function<void()> tick)
    : m_name(name), m_queue(std::move(queue)), m_tick(std::move(tick))
{
}

XRGridTimer::~XRGridTimer()
{
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        thread = std::move(m_thread);
    }
    m_changed.notify_all();
    if (thread.joinable())
        thread.join();
}

std::int64_t XRGridTimer::firstDeadlineFrom(std::int64_t nowNs) const
{
    if (nowNs <= m_anchorNs)
        return m_anchorNs;
    const std::int64_t passed = (nowNs - m_anchorNs + m_intervalNs - 1) / m_intervalNs;
    return m_anchorNs + passed * m_intervalNs;
}

void XRGridTimer::schedule(std::int64_t anchorNs, std::int64_t intervalNs)
{
    if (intervalNs <= 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return;
        m_anchorNs = anchorNs;
        m_intervalNs = intervalNs;
        m_nextNs = firstDeadlineFrom(platform::DispatchTime::nowNs());
        ++m_generation;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_changed.notify_all();
}

void XRGridTimer::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }
    m_changed.notify_all();
}

std::uint64_t XRGridTimer::missedTicks() const
{
    std::lock_guard lock(m_mutex);
    return m_missedTicks;
}

void XRGridTimer::run()
{
    pthread_setname_np(pthread_self(), m_name);
    std::unique_lock lock(m_mutex);
    while (!m_cancelled) {
        const std::uint64_t generation = m_generation;
        // The dispatch clock and the steady clock are both CLOCK_MONOTONIC.
        const std::chrono::steady_clock::time_point deadline{std::chrono::nanoseconds(m_nextNs)};
        if (m_changed.wait_until(lock, deadline, [&] { return m_cancelled || m_generation != generation; }))
            continue;
        const std::int64_t now = platform::DispatchTime::nowNs();
        const std::int64_t next = firstDeadlineFrom(now + 1);
        m_missedTicks += std::uint64_t((next - m_nextNs) / m_intervalNs - 1);
        m_nextNs = next;
        lock.unlock();
        m_queue.sync([this] {
            {
                // A cancel on the queue came while this tick waited for it.
                std::lock_guard cancelled(m_mutex);
                if (m_cancelled)
                    return;
            }
            m_tick();
        });
        lock.lock();
    }
}
