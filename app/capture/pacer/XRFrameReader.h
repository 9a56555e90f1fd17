#pragma once

#include "foundation/MVDispatchHelpers.h"
#include "app/capture/core/XRCaptureSession.h"
#include "app/capture/input/XRCursorSource.h"
#include "app/capture/pacer/XRGrabRequest.h"
#include "app/capture/pacer/XRGridTimer.h"
#include "app/capture/streams/XRScreenFrameStream.h"
#include "app/capture/core/XRScreenRecordingContext.h"
#include "app/store/model/XRRawVideoFrame.h"
#include "platform/DispatchQueue.h"
#include "platform/DispatchSource.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class XRFrameReader;

// What the frame pacer tells the screen recorder. Frame messages come from the frame-sending thread (the
// stream's work queue, or the pacer's request queue at a pause or the stop), one frame at a time and in grid
// order, with none of the pacer's request state locked (the delegate may ask the pacer for its pending requests);
// the pause and the stop from the request queue; an error from whichever thread found it.
class XRFrameReaderDelegate
{
public:
    // Answers of frameReaderShouldStall.
    enum StallReason : std::uint64_t { Grab = 0, StallMemory = 1, StallCompression = 2, StallWriting = 3 };

    virtual ~XRFrameReaderDelegate() = default;
    // 0 grabs the frame; 1, 2 and 3 skip it for memory, compression or writing; anything else skips it too.
    virtual std::uint64_t frameReaderShouldStall(XRFrameReader* reader) = 0;
    virtual void frameReaderWillGrabFrameForTime(XRFrameReader* reader, std::uint64_t hostTime) = 0;
    virtual void frameReaderDidGrabFrame(XRFrameReader* reader, const std::shared_ptr<XRRawVideoFrame>& frame) = 0;
    // The pause has taken effect and the requests pending at it are done.
    virtual void frameReaderDidPause(XRFrameReader* reader) = 0;
    // The stream stopped; the statistics are ready.
    virtual void frameReaderDidStop(XRFrameReader* reader) = 0;
    // A fatal error, at most once.
    virtual void frameReaderEncounteredError(XRFrameReader* reader, const platform::Error& error) = 0;
    // True when the next frame must be whole: the compressor could not code part of an earlier one, so later
    // frames built on it would be wrong. Asked once per frame with dirty rectangles.
    virtual bool frameReaderShouldForceKeyFrame(XRFrameReader*) { return false; }
};

// The capture-side frame pacer. Whatever rate the screen delivers images at, it keeps the recording on a fixed
// grid of frame times: a timer ticking on the grid itself requests a frame for each grid point when its moment
// has come (a point whose tick came too late is asked for at the next tick), and each request is answered with
// the screen frame that was on screen then. The windows around a grid point in which a tick may request it are
// those of a timer at twice the frame rate, 120 ticks a second at least. For each answered request it decides whether the frame is a key frame, an unchanged
// repeat or a set of changed rectangles, attaches the cursor and hands the raw video frame to its delegate, which
// may ask it to skip frames while the writing pipeline is overloaded. It creates and drives the screen frame
// stream and follows the pauses and resumes of the recording clock.
//
// Threads: creation, prepare, start, pause, resume and stop on the main thread; ticks, requests, the pause and
// the stop on the request queue "XRFrameReader._requestingQueue"; fulfilment and frame sending on the stream's
// work queue. Lock order: the sending lock, then the request lock or the previous-frame lock (never both). The
// request lock guards only the list of requests: answered requests are taken out under it and sent after.
class XRFrameReader final : public XRScreenFrameStreamDelegate
{
public:
    static constexpr std::uint64_t kMaxDifferentFramesBetweenKeyFrames = 90;
    static constexpr std::uint64_t kMaxPixelsBetweenKeyFrames = 884'736'000;
    static constexpr double kMaxSecondsBetweenKeyFrames = 10.0;
    static constexpr double kMaxFrameIntervalsBetweenKeyFrames = 120.0;
    // Error codes of the comparison of two frames (application domain).
    static constexpr qint64 kErrorNoCurrentFrame = 0;
    static constexpr qint64 kErrorFramesOfUnequalSize = -304;

    using StreamFactory = std::function<std::unique_ptr<XRScreenFrameStream>(
        const std::shared_ptr<XRCaptureSession>& session, const XRScreen& screen, double frameRate,
        platform::Error* error)>;

