#include "app/store/support/XRPeriodicFlusher.h"

#include <cstring>
#include <pthread.h>

XRPeriodicFlusher::XRPeriodicFlusher(const char* threadName, std::function<void()> flush,
                                     std::chrono::milliseconds interval)
    : m_flush(std::move(flush)), m_interval(interval)
{
    // Thread names hold 15 characters.
    std::strncpy(m_threadName, threadName, sizeof m_threadName - 1);
    m_thread = std::thread([this] { run(); });
}

XRPeriodicFlusher::~XRPeriodicFlusher()
{
    stop();
}

void XRPeriodicFlusher::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void XRPeriodicFlusher::run()
{
    pthread_setname_np(pthread_self(), m_threadName);
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_wake.wait_for(lock, m_interval, [this] { return m_stopping; }))
            return;
        lock.unlock();
        m_flush();
        lock.lock();
    }
}
