#pragma once

#include "foundation/MVDispatchHelpers.h"
#include "app/capture/streams/XRScreenFrame.h"

#include <cstdint>
#include <deque>
#include <mutex>

// The few most recent frames of a stream, oldest first, looked up by host time. Frames arrive with
// non-decreasing host times on the back end's capture thread; the pacer looks them up on its own threads.
// Thread-safe: each operation is atomic under the queue's lock.
class XRScreenFrameQueue
{
public:
    // Both back ends keep 10 frames: at most ten captured images are held at once.
    explicit XRScreenFrameQueue(std::uint64_t capacity);

    // Appends the frame; when the queue is full the oldest frame goes first.
    void addFrame(XRScreenFrameRef frame);
    // The newest frame at or before `hostTimestamp`, once a newer frame after it has arrived (frames older than
    // it are dropped then); nothing while no frame after it exists yet. When every frame lies after
    // `hostTimestamp`, the oldest one (nothing is dropped). Nothing for an empty queue. The frame stays queued.
    // Once the stream has ended (`streamEnded`) no newer frame will come, and the newest frame at or before
    // `hostTimestamp` is the answer without one.
    // Frames stamped before `notBefore` are dropped first and are never the answer: they show the screen of a
    // time the answer must not stand for (while paused, before the resume was asked for).
    XRScreenFrameRef frameForHostTimestamp(std::uint64_t hostTimestamp, bool streamEnded = false,
                                           std::uint64_t notBefore = 0);

    std::uint64_t capacity() const { return m_capacity; }
    std::size_t count() const;

private:
    // Called with m_mutex held.
    void dropAllFramesBefore(std::uint64_t hostTimestamp);

    const std::uint64_t m_capacity;
    mutable std::mutex m_mutex;
    // Guarded by m_mutex.
    std::deque<XRScreenFrameRef> m_frames;
    foundation::OnceEvery m_countLog{2000};
};
