#pragma once

#include "app/compositing/reader/PLBufferedFrameReader.h"
#include "app/compositing/producer/PLCFPCompositedFrameListNew.h"
#include "app/compositing/producer/PLCFPOperations.h"
#include "app/compositing/producer/XRCompositedMovie.h"
#include "app/compositing/reader/XRFrameFlattener.h"
#include "platform/Error.h"
#include "platform/MediaTime.h"
#include "platform/OperationQueue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// Turns a composited movie into the stream of finished frames that the exporters encode and the preview plays.
// A production loop on the global queue walks the output frame grid from a starting movie time to the end of the
// movie; for each frame it reads what the frame needs and schedules flatten (or wait for decoding), composite
// (four at a time when the compositor is thread-safe) and output, which hands frames in order to a list of at
// most 8. One consumer takes them with consume(); the end of the movie, a cancellation or an error end the
// stream with null, and error() then tells a failure from the end.
//
// A real-time production (the preview) follows a clock anchored at the starting movie time when the first frame
// is consumed, and skips grid times it has fallen behind.
class PLCompositedFrameProducer : public std::enable_shared_from_this<PLCompositedFrameProducer>
{
public:
    static constexpr std::uint64_t kListCapacity = 8;

    // The host clock in seconds; tests drive time with their own.
    using Clock = std::function<double()>;

    // Null with the reader's (-204, -2401, ...) or the flattener's error. `compositor`, when given, composites
    // instead of the movie's own (tests use a fake one).
    static std::shared_ptr<PLCompositedFrameProducer> create(const std::shared_ptr<XRCompositedMovie>& movie,
                                                             platform::Error* error,
                                                             std::shared_ptr<XRFrameCompositor> compositor = nullptr,
                                                             Clock clock = nullptr);
    ~PLCompositedFrameProducer();

    void setFrameDuration(platform::MediaTime duration);
    platform::MediaTime frameDuration() const;
    // Starts the production loop; once.
    void startRunningAtMovieTime(platform::MediaTime start, bool realTime);

    // The next frame, waiting as long as it takes; null at the end of the stream. One consumer thread.
    std::shared_ptr<XRCompositedFrame> consume();
    // One wait of up to a second: false when nothing came, else true with the frame or null.
    bool consume(std::shared_ptr<XRCompositedFrame>* frame);

    void setCancelled(bool cancelled);
    bool isCancelled() const;
    platform::Error error() const;
    // Records the first error (with the queues' counts) and cancels; false when one was recorded already.
    bool cancelAndSetError(const platform::Error& error);
    // Waits until production and every operation have ended, and empties the list. Call when the consumer
    // stops, before releasing the producer.
    void drain();
    void tickleTheOperations();
    void detailedDebug() const;

    // The frames of a movie of `movieDuration` seconds on a grid of `frameSeconds`, at least one. A recording's
    // duration is the time of its last frame: running through it, one frame for each grid time up to and with the
    // duration, so that last frame is shown. A trim ends where its sound ends: one frame per whole interval and
    // one for a last part interval, never a frame past the end.
    static std::int64_t frameCount(double movieDuration, double frameSeconds, bool throughLastFrame);

    bool reachedEndOfMovie() const { return m_reachedEndOfMovie.load(); }
    bool productionLoopHasStarted() const { return m_productionLoopHasStarted.load(); }
    bool productionLoopHasStopped() const { return m_productionLoopHasStopped.load(); }
    const std::shared_ptr<XRCompositedMovie>& compositedMovie() const { return m_movie; }
    // The real-time timebase's time in movie seconds, and its rate (0 until the first frame is consumed).
    double realTimebaseSeconds() const;
    double realTimebaseRate() const;

private:
    PLCompositedFrameProducer() = default;
    void productionLoop();
    void produce();
    void scheduleWithFlattening(std::uint64_t frameIndex, std::uint64_t tracking, double exportTime,
                                const std::shared_ptr<PLRawPartialFrame>& frame);
    void scheduleWithoutFlattening(std::uint64_t tracking, double exportTime, const std::shared_ptr<PLRawPartialFrame>& frame);
    std::shared_ptr<XRUncompositedFrame> uncompositedFrame(const PLRawPartialFrame& frame,
                                                           platform::PixelBufferRef picture, double exportTime,
                                                           std::uint64_t tracking) const;
    void addOutput(const std::shared_ptr<platform::Operation>& operation);
    std::shared_ptr<PLCFPProducingOperation> producingOperation(const std::shared_ptr<PLCFPCompositingOperation>& compositing);

    std::shared_ptr<XRCompositedMovie> m_movie;
    std::unique_ptr<PLBufferedFrameReader> m_reader;
    std::unique_ptr<XRFrameFlattener> m_flattener;
    std::shared_ptr<XRFrameCompositor> m_compositor;
    Clock m_clock;

    mutable std::mutex m_mutex;  // guards m_error, the frame duration, the timebase and the last output operation
    platform::Error m_error;
    platform::MediaTime m_frameDuration;
    double m_timebaseAnchorMovieSeconds = 0.0;
    double m_timebaseAnchorHostSeconds = 0.0;
    double m_timebaseRate = 0.0;
    std::shared_ptr<platform::Operation> m_lastOutputOperation;

    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_reachedEndOfMovie{false};
    std::atomic<bool> m_productionLoopHasStarted{false};
    std::atomic<bool> m_productionLoopHasStopped{false};
    bool m_realTime = false;
    double m_movieDuration = 0.0;
    bool m_endsWithTheRecording = true;  // runs through the recording's last frame: not trimmed before it
    platform::MediaTime m_currentTime;  // production thread only
    std::uint64_t m_currentTrackingFrameNumber = 0;

    std::unique_ptr<platform::OperationQueue> m_flatteningQueue;
    std::unique_ptr<platform::OperationQueue> m_decompressionQueue;
    std::unique_ptr<platform::OperationQueue> m_compositingQueue;
    std::unique_ptr<platform::OperationQueue> m_outputQueue;
    std::unique_ptr<PLCFPCompositedFrameListNew> m_list;
};
