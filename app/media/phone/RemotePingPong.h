#pragma once

// The phone's clock measured against ours: ping-pong exchanges, the latency statistics that pick the usable ones,
// a least-squares line of clock offset against our time, and the timebase that line gives: the phone's clock
// expressed on the host clock.
//
// Plain values; one thread at a time (the main thread, where pongs arrive).

#include "platform/MediaTime.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

struct RemotePingPong
{
    double latency = 0;             // seconds; half the round trip
    platform::MediaTime macTime;    // host clock; the middle of the round trip
    platform::MediaTime remoteTime; // the phone's clock as the pong reports it

    double offset() const { return remoteTime.seconds() - macTime.seconds() - latency; }
};

using RemotePingPongArray = std::vector<RemotePingPong>;

double averageLatency(const RemotePingPongArray& pps);
// The sample standard deviation (n − 1).
double stdDevLatency(const RemotePingPongArray& pps);
double averageOffset(const RemotePingPongArray& pps);
// [slope, intercept] of offset against seconds since the oldest exchange.
std::array<double, 2> bestFittingOffsetLine(const RemotePingPongArray& pps);
// [offset at the newest exchange, rate].
std::array<double, 2> estimatedOffsetAndRate(const RemotePingPongArray& pps);

class RemotePingPongs
{
public:
    explicit RemotePingPongs(std::size_t capacity = 100) : m_capacity(capacity) {}
    // Drops the oldest while full.
    void append(const RemotePingPong& pp);
    void empty() { m_pps.clear(); }
    std::size_t count() const { return m_pps.size(); }
    std::size_t capacity() const { return m_capacity; }
    const RemotePingPongArray& pps() const { return m_pps; }
    // Those whose latency lies strictly within one standard deviation of the mean, in order.
    RemotePingPongArray usablePingPongs() const;

private:
    std::size_t m_capacity;
    RemotePingPongArray m_pps;
};

// The phone's clock on the host clock: time = anchorTime + (host − anchorHost) × rate.
class RemoteTimebase
{
public:
    void setRateAndAnchor(double rate, platform::MediaTime anchorTime, std::uint64_t anchorHostTimeNs);
    double rate() const { return m_rate; }
    // The host time at which the timebase reads `time`; nothing for an invalid time.
    std::optional<std::uint64_t> hostTimeForTime(platform::MediaTime time) const;
    platform::MediaTime timeAtHostTime(std::uint64_t hostTimeNs) const;

private:
    double m_rate = 1.0;
    double m_anchorSeconds = 0;
    std::uint64_t m_anchorHostTimeNs = 0;
};
