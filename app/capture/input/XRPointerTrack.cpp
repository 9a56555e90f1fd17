#include "app/capture/input/XRPointerTrack.h"

#include "platform/X11Screens.h"

XRPointerTrack& XRPointerTrack::shared()
{
    static XRPointerTrack track;
    return track;
}

void XRPointerTrack::reset()
{
    std::lock_guard lock(m_mutex);
    m_count = 0;
    m_next = 0;
}

void XRPointerTrack::record(std::uint64_t hostTime, QPointF displayPoint)
{
    std::lock_guard lock(m_mutex);
    if (m_count > 0 && hostTime < m_samples[(m_next + kCapacity - 1) % kCapacity].hostTime)
        return;
    m_samples[m_next] = {hostTime, displayPoint};
    m_next = (m_next + 1) % kCapacity;
    m_count = std::min(m_count + 1, kCapacity);
}

void XRPointerTrack::setMainDisplayHeight(double height)
{
    std::lock_guard lock(m_mutex);
    m_mainDisplayHeight = height;
}

std::optional<QPointF> XRPointerTrack::globalLocationAt(std::uint64_t hostTime) const
{
    std::lock_guard lock(m_mutex);
    if (m_count == 0)
        return std::nullopt;
    // Newest first: a click asks about a moment ago.
    const std::size_t oldest = (m_next + kCapacity - m_count) % kCapacity;
    const Sample* found = &m_samples[oldest];
    for (std::size_t i = 1; i <= m_count; ++i) {
        const Sample& sample = m_samples[(m_next + kCapacity - i) % kCapacity];
        if (sample.hostTime <= hostTime) {
            found = &sample;
            break;
        }
    }
    return platform::X11Screens::flippedPoint(found->displayPoint, m_mainDisplayHeight);
}

std::function<std::optional<QPointF>(std::uint64_t)> XRPointerTrack::locationSource()
{
    return [](std::uint64_t hostTime) { return shared().globalLocationAt(hostTime); };
}
