#pragma once

// Encodes and writes a camera's pictures on a thread of its own, so that the capture thread gives each driver
// buffer back within a frame's time even while x264 works on a harder picture. Pictures travel in a pool of
// frames: the capture thread takes a free one, converts into it and submits it with its time; the encoder thread
// writes it and frees it. With every frame waiting (the encoder about a quarter of a second behind) takeFrame()
// answers null and the picture is dropped, so memory stays flat.
//
// takeFrame/submit/giveBack: the capture thread. finish(): any one thread, once, after the last submit.

#include "app/media/camera/XRCameraMovieWriter.h"
#include "platform/Error.h"
#include "platform/FFmpeg.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>


class XRCameraEncoder
{
public:
    static constexpr std::size_t kPoolSize = 8;

    // `failed` runs on the encoder thread once, at the first failure; later pictures are dropped.
    XRCameraEncoder(std::unique_ptr<XRCameraMovieWriter> writer, std::function<void(const platform::Error&)> failed);
    ~XRCameraEncoder();
    XRCameraEncoder(const XRCameraEncoder&) = delete;
    XRCameraEncoder& operator=(const XRCameraEncoder&) = delete;

    AVFrame* takeFrame();
    void giveBack(AVFrame* frame);
    void submit(AVFrame* frame, platform::MediaTime time);
    // Writes what is waiting, then the trailer; joins the thread. False with the first error of the writing.
    bool finish(platform::Error* error);
    std::uint64_t framesWritten() const { return m_framesWritten.load(); }
    // Until every submitted picture is written, for a feeder faster than real time; false at the time-out.
    bool waitUntilWritten(int timeoutMs);
    bool hasFailed() const { return m_failed.load(); }

private:
    void run();

    std::unique_ptr<XRCameraMovieWriter> m_writer;
    std::function<void(const platform::Error&)> m_onFailure;
    std::vector<platform::av::FramePtr> m_frames;  // all of the pool
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::condition_variable m_written;
    // Guarded by m_mutex.
    std::vector<AVFrame*> m_free;
    std::deque<std::pair<AVFrame*, platform::MediaTime>> m_waiting;
    bool m_endOfData = false;
    platform::Error m_error;
    std::thread m_thread;
    bool m_finished = false;
    std::atomic<bool> m_failed{false};
    std::atomic<std::uint64_t> m_framesWritten{0};
};
