#pragma once

// Internal to the dispatch layer: one thread that sleeps to the next absolute deadline (CLOCK_MONOTONIC) and
// fires timers. Use DispatchQueue::after or a timer DispatchSource, not this.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class DispatchTimerService
{
public:
    // Called on the service thread with the number of ticks that passed (more than 1 when ticks were missed).
    // It must be short: it hands work to a queue.
    using Fire = std::function<void(std::uint64_t ticks)>;

    static DispatchTimerService& shared();

    // Fires once the deadline has passed, and by deadline + leeway when the machine keeps up; leeway lets the
    // service wake once for several timers. With intervalNs > 0 it repeats on the grid deadline + k * interval
    // (no drift), counting missed grid points into `ticks`. Returns an id for cancel(). Thread-safe.
    std::uint64_t schedule(std::int64_t deadlineNs, std::int64_t intervalNs, std::int64_t leewayNs, Fire fire);
    // Thread-safe. A fire already under way on the service thread may still complete.
    void cancel(std::uint64_t id);

private:
    struct Entry {
        std::uint64_t id;
        std::int64_t deadlineNs;
        std::int64_t intervalNs;
        std::int64_t leewayNs;
        std::shared_ptr<const Fire> fire;
    };
    struct Due {
        std::int64_t deadlineNs;
        std::uint64_t id;
        std::shared_ptr<const Fire> fire;
        std::uint64_t ticks;
    };

    DispatchTimerService();
    void run();

    // Guarded by m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Entry> m_entries;  // few (tens); scanned at every wake
    std::uint64_t m_nextId = 1;
    bool m_started = false;
};

}  // namespace platform
