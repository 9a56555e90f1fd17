#include "app/store/MVDeltaDurationMeasurements.h"

#include "platform/Assert.h"

#include <cmath>
#include <limits>

namespace {

// The deviation is computed in thousandths of the unit (integer steps), as the logs that read it expect.
double standardDeviation(const std::vector<std::uint64_t>& values, std::uint64_t average)
{
    const std::int64_t scaledAverage = std::int64_t(average / 1000);
    std::uint64_t sum = 0;
    for (std::uint64_t value : values) {
        const std::int64_t difference = std::int64_t(value / 1000) - scaledAverage;
        sum += std::uint64_t(difference * difference);
    }
    return std::sqrt(double(sum / values.size())) * 1000.0;
}

}  // namespace

MVDeltaDurationMeasurements::MVDeltaDurationMeasurements(std::size_t capacity)
    : m_capacity(capacity),
      m_minDelta(std::numeric_limits<std::uint64_t>::max()),
      m_minDuration(std::numeric_limits<std::uint64_t>::max())
{
    m_deltas.reserve(capacity);
    m_durations.reserve(capacity);
}

void MVDeltaDurationMeasurements::addStartTime(std::uint64_t start, std::uint64_t end)
{
    if (!m_haveStart) {
        m_referenceStart = start;
    } else if (m_deltas.size() < m_capacity) {
        const std::uint64_t delta = start - m_previousStart;
        const std::uint64_t time = end - m_referenceStart;
        if (delta < m_minDelta) {
            m_minDelta = delta;
            m_minDeltaTime = time;
        }
        if (delta > m_maxDelta) {
            m_maxDelta = delta;
            m_maxDeltaTime = time;
        }
        m_totalDelta += delta;
        m_deltas.push_back(delta);
    }
    if (m_durations.size() < m_capacity) {
        const std::uint64_t duration = end - start;
        const std::uint64_t time = end - m_referenceStart;
        if (duration < m_minDuration) {
            m_minDuration = duration;
            m_minDurationTime = time;
        }
        if (duration > m_maxDuration) {
            m_maxDuration = duration;
            m_maxDurationTime = time;
        }
        m_totalDuration += duration;
        m_durations.push_back(duration);
    }
    m_elapsedTime = end - m_referenceStart;
    m_previousStart = start;
    m_haveStart = true;
}

void MVDeltaDurationMeasurements::done()
{
    MV_ASSERT(!m_deltas.empty() && !m_durations.empty());
    m_averageDelta = m_totalDelta / m_deltas.size();
    m_averageDuration = m_totalDuration / m_durations.size();
    m_stdDevDelta = standardDeviation(m_deltas, m_averageDelta);
    m_stdDevDuration = standardDeviation(m_durations, m_averageDuration);
}
