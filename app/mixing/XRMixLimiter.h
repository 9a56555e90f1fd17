#pragma once

#include <cstddef>
#include <vector>

// Keeps a stereo mix within full scale: the system sound and the microphone each near full scale sum past it, and
// every sample past it clips when played or stored as integers. Whatever stays at or below full scale, including
// the time around a peak once the gain has come back, passes unchanged, to the bit.
//
// Look-ahead: the gain starts to fall `lookAheadFrames` before a peak, in a straight line down to exactly what
// the peak needs, and climbs back in a straight line over `releaseFrames` afterwards; both channels share it. The
// output is the input `lookAheadFrames` later: the caller feeds that many frames first and drops what comes out.
//
// One thread at a time.
class XRMixLimiter
{
public:
    static constexpr float kFullScale = 1.0f;

    XRMixLimiter(std::size_t lookAheadFrames, std::size_t releaseFrames);

    std::size_t latency() const { return m_lookAhead; }
    // Takes `frames` frames of both channels and writes the `frames` that leave the look-ahead; `out` may be `in`.
    void process(const float* const in[2], float* const out[2], std::size_t frames);
    void reset();

private:
    float attackGain(std::size_t oldest) const;

    std::size_t m_lookAhead;
    float m_releaseStep;
    std::vector<float> m_samples[2];  // a ring of lookAhead + 1 frames
    std::vector<float> m_needed;      // per frame of the ring: the gain that keeps it within full scale
    std::size_t m_newest = 0;
    std::size_t m_loud = 0;  // frames of the ring that need a gain below 1
    float m_gain = 1.0f;
};