    struct Setup {
        // Required unless a stream factory makes a stream that needs no session; capture then counts as running.
        std::shared_ptr<XRCaptureSession> captureSession;
        XRScreen screen;
        double frameRate = 0.0;
        bool findDirtyRects = true;
        // Empty: the stream XRScreenFrameStreamFactory chooses for the content filter below.
        StreamFactory streamFactory;
        XRScreenContentFilterOptions contentFilterOptions;
        // Given to the chosen stream, which times an unexpected stop with it; may be null.
        std::shared_ptr<XRRecordingClock> clock;
        // Empty: the system cursor.
        XRCursorSource::SamplerFactory cursorSampler;
        // Without the timer: ticks come only from requestTimerTick() (tests drive the pacer with a virtual clock).
        bool manualTicks = false;
    };

    // Null with the error when the frame rate is below 1 or the stream cannot be created. A rate with a
    // fraction is recorded at its whole part: the grid and the spacing rules must agree on one interval.
    static std::unique_ptr<XRFrameReader> create(Setup setup, platform::Error* error);
    ~XRFrameReader() override;
    XRFrameReader(const XRFrameReader&) = delete;
    XRFrameReader& operator=(const XRFrameReader&) = delete;

    XRFrameReaderDelegate* delegate() const { return m_delegate.load(std::memory_order_acquire); }
    void setDelegate(XRFrameReaderDelegate* delegate) { m_delegate.store(delegate, std::memory_order_release); }

    // Fixes the geometry from the recording's options and keeps its clock, then prepares the stream.
    void prepare(std::shared_ptr<XRScreenRecordingContext> context,
                 std::function<void(std::optional<platform::Error>)> completion);
    void startAtHostTime(std::uint64_t hostTime);
    void pauseAtHostTime(std::uint64_t hostTime);
    void resumeAtHostTime(std::uint64_t hostTime);
    // Ends through the stream's stop report: frameReaderDidStop follows. Every grid point up to now that is
    // still waiting for a frame is answered before that, with the newest frame the stream delivered.
    void stop();
    void screenDidChange(const XRScreen& screen);

    // Frames never contain the cursor: it is recorded beside them.
    bool cursorIsInFrames() const { return false; }
    QByteArray colorProfileData() const;
    double displayAverageFPS() const;
    QVariantMap debugPerformanceStats() const;
    double targetFrameRate() const { return m_targetFrameRate; }
    std::uint32_t displayID() const { return m_displayID; }
    XRScreenFrameStream* screenFrameStream() const { return m_screenFrameStream.get(); }
    QSizeF pixelSizeOfFrameWithinBuffer() const { return m_pixelSizeOfFrameWithinBuffer; }
    bool frameIsInSubrectOfBacking() const { return m_frameIsInSubrectOfBacking; }

    // Requests per second, and the windows around a grid point in which it is requested.
    double requestsPerSecond() const { return m_requestsPerSecond; }
    double tooEarlyDuration() const { return m_tooEarlyDuration; }
    double tooLateDuration() const { return m_tooLateDuration; }
    double minDistanceLeeway() const { return m_minDistanceLeeway; }

    // One timer tick at the current host time, run on the request queue; returns when it has run.
    void requestTimerTick();

    std::uint64_t numberOfFramesRequested() const { return m_numberOfFramesRequested.load(); }
    std::uint64_t numberOfFramesGrabbed() const { return m_numberOfFramesGrabbed.load(); }
    std::uint64_t numberOfFramesStalled() const { return m_numberOfFramesStalled.load(); }
    std::uint64_t numberOfFramesStalledForMemory() const { return m_numberOfFramesStalledForMemory.load(); }
    std::uint64_t numberOfFramesStalledForCompression() const { return m_numberOfFramesStalledForCompression.load(); }
    std::uint64_t numberOfFramesStalledForWriting() const { return m_numberOfFramesStalledForWriting.load(); }
    // The grid times of the requests waiting for a frame, oldest first.
    std::vector<std::uint64_t> pendingRequestTimes() const;

