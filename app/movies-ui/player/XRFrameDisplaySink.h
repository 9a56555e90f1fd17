#pragma once

#include "app/movies-ui/player/XRHostTimebase.h"
#include "platform/PixelBuffer.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Where the player's frames go: a bounded queue of pictures with presentation times, shown by the GUI when the
// control timebase reaches them, and one picture shown at once for a still. The consumer loop enqueues while
// the sink is ready for more; the GUI's tick takes the newest picture that is due.
//
// Thread-safe. The frame-available callback runs on the thread that enqueued, without the sink's lock.
class XRFrameDisplaySink
{
public:
    // ~130 ms at 60 fps ahead of the clock; past that the sink is not ready and the loop waits.
    static constexpr std::size_t kMaxQueuedFrames = 8;

    void setControlTimebase(std::shared_ptr<XRHostTimebase> timebase);
    std::shared_ptr<XRHostTimebase> controlTimebase() const;

    bool isReadyForMoreMediaData() const;
    // Waits until the sink is ready or `timeoutMs` passed; true when ready.
    bool waitUntilReady(int timeoutMs) const;
    void enqueue(platform::PixelBufferRef picture, double presentationTime);
    // A still: replaces what is shown and drops the queue.
    void enqueueDisplayImmediately(platform::PixelBufferRef picture);
    // Drops the queued pictures; the shown one stays until another replaces it.
    void flush();
    void flushAndRemoveImage();

    // For the GUI's tick: moves the newest queued picture whose time the timebase has reached to the screen and
    // answers the shown picture; *changed tells whether it differs from the one the last call answered.
    platform::PixelBufferRef pictureToShow(bool* changed = nullptr);
    std::size_t queuedCount() const;

    void setPictureAvailableCallback(std::function<void()> callback);

private:
    void notifyAvailable();

    mutable std::mutex m_mutex;  // guards everything below but the callback's use
    mutable std::condition_variable m_ready;
    std::shared_ptr<XRHostTimebase> m_timebase;
    struct Queued {
        platform::PixelBufferRef picture;
        double presentationTime = 0.0;
    };
    std::deque<Queued> m_queue;
    platform::PixelBufferRef m_shown;
    platform::PixelBufferRef m_lastAnswered;
    std::function<void()> m_available;
};
