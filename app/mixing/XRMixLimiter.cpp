#include "app/mixing/XRMixLimiter.h"

#include <algorithm>
#include <cmath>

XRMixLimiter::XRMixLimiter(std::size_t lookAheadFrames, std::size_t releaseFrames)
    : m_lookAhead(std::max<std::size_t>(lookAheadFrames, 1)),
      m_releaseStep(1.0f / float(std::max<std::size_t>(releaseFrames, 1)))
{
    reset();
}

void XRMixLimiter::reset()
{
    for (auto& channel : m_samples)
        channel.assign(m_lookAhead + 1, 0.0f);
    m_needed.assign(m_lookAhead + 1, 1.0f);
    m_newest = 0;
    m_loud = 0;
    m_gain = 1.0f;
}

float XRMixLimiter::attackGain(std::size_t oldest) const
{
    // Each loud frame k frames ahead allows at most a line from its own gain up to 1 at lookAhead frames ahead.
    const std::size_t size = m_needed.size();
    float gain = 1.0f;
    for (std::size_t k = 0; k <= m_lookAhead; ++k) {
        const float needed = m_needed[(oldest + k) % size];
        if (needed < 1.0f)
            gain = std::min(gain, needed + (1.0f - needed) * float(k) / float(m_lookAhead));
    }
    return gain;
}

void XRMixLimiter::process(const float* const in[2], float* const out[2], std::size_t frames)
{
    const std::size_t size = m_needed.size();
    for (std::size_t i = 0; i < frames; ++i) {
        // The newest frame goes into the ring; the one lookAhead frames older leaves it.
        m_newest = (m_newest + 1) % size;
        const std::size_t oldest = (m_newest + 1) % size;
        const float left = in[0][i], right = in[1][i];
        const float peak = std::max(std::fabs(left), std::fabs(right));
        if (m_needed[m_newest] < 1.0f)
            --m_loud;
        m_needed[m_newest] = peak > kFullScale ? kFullScale / peak : 1.0f;
        if (m_needed[m_newest] < 1.0f)
            ++m_loud;
        m_samples[0][m_newest] = left;
        m_samples[1][m_newest] = right;

        const float target = m_loud > 0 ? attackGain(oldest) : 1.0f;
        m_gain = std::min(target, m_gain + m_releaseStep);
        const float a = m_samples[0][oldest], b = m_samples[1][oldest];
        if (m_gain >= 1.0f) {
            m_gain = 1.0f;
            out[0][i] = a;
            out[1][i] = b;
        } else {
            // The product can round a hair past full scale.
            out[0][i] = std::clamp(a * m_gain, -kFullScale, kFullScale);
            out[1][i] = std::clamp(b * m_gain, -kFullScale, kFullScale);
        }
    }
}