    // The changed rectangles between the area `currentRect` of `current` and `previousRect` of `previous`
    // (top-left rectangles within their buffers). Outcome Compared fills `rects` (empty: unchanged);
    // FinderFailed means the rectangle finder could not compare the areas; Failed fills *error (code 0 without a
    // current buffer, -304 for buffers of different sizes).
    enum class Comparison { Compared, FinderFailed, Failed };
    static Comparison dirtyRectsWithinPixelBuffer(const platform::PixelBufferRef& current, const QRectF& currentRect,
                                                  const platform::PixelBufferRef& previous,
                                                  const QRectF& previousRect, std::vector<QRectF>& rects,
                                                  platform::Error* error,
                                                  const std::vector<QRect>* changedInBuffer = nullptr);

    // XRScreenFrameStreamDelegate
    void screenFrameStreamDidStart(XRScreenFrameStream* stream) override;
    void screenFrameStreamDidAddFrame(XRScreenFrameStream* stream) override;
    void screenFrameStreamDidEncounterError(XRScreenFrameStream* stream, const platform::Error& error) override;
    void screenFrameStreamDidStop(XRScreenFrameStream* stream) override;
    void screenFrameStreamFrameDimensionsDidChange(XRScreenFrameStream* stream, std::int32_t width,
                                                   std::int32_t height) override;

private:
    explicit XRFrameReader(Setup&& setup);
    bool createScreenFrameStream(platform::Error* error);
    void createRequestTimer();
    // On the request queue (or before the timer runs): no tick runs after it returns.
    void cancelRequestTimer();
    std::int64_t gridIntervalNs() const;
    // Moves the request timer's ticks onto the grid that starts at `anchorHostTime`: one wake-up a frame, just as
    // its grid point comes, instead of polling for it. The windows below still decide what a tick requests.
    void tickOnGridFrom(std::uint64_t anchorHostTime);

    // On the request queue.
    void requestTimerTickOnQueue();
    void requestFrameIfTimingIsRight(std::uint64_t now);
    void requestFrameForTimeIfValid(std::uint64_t hostTime);
    void sessionIsResuming();
    void sessionDidStop();
    void requestGridPointsUpTo(std::uint64_t endHostTime);

    void requestFrameForTime(std::uint64_t hostTime, bool required, std::uint64_t notBeforeHostTime = 0);
    void appendRequest(XRGrabRequest request);
    void clearRequests();
    // Answers the waiting requests that the stream's frames can answer. With `endedAtHostTime` the stream has
    // ended: no newer frame will come, so each request up to that time takes the newest frame at or before it,
    // and later ones are dropped.
    void fullfillRequests(std::uint64_t endedAtHostTime = 0);
    // Called with m_sendingLock held.
    void sendFrameForTime(const XRGrabRequest& request, const XRScreenFrame& screenFrame);
    std::shared_ptr<XRRawVideoFrame> videoFrameForTime(std::uint64_t hostTime, double recordingTime,
                                                       const XRScreenFrame& screenFrame, const QRectF& frameRectInBuffer,
                                                       const std::vector<QRectF>* dirtyRects, std::uint32_t flags,
                                                       const QRectF& globalCaptureRect);
    void stopDueToError(const platform::Error& error);
    double averageFPS() const;
    void logStatistics() const;

    std::atomic<XRFrameReaderDelegate*> m_delegate{nullptr};
    double m_targetFrameRate = 0.0;
    std::uint32_t m_displayID = 0;
    XRScreen m_screenBeingCaptured;  // main thread
    std::shared_ptr<XRCaptureSession> m_captureSession;
    StreamFactory m_streamFactory;
    XRScreenContentFilterOptions m_contentFilterOptions;
    std::shared_ptr<XRRecordingClock> m_streamClock;
    std::unique_ptr<XRScreenFrameStream> m_screenFrameStream;
    std::unique_ptr<XRCursorSource> m_cursorSource;
    const bool m_findDirtyRects;
    const bool m_samplesSystemCursor;  // no sampler given: the cursor source reads the system cursor
    const bool m_manualTicks;
    // Fixed by prepare(), before the first tick.
    std::shared_ptr<XRScreenRecordingContext> m_context;
    std::shared_ptr<XRRecordingClock> m_recordingClock;
    bool m_frameIsInSubrectOfBacking = false;
    QSizeF m_pixelSizeOfFrameWithinBuffer;

