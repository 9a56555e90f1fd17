#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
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

    std::uint64_t minDelta() const { return m_deltas.min; }
    std::uint64_t maxDelta() const { return m_deltas.max; }
    std::uint64_t minDeltaTime() const { return m_deltas.minTime; }
    std::uint64_t maxDeltaTime() const { return m_deltas.maxTime; }
    std::uint64_t averageDelta() const { return m_deltas.average; }
    double stdDevDelta() const { return m_deltas.stdDev; }
    std::uint64_t minDuration() const { return m_durations.min; }
    std::uint64_t maxDuration() const { return m_durations.max; }
    std::uint64_t minDurationTime() const { return m_durations.minTime; }
    std::uint64_t maxDurationTime() const { return m_durations.maxTime; }
    std::uint64_t averageDuration() const { return m_durations.average; }
    double stdDevDuration() const { return m_durations.stdDev; }
    std::uint64_t elapsedTime() const { return m_elapsedTime; }

private:
    // One measured quantity: its samples, extremes (with the time each was seen), total and, after done(),
    // average and deviation.
    struct Series {
        std::vector<std::uint64_t> values;
        std::uint64_t min = std::numeric_limits<std::uint64_t>::max();
        std::uint64_t max = 0;
        std::uint64_t minTime = 0;
        std::uint64_t maxTime = 0;
        std::uint64_t total = 0;
        std::uint64_t average = 0;
        double stdDev = 0;

        void add(std::uint64_t value, std::uint64_t time);
        void finish();
    };

    std::size_t m_capacity;
    bool m_haveStart = false;
    std::uint64_t m_referenceStart = 0;
    std::uint64_t m_previousStart = 0;
    Series m_deltas;
    Series m_durations;
    std::uint64_t m_elapsedTime = 0;
};
