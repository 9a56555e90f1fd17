#include "platform/DispatchTimerService.h"

#include "platform/DispatchQueue.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <pthread.h>

namespace platform {

namespace {

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    if (b > 0 && a > DispatchTime::kForever - b)
        return DispatchTime::kForever;
    return a + b;
}

}  // namespace

DispatchTimerService::DispatchTimerService() = default;

DispatchTimerService& DispatchTimerService::shared()
{
    // Never destroyed: the thread runs for the life of the process.
    static DispatchTimerService* service = new DispatchTimerService;
    return *service;
}

std::uint64_t DispatchTimerService::schedule(std::int64_t deadlineNs, std::int64_t intervalNs, std::int64_t leewayNs,
                                             Fire fire)
{
    std::lock_guard lock(m_mutex);
    const std::uint64_t id = m_nextId++;
    m_entries.push_back(Entry{id, deadlineNs, std::max<std::int64_t>(intervalNs, 0),
                              std::max<std::int64_t>(leewayNs, 0),
                              std::make_shared<const Fire>(std::move(fire))});
    if (!m_started) {
        m_started = true;
        std::thread([this] { run(); }).detach();
    }
    m_changed.notify_one();
    return id;
}

void DispatchTimerService::cancel(std::uint64_t id)
{
    std::shared_ptr<const Fire> fire;  // released outside the lock: it may own the last reference to its timer
    {
        std::lock_guard lock(m_mutex);
        const auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.id == id; });
        if (it == m_entries.end())
            return;
        fire = std::move(it->fire);
        *it = std::move(m_entries.back());
        m_entries.pop_back();
    }
}

void DispatchTimerService::run()
{
    pthread_setname_np(pthread_self(), "dispatch-timers");
    std::vector<Due> due;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_entries.empty()) {
            m_changed.wait(lock);
            continue;
        }
        const std::int64_t now = DispatchTime::nowNs();
        for (std::size_t i = 0; i < m_entries.size();) {
            Entry& entry = m_entries[i];
            if (entry.deadlineNs > now) {
                ++i;
                continue;
            }
            if (entry.intervalNs > 0) {
                const std::uint64_t ticks = 1 + static_cast<std::uint64_t>((now - entry.deadlineNs) / entry.intervalNs);
                due.push_back(Due{entry.deadlineNs, entry.id, entry.fire, ticks});
                entry.deadlineNs = saturatingAdd(entry.deadlineNs, static_cast<std::int64_t>(ticks) * entry.intervalNs);
                ++i;
            } else {
                due.push_back(Due{entry.deadlineNs, entry.id, std::move(entry.fire), 1});
                entry = std::move(m_entries.back());
                m_entries.pop_back();
            }
        }
        if (!due.empty()) {
            // Timers that fall due together fire in deadline order (then in the order they were scheduled).
            std::sort(due.begin(), due.end(), [](const Due& a, const Due& b) {
                return a.deadlineNs != b.deadlineNs ? a.deadlineNs < b.deadlineNs : a.id < b.id;
            });
            lock.unlock();
            for (const Due& d : due)
                (*d.fire)(d.ticks);
            due.clear();  // may release the last reference to a timer; done outside the lock
            lock.lock();
            continue;
        }

        // Wake at the earliest deadline, unless waiting a little longer (within every timer's leeway) lets one
        // wake serve several timers.
        std::int64_t earliest = DispatchTime::kForever;
        std::int64_t latestAllowed = DispatchTime::kForever;
        for (const Entry& entry : m_entries) {
            earliest = std::min(earliest, entry.deadlineNs);
            latestAllowed = std::min(latestAllowed, saturatingAdd(entry.deadlineNs, entry.leewayNs));
        }
        const auto dueBy = [&](std::int64_t t) {
            return std::count_if(m_entries.begin(), m_entries.end(), [t](const Entry& e) { return e.deadlineNs <= t; });
        };
        const std::int64_t wake = dueBy(latestAllowed) > dueBy(earliest) ? latestAllowed : earliest;
        if (wake == DispatchTime::kForever) {
            m_changed.wait(lock);
            continue;
        }
        m_changed.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(wake)));
    }
}

}  // namespace platform