    platform::DispatchQueue m_requestingQueue;
    // Set on the request queue when destruction begins; read there only.
    bool m_destroying = false;
    std::unique_ptr<XRGridTimer> m_requestingTimer;  // null with manual ticks
    // Whether the request timer's ticks also make the stream read, one read a grid point (set at the start,
    // cleared before the stream goes). The ticks hold the lock while the stream reads.
    std::mutex m_streamReadLock;
    bool m_ticksReadStream = false;  // guarded by m_streamReadLock
    double m_requestsPerSecond = 0.0;
    double m_tooEarlyDuration = 0.0;
    double m_tooLateDuration = 0.0;
    double m_minDistanceLeeway = 0.0;

    // Key-frame rule and previous frame: changed only while sending a frame (under m_sendingLock) and by the
    // resume step (under m_previousFrameLock).
    std::uint64_t m_numberOfDifferentFramesSinceLastKeyframe = 0;
    std::uint64_t m_numberOfPixelsGrabbedSinceLastKeyframe = 0;
    double m_recordingTimeOfLastKeyFrame = 0.0;
    std::mutex m_previousFrameLock;
    platform::PixelBufferRef m_pixelBufferOfPreviousFrameForDirtyRects;  // guarded by m_previousFrameLock
    std::uint64_t m_hostTimestampOfPreviousFrameForDirtyRects = 0;     // guarded by m_previousFrameLock
    QRectF m_frameRectInBufferOfPreviousFrame;                          // guarded by m_previousFrameLock
    std::uint64_t m_imageTimestampOfPreviousFrameForDirtyRects = 0;    // guarded by m_previousFrameLock
    std::vector<QRectF> m_dirtyRectsScratch;                            // guarded by m_previousFrameLock

    std::atomic<bool> m_fatalErrorOccurred{false};
    // When stop() was called; 0 until then.
    std::atomic<std::uint64_t> m_stopRequestedAtHostTime{0};
    // Written on the main thread, read on the request queue.
    std::atomic<std::uint64_t> m_pausedAtHostTime{0};
    std::atomic<std::uint64_t> m_resumedAtHostTime{0};
    bool m_isPaused = false;  // request queue only

    // Serializes the senders: the stream's work queue, and the request queue at a pause and at the stop.
    std::mutex m_sendingLock;
    struct AnsweredRequest {
        XRGrabRequest request;
        XRScreenFrameRef frame;
    };
    // Guarded by m_sendingLock: the requests one fulfilment answers, kept between calls so that its room is reused.
    std::vector<AnsweredRequest> m_answeredRequests;
    mutable std::mutex m_grabRequestsLock;
    std::vector<XRGrabRequest> m_grabRequests;  // guarded by m_grabRequestsLock, oldest first
    // Written under m_grabRequestsLock; the timing rule reads it without.
    std::atomic<std::uint64_t> m_hostTimeOfMostRecentlyAddedRequest{0};
    std::atomic<std::uint64_t> m_hostTimeOfFirstRequest{0};

    // Statistics: written by whichever thread does the work, read at the stop and for status.
    std::uint64_t m_hostTimeOfFirstRequestingTimerTick = 0;  // request queue
    std::uint64_t m_hostTimeOfLastRequestingTimerTick = 0;   // request queue
    std::uint64_t m_numberOfRequestingTimerTicks = 0;        // request queue
    std::uint64_t m_numberOfRequestAttempts = 0;             // request queue
    std::atomic<std::uint64_t> m_numberOfFramesRequested{0};
    std::atomic<std::uint64_t> m_numberOfFramesGrabbed{0};
    std::uint64_t m_numberOfStubsGrabbed = 0;
    std::atomic<std::uint64_t> m_numberOfFramesStalled{0};
    std::atomic<std::uint64_t> m_numberOfFramesStalledForCompression{0};
    std::atomic<std::uint64_t> m_numberOfFramesStalledForMemory{0};
    std::atomic<std::uint64_t> m_numberOfFramesStalledForWriting{0};
    std::atomic<double> m_recordingTimeOfLastFrameGrabbed{0.0};
    mutable std::mutex m_statsMutex;
    QVariantMap m_debugPerformanceStats;  // guarded by m_statsMutex

    // Throttles of repeated log lines (wall-clock milliseconds).
    foundation::OnceEvery m_notRunningLog{2000};
    foundation::OnceEvery m_bugLog{2000};
    foundation::OnceEvery m_sendLog{5000};
    foundation::OnceEvery m_addFrameLog{1000};
};
