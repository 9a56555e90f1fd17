#include "app/store/support/MVDeltaDurationMeasurements.h"

#include "platform/Assert.h"

#include <cmath>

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
    : m_capacity(capacity)
{
    m_deltas.values.reserve(capacity);
    m_durations.values.reserve(capacity);
}

void MVDeltaDurationMeasurements::Series::add(std::uint64_t value, std::uint64_t time)
{
    if (value < min) {
        min = value;
        minTime = time;
    }
    if (value > max) {
        max = value;
        maxTime = time;
    }
    total += value;
    values.push_back(value);
}

void MVDeltaDurationMeasurements::Series::finish()
{
    average = total / values.size();
    stdDev = standardDeviation(values, average);
}

void MVDeltaDurationMeasurements::addStartTime(std::uint64_t start, std::uint64_t end)
{
    if (!m_haveStart)
        m_referenceStart = start;
    else if (m_deltas.values.size() < m_capacity)
        m_deltas.add(start - m_previousStart, end - m_referenceStart);
    if (m_durations.values.size() < m_capacity)
        m_durations.add(end - start, end - m_referenceStart);
    m_elapsedTime = end - m_referenceStart;
    m_previousStart = start;
    m_haveStart = true;
}

void MVDeltaDurationMeasurements::done()
{
    MV_ASSERT(!m_deltas.values.empty() && !m_durations.values.empty());
    m_deltas.finish();
    m_durations.finish();
}
