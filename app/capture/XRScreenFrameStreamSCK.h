#pragma once

#include "app/capture/XRCaptureSession.h"
#include "app/capture/XRRecordingClock.h"
#include "app/capture/XRScreen.h"
#include "app/capture/XRScreenContentFilterOptions.h"
#include "app/capture/XRScreenFrameStream.h"
#include "platform/DispatchQueue.h"
#include "platform/DispatchSource.h"

#include <QSize>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class XRScreenAreaReader;
namespace platform {
class X11Damage;
}

// Error codes of the asynchronous stream (product error domain).
enum XRScreenFrameStreamSCKErrorCode : qint64 {
    XRScreenFrameStreamErrorDisplayNotFound = -2900,
    XRScreenFrameStreamErrorShareableContentFailed = -3001,
    XRScreenFrameStreamErrorCannotAddStreamOutput = -3002,
    XRScreenFrameStreamErrorStartFailed = -3003,
    XRScreenFrameStreamErrorStoppedBySystem = -3004,
    XRScreenFrameStreamErrorStopFailed = -3005,
    XRScreenFrameStreamErrorScreenGone = -3006,
    XRScreenFrameStreamErrorScreenOff = -3007,
    XRScreenFrameStreamErrorShareableContentTimeout = -3008,
};

// The capture layer's own reasons for ending a stream, the underlying errors of -3004, -3006 and -3007.
inline const QString XRScreenCaptureStreamErrorDomain = QStringLiteral("org.tessaro.ScreenCaptureStreamErrorDomain");
enum XRScreenCaptureStreamErrorCode : qint64 {
    // The captured display is no longer among the monitors.
    XRScreenCaptureStreamErrorNoCaptureSource = -3815,
};

// What the stream may record: the displays there are now.
struct XRShareableContent {
    std::vector<XRScreen> displays;
};

// One delivery of the capture: a frame status, the host time the image was on screen and the image (none for an
// idle tick, which repeats the previous image).
struct XRScreenCaptureSample {
    enum Status : int { Complete = 0, Idle = 1, Blank = 2, Suspended = 3, Started = 4, Stopped = 5 };
    int status = Complete;
    std::uint64_t displayTime = 0;
    platform::PixelBufferRef image;
};

// The asynchronous, filtered screen frame stream: it asks for the displays there are (with a watchdog), then
// reads the crop area of its display on its own work queue at the frame rate, at the final pixel size, and
// turns every read into a screen frame. The DAMAGE extension says when nothing was drawn in the area: the tick
// then repeats the previous image, marked identical to it, instead of reading the screen. A display that goes
// away, or a broken connection to the X server, ends the stream with an error that says whether the screen
// still exists and at what recording time it happened.
//
// Content filter on X11: the root window holds every window, so no application's windows can be kept out or
// singled out. Every mode records the whole crop area; modes 1 and 2 log that their list cannot be applied.
//
// Threads: prepare() on the main queue, whose timer and completion run there too; samples, frame-arrival,
// start, stop and error messages on the work queue "XRScreenFrameStreamSCK._streamWorkQueue".
class XRScreenFrameStreamSCK final : public XRScreenFrameStream
{
public:
    using ContentHandler = std::function<void(std::optional<XRShareableContent>, std::optional<platform::Error>)>;

    // The system services the stream calls, replaceable so tests can drive timing and failures.
    struct Services {
        // Where prepare()'s watchdog and completion run; null: the main queue.
        platform::DispatchQueue mainQueue;
        double shareableContentTimeoutSeconds = 7.0;
        // Answers once, on any thread. Null: the monitors of the X server, read on a global queue.
        std::function<void(ContentHandler)> requestShareableContent;
        // Whether a monitor with the display id exists now. Null: asks the X server.
        std::function<bool(std::uint32_t)> screenExists;
    };

    // Whether this stream can run here: an X server with the DAMAGE extension.
    static bool supported();

