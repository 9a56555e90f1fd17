#pragma once

#include <functional>
#include <mutex>

// A clock of movie time driven by the host clock: movie time = anchor movie time + rate × (host now − anchor
// host time). Rate 1 plays, rate 0 freezes the clock at its anchor. The player's consumer loop anchors it at the
// first frame; the display sink and the GUI read it to know which frame is due.
//
// Thread-safe: any thread reads and sets it.
class XRHostTimebase
{
public:
    // Host seconds (CLOCK_MONOTONIC through platform::HostTime); tests pass their own.
    using Clock = std::function<double()>;

    explicit XRHostTimebase(Clock clock = {});

    static double hostClockSeconds();

    double hostSeconds() const;
    // Movie seconds now.
    double time() const;
    double rate() const;
    void setRateAndAnchorTime(double rate, double movieTime, double hostTime);
    // Keeps the present movie time as the new anchor, so that rate 0 freezes the clock where it stands.
    void setRate(double rate);

    const Clock& clock() const { return m_clock; }

private:
    Clock m_clock;
    mutable std::mutex m_mutex;  // guards the three below
    double m_rate = 0.0;
    double m_anchorMovieTime = 0.0;
    double m_anchorHostTime = 0.0;
};
