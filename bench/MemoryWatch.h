#pragma once

// Resident memory of a process over a piece of work, sampled every 50 ms from a thread of its own: this process,
// or a child found by its name once it runs (the export process). The peak, the size the work started from,
// and the size at each tenth of the work, so that memory that keeps growing over a long export shows as a rising
// row rather than hiding in one peak.

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class MemoryWatch
{
public:
    // Watches this process.
    MemoryWatch() : m_pid(::getpid()) { start(); }
    // Watches the first child of this process named `childName` (as /proc/<pid>/comm gives it) once it runs.
    explicit MemoryWatch(std::string childName) : m_childName(std::move(childName)) { start(); }
    ~MemoryWatch() { stop(); }
    MemoryWatch(const MemoryWatch&) = delete;
    MemoryWatch& operator=(const MemoryWatch&) = delete;

    void stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }

    // MiB; 0 when the process was never seen.
    double peakMiB() const
    {
        std::lock_guard lock(m_mutex);
        long peak = m_highWaterKiB;
        for (const long kib : m_samples)
            peak = std::max(peak, kib);
        return double(peak) / 1024.0;
    }
    double startMiB() const
    {
        std::lock_guard lock(m_mutex);
        return m_samples.empty() ? 0.0 : double(m_samples.front()) / 1024.0;
    }
    // Resident size at the end of each tenth of the samples, "a b c ..." in MiB.
    std::string tenths() const
    {
        std::lock_guard lock(m_mutex);
        std::string text;
        if (m_samples.empty())
            return text;
        for (int tenth = 1; tenth <= 10; ++tenth) {
            const std::size_t at = std::min(m_samples.size() - 1, m_samples.size() * std::size_t(tenth) / 10);
            text += std::to_string(m_samples[at] / 1024) + (tenth < 10 ? " " : "");
        }
        return text;
    }

private:
    void start()
    {
        m_thread = std::thread([this] {
            while (m_running) {
                if (m_pid <= 0)
                    m_pid = findChild();
                if (m_pid > 0)
                    sample();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }

    pid_t findChild() const
    {
        const pid_t self = ::getpid();
        pid_t found = -1;
        if (DIR* proc = ::opendir("/proc")) {
            while (const dirent* entry = ::readdir(proc)) {
                const pid_t pid = pid_t(std::atol(entry->d_name));
                if (pid <= 0)
                    continue;
                // /proc/<pid>/stat: "pid (comm) state ppid ..."
                const std::string path = "/proc/" + std::string(entry->d_name) + "/stat";
                FILE* file = std::fopen(path.c_str(), "r");
                if (!file)
                    continue;
                char line[512] = {};
                const bool read = std::fgets(line, sizeof line, file) != nullptr;
                std::fclose(file);
                const char* open = std::strchr(line, '(');
                const char* close = std::strrchr(line, ')');
                if (!read || !open || !close || close < open)
                    continue;
                const std::string comm(open + 1, close);
                int ppid = 0;
                char state = 0;
                if (std::sscanf(close + 1, " %c %d", &state, &ppid) == 2 && ppid == self && comm == m_childName) {
                    found = pid;
                    break;
                }
            }
            ::closedir(proc);
        }
        return found;
    }

    void sample()
    {
        const std::string path = "/proc/" + std::to_string(m_pid) + "/status";
        FILE* file = std::fopen(path.c_str(), "r");
        if (!file)
            return;
        long rss = -1, hwm = -1;
        char line[256];
        while (std::fgets(line, sizeof line, file)) {
            long kib = 0;
            if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
                hwm = kib;
            else if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1)
                rss = kib;
        }
        std::fclose(file);
        std::lock_guard lock(m_mutex);
        if (rss >= 0)
            m_samples.push_back(rss);
        // This process's own high-water mark predates the work; a child's is all its own.
        if (!m_childName.empty() && hwm > m_highWaterKiB)
            m_highWaterKiB = hwm;
    }

    std::string m_childName;
    std::atomic<pid_t> m_pid{-1};
    std::atomic<bool> m_running{true};
    mutable std::mutex m_mutex;
    std::vector<long> m_samples;  // KiB
    long m_highWaterKiB = 0;
    std::thread m_thread;
};

}  // namespace bench
