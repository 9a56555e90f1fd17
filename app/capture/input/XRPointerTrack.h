#pragma once

// Where the pointer was lately, as a screen stream that carries the pointer beside its pictures (the portal's)
// saw it. On Wayland without an X server nothing else knows the pointer's position, and the input devices, which
// know the clicks, know only relative motion: this track places their clicks.
//
// Thread-safe: the stream's thread records, the input devices' thread asks.

#include <QPointF>

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

class XRPointerTrack
{
public:
    static XRPointerTrack& shared();

    // Forgets every position: a new screen stream starts (its positions may count from another screen).
    void reset();
    // The pointer's hot spot at a host time, counted from the main display's top left with y down, as the
    // frames' mouse-and-keyboard properties count it. Times are expected in order; an older one is ignored.
    void record(std::uint64_t hostTime, QPointF displayPoint);
    // The main display's height in points, for the flip into global coordinates (y up).
    void setMainDisplayHeight(double height);

    // Where the pointer was at a host time, in global coordinates: the latest position recorded at or before it
    // (the first one for an earlier time, which the stream saw a moment after the fact). None before the first
    // position of this stream.
    std::optional<QPointF> globalLocationAt(std::uint64_t hostTime) const;

    // The track as the input feed's pointer-location source.
    static std::function<std::optional<QPointF>(std::uint64_t)> locationSource();

private:
    struct Sample {
        std::uint64_t hostTime = 0;
        QPointF displayPoint;
    };
    // A few seconds of pointer updates at a compositor's rate; clicks are placed within milliseconds of coming in.
    static constexpr std::size_t kCapacity = 512;

    mutable std::mutex m_mutex;
    std::array<Sample, kCapacity> m_samples;
    std::size_t m_count = 0;  // samples held, at most kCapacity
    std::size_t m_next = 0;   // where the next one goes
    double m_mainDisplayHeight = 0.0;
};