    // Null, with *error filled (code 0), for a frame rate below 1. The clock gives the recording time of an
    // unexpected stop; it may be null.
    static std::unique_ptr<XRScreenFrameStreamSCK> create(std::shared_ptr<XRCaptureSession> captureSession,
                                                          std::uint32_t displayID,
                                                          const XRScreenContentFilterOptions& contentFilterOptions,
                                                          double frameRate, std::shared_ptr<XRRecordingClock> clock,
                                                          platform::Error* error, Services services);
    static std::unique_ptr<XRScreenFrameStreamSCK> create(std::shared_ptr<XRCaptureSession> captureSession,
                                                          std::uint32_t displayID,
                                                          const XRScreenContentFilterOptions& contentFilterOptions,
                                                          double frameRate, std::shared_ptr<XRRecordingClock> clock,
                                                          platform::Error* error);
    ~XRScreenFrameStreamSCK() override;

    void setCaptureScaleFactor(double scaleFactor, const QRectF& cropRect) override;
    // Main queue only. The completion runs once on the main queue: with -3008 when no answer came in time,
    // -3001 when the request failed, nothing on success.
    void prepare(std::function<void(std::optional<platform::Error>)> completion) override;
    // After a successful prepare(). A failure (-2900, -3002, -3003) is reported through the delegate.
    void startIfNeeded() override;
    void stop() override;
    void screenDidChange(std::uint32_t displayID) override;
    // The Rec. 709 profile.
    QByteArray colorProfileData() const override;

    QSize expectedDimensions() const;
    platform::DispatchQueue streamWorkQueue() const { return m_streamWorkQueue; }

    // One sample of the capture, on the work queue: the capture's ticks come here. Queues a frame, repeats the
    // previous image, counts a drop or reports a size error, by the sample's status.
    void handleSample(const XRScreenCaptureSample& sample);
    // The capture ended without stop(): reports -3004, or -3006/-3007 for a lost capture source. Any thread.
    void streamDidStopWithError(const platform::Error& systemError);

private:
    struct ShareableContentRequest;

    XRScreenFrameStreamSCK() = default;
    void failStream(const platform::Error& error);
    void cleanupStoppedStream();
    void stopCapture();
    // On the work queue: ends the ticks and lets go of the X11 objects and the previous image.
    void releaseCapture();
    void stopped();
    void captureTick();
    std::optional<platform::Error> startCapture();
    void sendToDelegateOnWorkQueue(std::function<void(XRScreenFrameStreamDelegate*)> message);

    std::shared_ptr<XRCaptureSession> m_captureSession;
    std::shared_ptr<XRRecordingClock> m_clock;
    Services m_services;
    XRScreenContentFilterOptions m_contentFilterOptions;
    double m_frameRate = 0;
    std::atomic<std::uint32_t> m_screenBeingCaptured{0};
    platform::DispatchQueue m_streamWorkQueue;
    platform::DispatchSource m_screenFrameDispatchSource;

    // Written by setCaptureScaleFactor() before prepare(); read on the work queue.
    mutable std::mutex m_geometryMutex;
    double m_scaleFactor = 1.0;
    QRectF m_cropRect;
    QSize m_expectedDimensions;

    // The outcome of the display request, shared with its watchdog and its answer.
    std::shared_ptr<ShareableContentRequest> m_shareableContentRequest;

    std::mutex m_stateMutex;
    // Guarded by m_stateMutex.
    bool m_isStopping = false;
    bool m_hasDoneCleanupStoppedStream = false;
    bool m_streamStarted = false;  // the capture (the system stream of this back end) exists
    bool m_sourceResumed = false;

    // Used on the work queue only.
    std::unique_ptr<XRScreenAreaReader> m_reader;
    std::unique_ptr<platform::X11Damage> m_damage;
    platform::DispatchSource m_captureTimer;
    bool m_captureEnded = false;
    platform::PixelBufferRef m_previousPixelBuffer;
    std::uint64_t m_previousPixelBufferTimestamp = 0;
    std::uint64_t m_hostTimeOfFirstFrameReceived = 0;
    std::uint64_t m_hostTimeOfLastFrameReceived = 0;
    std::int64_t m_lastMonitorReadMs = 0;
    std::int64_t m_lastIdleLogMs = 0;
    std::int64_t m_lastBlankLogMs = 0;
    std::int64_t m_lastSuspendedLogMs = 0;
    std::int64_t m_lastStatusOnlyLogMs = 0;
    // Guards the reference to the frame queue while adding (the queue has its own lock for its contents).
    std::mutex m_screenFrameQueueLock;
};
