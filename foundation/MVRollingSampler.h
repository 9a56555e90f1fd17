#pragma once

#include <QtGlobal>

#include <functional>
#include <mutex>
#include <vector>

// The samples of a window that fall inside a query's time span.
struct MVRollingSamplerResult
{
    double total = 0;          // sum of their values
    quint64 sampleCount = 0;   // how many
    double duration = 0;       // seconds from the oldest to the newest of them; 0 without samples
};

// Keeps the last `windowSize` timed samples and sums those of a recent time span (for a playback-performance
// figure, say). Samples are timed with the wall clock, in seconds since 2001-01-01 UTC.
//
// Thread-safe: addSample(), resultForPreviousSeconds() and removeAllSamples() take turns, so producers and
// readers may be on different threads. The storage is one block allocated at creation.
class MVRollingSampler
{
public:
    // Seconds since the reference date; tests pass their own to drive time.
    using Clock = std::function<double()>;

    // `windowSize` must be at least 1 (else NSInvalidArgumentException). Without a clock, the wall clock.
    explicit MVRollingSampler(qsizetype windowSize, Clock clock = {});

    void addSample(double value);
    // Over the stored samples whose time is at or after now minus `seconds`.
    MVRollingSamplerResult resultForPreviousSeconds(double seconds) const;
    // Later samples fill the window from its first slot again.
    void removeAllSamples();

    static double wallClockSecondsSinceReferenceDate();

private:
    struct Sample
    {
        double value = 0;
        double time = 0;
    };

    Clock m_clock;
    mutable std::mutex m_mutex;
    // Guarded by m_mutex. Sample n goes to slot n mod the window size.
    std::vector<Sample> m_samples;
    quint64 m_samplesCount = 0;
};
