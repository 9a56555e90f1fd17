#pragma once

// What the benchmarks share: a reporter that keeps each benchmark's time for the lines printed beside the public
// tool after the run, and CPU time read the same way for our process, its children and another process.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// Prints the usual table and keeps each benchmark's real time per iteration, in the benchmark's unit: the best of
// its repetitions (--benchmark_repetitions), since a shared machine only ever slows a run down.
class TimeReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                const auto [kept, added] = m_times.emplace(run.benchmark_name(), run.GetAdjustedRealTime());
                if (!added)
                    kept->second = std::min(kept->second, run.GetAdjustedRealTime());
                m_repetitions = std::max(m_repetitions, ++m_runsOf[run.benchmark_name()]);
            }
    }

    // The time of the benchmark named `name` ("Name/arg:1/real_time"); none when it did not run or took no time.
    std::optional<double> time(const std::string& name) const
    {
        const auto found = m_times.find(name);
        if (found == m_times.end() || found->second <= 0)
            return std::nullopt;
        return found->second;
    }
    // The most repetitions any benchmark ran, so the public tool can be given as many tries.
    int repetitions() const { return m_repetitions; }

private:
    std::map<std::string, double> m_times;
    std::map<std::string, int> m_runsOf;
    int m_repetitions = 1;
};

// Runs the benchmarks given on the command line through `reporter`; false on an unknown argument.
inline bool runBenchmarks(int* argc, char** argv, TimeReporter& reporter)
{
    benchmark::Initialize(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(*argc, argv))
        return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

// The shortest of `tries` runs of the public tool through `run`, which answers seconds, or 0 for a run that
// failed (a later run that works takes its place); 0 when no try was made.
template <typename Run>
double bestSeconds(int tries, Run run)
{
    double best = 0;
    for (int i = 0; i < tries; ++i) {
        const double seconds = run();
        best = best == 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

inline double cpuSeconds(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User and system CPU time of this process, every thread.
inline double selfCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpuSeconds(usage);
}

// User and system CPU time of this process's children that ended and were waited for.
inline double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return cpuSeconds(usage);
}

// User and system CPU time of another running process, from /proc (read whole: its size shows as 0); 0 when
// it cannot be read.
inline double processCpuSeconds(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return 0;
    char text[4096];
    const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[n] = 0;
    const char* afterName = std::strrchr(text, ')');
    if (!afterName)
        return 0;
    unsigned long utime = 0, stime = 0;
    // Fields 3 onwards follow the name; utime and stime are fields 14 and 15.
    if (std::sscanf(afterName + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return 0;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The median of `samples` (taken by value: sorted here); 0 for none.
inline double median(std::vector<double> samples)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

}  // namespace bench
