#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Statistics of repeated work: the intervals from one start to the next ("delta") and the durations from
// start to end, in the caller's time unit. Room for the samples is taken once, at construction; samples
// beyond the capacity count only for the elapsed time. Times of the extremes are measured from the first
// start. Not thread-safe.
class MVDeltaDurationMeasurements
{
public:
    explicit MVDeltaDurationMeasurements(std::size_t capacity);

    void addStartTime(std::uint64_t start, std::uint64_t end);
    // Computes the averages and standard deviations. Needs at least one interval and one duration (two
    // samples): calling it earlier is a broken invariant.
    void done();

    std::uint64_t minDelta() const { return m_minDelta; }
    std::uint64_t maxDelta() const { return m_maxDelta; }
    std::uint64_t minDeltaTime() const { return m_minDeltaTime; }
    std::uint64_t maxDeltaTime() const { return m_maxDeltaTime; }
    std::uint64_t averageDelta() const { return m_averageDelta; }
    double stdDevDelta() const { return m_stdDevDelta; }
    std::uint64_t minDuration() const { return m_minDuration; }
    std::uint64_t maxDuration() const { return m_maxDuration; }
    std::uint64_t minDurationTime() const { return m_minDurationTime; }
    std::uint64_t maxDurationTime() const { return m_maxDurationTime; }
    std::uint64_t averageDuration() const { return m_averageDuration; }
    double stdDevDuration() const { return m_stdDevDuration; }
    std::uint64_t elapsedTime() const { return m_elapsedTime; }

private:
    std::size_t m_capacity;
    std::vector<std::uint64_t> m_deltas;
    std::vector<std::uint64_t> m_durations;
    bool m_haveStart = false;
    std::uint64_t m_referenceStart = 0;
    std::uint64_t m_previousStart = 0;

    std::uint64_t m_minDelta;
    std::uint64_t m_maxDelta = 0;
    std::uint64_t m_minDeltaTime = 0;
    std::uint64_t m_maxDeltaTime = 0;
    std::uint64_t m_totalDelta = 0;
    std::uint64_t m_averageDelta = 0;
    double m_stdDevDelta = 0;

    std::uint64_t m_minDuration;
    std::uint64_t m_maxDuration = 0;
    std::uint64_t m_minDurationTime = 0;
    std::uint64_t m_maxDurationTime = 0;
    std::uint64_t m_totalDuration = 0;
    std::uint64_t m_averageDuration = 0;
    double m_stdDevDuration = 0;

    std::uint64_t m_elapsedTime = 0;
};
