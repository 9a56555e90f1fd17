#include "app/media/phone/RemotePingPong.h"

#include <algorithm>
#include <cmath>

double averageLatency(const RemotePingPongArray& pps)
{
    double sum = 0;
    for (const RemotePingPong& pp : pps)
        sum += pp.latency;
    return sum / double(pps.size());
}

double stdDevLatency(const RemotePingPongArray& pps)
{
    const double mean = averageLatency(pps);
    double sum = 0;
    for (const RemotePingPong& pp : pps)
        sum += (pp.latency - mean) * (pp.latency - mean);
    return std::sqrt(sum / double(pps.size() - 1));
}

double averageOffset(const RemotePingPongArray& pps)
{
    double sum = 0;
    for (const RemotePingPong& pp : pps)
        sum += pp.offset();
    return sum / double(pps.size());
}

std::array<double, 2> bestFittingOffsetLine(const RemotePingPongArray& pps)
{
    const double origin = pps.front().macTime.seconds();
    double meanX = 0;
    for (const RemotePingPong& pp : pps)
        meanX += pp.macTime.seconds() - origin;
    meanX /= double(pps.size());
    const double meanY = averageOffset(pps);
    double numerator = 0;
    double denominator = 0;
    for (const RemotePingPong& pp : pps) {
        const double dx = pp.macTime.seconds() - origin - meanX;
        numerator += (pp.offset() - meanY) * dx;
        denominator += dx * dx;
    }
    const double slope = numerator / denominator;
    return {slope, meanY - meanX * slope};
}

std::array<double, 2> estimatedOffsetAndRate(const RemotePingPongArray& pps)
{
    const auto [slope, intercept] = bestFittingOffsetLine(pps);
    const double span = pps.back().macTime.seconds() - pps.front().macTime.seconds();
    return {span * slope + intercept, 1.0 + slope};
}

void RemotePingPongs::append(const RemotePingPong& pp)
{
    while (!m_pps.empty() && m_pps.size() >= m_capacity)
        m_pps.erase(m_pps.begin());
    m_pps.push_back(pp);
}

RemotePingPongArray RemotePingPongs::usablePingPongs() const
{
    RemotePingPongArray usable;
    if (m_pps.size() < 2)
        return usable;
    // Equal latencies deviate by exactly nothing, so none lies strictly within; rounding in the mean must not
    // let some through.
    const auto [shortest, longest] = std::minmax_element(m_pps.begin(), m_pps.end(),
        [](const RemotePingPong& a, const RemotePingPong& b) { return a.latency < b.latency; });
    if (shortest->latency == longest->latency)
        return usable;
    const double mean = averageLatency(m_pps);
    const double deviation = stdDevLatency(m_pps);
    for (const RemotePingPong& pp : m_pps)
        if (std::abs(mean - pp.latency) < deviation)
            usable.push_back(pp);
    return usable;
}

void RemoteTimebase::setRateAndAnchor(double rate, platform::MediaTime anchorTime, std::uint64_t anchorHostTimeNs)
{
    m_rate = rate;
    m_anchorSeconds = anchorTime.seconds();
    m_anchorHostTimeNs = anchorHostTimeNs;
}

std::optional<std::uint64_t> RemoteTimebase::hostTimeForTime(platform::MediaTime time) const
{
    if (!time.isNumeric() || !(m_rate > 0))
        return std::nullopt;
    const double hostNs = double(m_anchorHostTimeNs) + (time.seconds() - m_anchorSeconds) / m_rate * 1e9;
    if (!std::isfinite(hostNs) || hostNs < 0)
        return std::nullopt;
    return std::uint64_t(std::llround(hostNs));
}

platform::MediaTime RemoteTimebase::timeAtHostTime(std::uint64_t hostTimeNs) const
{
    const double seconds = m_anchorSeconds + (double(hostTimeNs) - double(m_anchorHostTimeNs)) / 1e9 * m_rate;
    return platform::MediaTime::fromSeconds(seconds, 1'000'000'000);
}
