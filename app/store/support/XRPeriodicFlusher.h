#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Hands what a recording's writers hold in their buffers to the kernel at a fixed period, on a thread of its
// own, so that a killed recording keeps all but its last moments and no capture thread waits for it. Handing
// the bytes to the kernel is enough against a killed process (the kernel writes the pages back when the
// process is gone), so nothing is synced here: the writers sync once, when they finish.
//
// The flush runs on the flusher's thread; it must take whatever lock guards the writer's streams. Thread-safe.
class XRPeriodicFlusher
{
public:
    // Twice a second: a kill loses at most this much beyond what was still being written.
    static constexpr std::chrono::milliseconds kInterval{500};

    XRPeriodicFlusher(const char* threadName, std::function<void()> flush,
                      std::chrono::milliseconds interval = kInterval);
    // Stops (see stop()).
    ~XRPeriodicFlusher();
    XRPeriodicFlusher(const XRPeriodicFlusher&) = delete;
    XRPeriodicFlusher& operator=(const XRPeriodicFlusher&) = delete;

    // Ends the thread; a flush under way finishes first, and none starts after this returns. Never call it from
    // the flush itself.
    void stop();

private:
    void run();

    const std::function<void()> m_flush;
    const std::chrono::milliseconds m_interval;
    char m_threadName[16] = {};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;  // guarded by m_mutex
    std::thread m_thread;
};
