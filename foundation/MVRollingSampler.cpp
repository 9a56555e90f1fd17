#include "foundation/MVRollingSampler.h"

#include "platform/Exception.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace {

// 2001-01-01 00:00:00 UTC in Unix time.
constexpr double kReferenceDateUnixSeconds = 978307200.0;

}  // namespace

double MVRollingSampler::wallClockSecondsSinceReferenceDate()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(sinceEpoch).count() - kReferenceDateUnixSeconds;
}

MVRollingSampler::MVRollingSampler(qsizetype windowSize, Clock clock)
    : m_clock(clock ? std::move(clock) : Clock(&MVRollingSampler::wallClockSecondsSinceReferenceDate))
{
    MV_PARAMETER_ASSERT(windowSize >= 1);
    m_samples.resize(static_cast<std::size_t>(windowSize));
}

void MVRollingSampler::addSample(double value)
{
    const double now = m_clock();
    std::lock_guard lock(m_mutex);
    m_samples[m_samplesCount % m_samples.size()] = {value, now};
    ++m_samplesCount;
}

MVRollingSamplerResult MVRollingSampler::resultForPreviousSeconds(double seconds) const
{
    const double since = m_clock() - seconds;
    MVRollingSamplerResult result;
    double oldest = std::numeric_limits<double>::max();
    double newest = std::numeric_limits<double>::lowest();
    std::lock_guard lock(m_mutex);
    const auto stored = static_cast<std::size_t>(std::min<quint64>(m_samples.size(), m_samplesCount));
    for (std::size_t i = 0; i < stored; ++i) {
        const Sample& sample = m_samples[i];
        if (sample.time >= since) {
            result.total += sample.value;
            ++result.sampleCount;
            oldest = std::min(oldest, sample.time);
            newest = std::max(newest, sample.time);
        }
    }
    // Without a sample the span has no ends; 0 rather than a meaningless difference.
    if (result.sampleCount > 0)
        result.duration = newest - oldest;
    return result;
}

void MVRollingSampler::removeAllSamples()
{
    std::lock_guard lock(m_mutex);
    m_samplesCount = 0;
}
