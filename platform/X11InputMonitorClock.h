#pragma once

// Host time of the X server's time stamps. The server stamps events with 32-bit milliseconds of its own clock,
// which wrap every 49.7 days and may run from another zero than ours (a server on another machine). Every time
// stamp read at a known host time bounds the offset between the clocks from one side: the server stamped it no
// later than we read it. The smallest such bound over the last minute or so is the offset, give or take the
// quickest delivery; keeping only recent bounds lets it follow a slow drift between the clocks.
//
// Not thread-safe; one thread observes and maps.

#include <cstdint>

namespace platform {

class X11ServerClock
{
public:
    // A server time stamp read at host time receivedNs.
    void observe(std::uint32_t serverMs, std::uint64_t receivedNs);
    // The host time of a server time stamp near the ones observed; 0 before the first observation.
    std::uint64_t hostTime(std::uint32_t serverMs) const;
    // The latest server time observed.
    std::uint32_t latestServerTime() const { return m_latestLow; }
    bool hasObserved() const { return m_hasObserved; }

    static constexpr std::uint64_t kWindowNs = 30'000'000'000;

private:
    // Milliseconds on a 64-bit line through the latest stamp: a stamp within 24 days of it lands on the right lap.
    std::int64_t unwrap(std::uint32_t serverMs) const;

    bool m_hasObserved = false;
    std::uint32_t m_latestLow = 0;
    std::int64_t m_latestMs = 0;
    // Host minus server nanoseconds: the smallest of this window and of the one before.
    std::int64_t m_currentMinNs = 0;
    std::int64_t m_previousMinNs = 0;
    std::uint64_t m_windowStartNs = 0;
};

}  // namespace platform
