#include "app/media/camera/XRCameraEncoder.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <pthread.h>

#include <chrono>

XRCameraEncoder::XRCameraEncoder(std::unique_ptr<XRCameraMovieWriter> writer,
                                 std::function<void(const platform::Error&)> failed)
    : m_writer(std::move(writer)), m_onFailure(std::move(failed))
{
    for (std::size_t i = 0; i < kPoolSize; ++i) {
        m_frames.emplace_back(av_frame_alloc());
        m_free.push_back(m_frames.back().get());
    }
    m_thread = std::thread([this] { run(); });
}

XRCameraEncoder::~XRCameraEncoder()
{
    finish(nullptr);
}

AVFrame* XRCameraEncoder::takeFrame()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_free.empty() || m_endOfData)
        return nullptr;
    AVFrame* frame = m_free.back();
    m_free.pop_back();
    return frame;
}

void XRCameraEncoder::giveBack(AVFrame* frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_free.push_back(frame);
}

void XRCameraEncoder::submit(AVFrame* frame, platform::MediaTime time)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting.emplace_back(frame, time);
    }
    m_changed.notify_one();
}

void XRCameraEncoder::run()
{
    pthread_setname_np(pthread_self(), "XRCameraEncoder");
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [this] { return !m_waiting.empty() || m_endOfData; });
        if (m_waiting.empty())
            return;
        const auto [frame, time] = m_waiting.front();
        m_waiting.pop_front();
        lock.unlock();
        platform::Error error;
        const bool ok = m_failed.load() || m_writer->append(frame, time, &error);
        if (!ok) {
            m_failed = true;
            if (m_onFailure)
                m_onFailure(error);
        } else if (!m_failed.load()) {
            ++m_framesWritten;
        }
        lock.lock();
        m_free.push_back(frame);
        if (!ok && m_error.isNull())
            m_error = error;
        m_written.notify_all();
    }
}

bool XRCameraEncoder::waitUntilWritten(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_written.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_waiting.empty() && m_free.size() == m_frames.size(); });
}

bool XRCameraEncoder::finish(platform::Error* error)
{
    if (m_finished)
        return m_error.isNull() ? true : platform::fail(error, m_error);
    m_finished = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_endOfData = true;
    }
    m_changed.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    // Without the trailer the last fragment has no index: written even after a failure, so what reached the disk
    // plays.
    platform::Error finishError;
    if (!m_writer->finish(&finishError) && m_error.isNull())
        m_error = finishError;
    return m_error.isNull() ? true : platform::fail(error, m_error);
}
