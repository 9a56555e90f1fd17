#include "platform/X11InputMonitorClock.h"

#include <algorithm>

namespace platform {

std::int64_t X11ServerClock::unwrap(std::uint32_t serverMs) const
{
    return m_latestMs + std::int32_t(serverMs - m_latestLow);
}

void X11ServerClock::observe(std::uint32_t serverMs, std::uint64_t receivedNs)
{
    if (!m_hasObserved) {
        m_hasObserved = true;
        m_latestLow = serverMs;
        m_latestMs = serverMs;
        m_currentMinNs = m_previousMinNs = std::int64_t(receivedNs) - std::int64_t(serverMs) * 1'000'000;
        m_windowStartNs = receivedNs;
        return;
    }
    const std::int64_t ms = unwrap(serverMs);
    if (ms > m_latestMs) {
        m_latestMs = ms;
        m_latestLow = serverMs;
    }
    const std::int64_t offsetNs = std::int64_t(receivedNs) - ms * 1'000'000;
    if (receivedNs - m_windowStartNs >= kWindowNs) {
        m_previousMinNs = m_currentMinNs;
        m_currentMinNs = offsetNs;
        m_windowStartNs = receivedNs;
    } else {
        m_currentMinNs = std::min(m_currentMinNs, offsetNs);
    }
}

std::uint64_t X11ServerClock::hostTime(std::uint32_t serverMs) const
{
    if (!m_hasObserved)
        return 0;
    const std::int64_t ns = unwrap(serverMs) * 1'000'000 + std::min(m_currentMinNs, m_previousMinNs);
    return ns > 0 ? std::uint64_t(ns) : 0;
}

}  // namespace platform
