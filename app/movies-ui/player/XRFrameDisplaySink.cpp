#include "app/movies-ui/player/XRFrameDisplaySink.h"

#include <chrono>

void XRFrameDisplaySink::setControlTimebase(std::shared_ptr<XRHostTimebase> timebase)
{
    std::lock_guard lock(m_mutex);
    m_timebase = std::move(timebase);
}

std::shared_ptr<XRHostTimebase> XRFrameDisplaySink::controlTimebase() const
{
    std::lock_guard lock(m_mutex);
    return m_timebase;
}

bool XRFrameDisplaySink::isReadyForMoreMediaData() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.size() < kMaxQueuedFrames;
}

bool XRFrameDisplaySink::waitUntilReady(int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_ready.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return m_queue.size() < kMaxQueuedFrames; });
}

void XRFrameDisplaySink::enqueue(platform::PixelBufferRef picture, double presentationTime)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({std::move(picture), presentationTime});
    }
    notifyAvailable();
}

void XRFrameDisplaySink::enqueueDisplayImmediately(platform::PixelBufferRef picture)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.clear();
        m_shown = std::move(picture);
    }
    m_ready.notify_all();
    notifyAvailable();
}

void XRFrameDisplaySink::flush()
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.clear();
    }
    m_ready.notify_all();
}

void XRFrameDisplaySink::flushAndRemoveImage()
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.clear();
        m_shown.reset();
    }
    m_ready.notify_all();
    notifyAvailable();
}

platform::PixelBufferRef XRFrameDisplaySink::pictureToShow(bool* changed)
{
    bool popped = false;
    platform::PixelBufferRef shown;
    {
        std::lock_guard lock(m_mutex);
        if (!m_queue.empty() && m_timebase) {
            const double now = m_timebase->time();
            while (!m_queue.empty() && m_queue.front().presentationTime <= now) {
                m_shown = std::move(m_queue.front().picture);
                m_queue.pop_front();
                popped = true;
            }
        }
        if (changed)
            *changed = m_shown != m_lastAnswered;
        m_lastAnswered = m_shown;
        shown = m_shown;
    }
    if (popped)
        m_ready.notify_all();
    return shown;
}

std::size_t XRFrameDisplaySink::queuedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void XRFrameDisplaySink::setPictureAvailableCallback(std::function<void()> callback)
{
    std::lock_guard lock(m_mutex);
    m_available = std::move(callback);
}

void XRFrameDisplaySink::notifyAvailable()
{
    std::function<void()> callback;
    {
        std::lock_guard lock(m_mutex);
        callback = m_available;
    }
    if (callback)
        callback();
}
