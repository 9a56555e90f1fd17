#pragma once

#include "foundation/MVDispatchHelpers.h"
#include "app/capture/core/XRCaptureSession.h"
#include "app/capture/core/XRRecordingClock.h"
#include "app/capture/core/XRScreenContentFilterOptions.h"
#include "app/capture/streams/XRScreenFrameStream.h"
#include "platform/DispatchQueue.h"
#include "platform/DispatchSource.h"
#include "platform/PixelBuffer.h"

#include <QRect>
#include <QRectF>
#include <QSize>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Error codes of the asynchronous streams (product error domain).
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

// One delivery of the capture: a frame status, the host time the image was on screen and the image (none for an
// idle tick, which repeats the previous image).
struct XRScreenCaptureSample {
    enum Status : int { Complete = 0, Idle = 1, Blank = 2, Suspended = 3, Started = 4, Stopped = 5 };
    int status = Complete;
    std::uint64_t displayTime = 0;
    platform::PixelBufferRef image;
    // When set, `image` differs from the previous sample's image only inside these rectangles (image coordinates).
    std::optional<std::vector<QRect>> changedSincePrevious;
};

// What the asynchronous, filtered screen frame streams (X11, and the ScreenCast portal of a Wayland session)
// share whatever gives them their pictures: the work queue and its frame-arrival source, the crop and the size
// every image must have, the samples turned into queued frames (idle ticks repeat the previous image), the
// received-frame figures, the start, stop and clean-up order, and the errors of a stream the system ends.
//
// A back end supplies its capture: startCapture() on the work queue, captureTick() at the frame rate (or once a
// grid point, for a capture that reads the screen itself and a pacer that asks), and the
// release of its objects. Threads: samples, ticks, frame-arrival, start, stop and error messages on the work
// queue "<class name>._streamWorkQueue".
class XRScreenFrameStreamAsync : public XRScreenFrameStream
{
public:
    ~XRScreenFrameStreamAsync() override;

    void setCaptureScaleFactor(double scaleFactor, const QRectF& cropRect) override;
    void stop() override;
    void screenDidChange(std::uint32_t displayID) override;
    // The Rec. 709 profile.
    QByteArray colorProfileData() const override;
    // For back ends whose capture reads on request (readsOnRequest()).
    bool readAtGridPoints() override;
    void readForGridPoint() override;

    QSize expectedDimensions() const;
    platform::DispatchQueue streamWorkQueue() const { return m_streamWorkQueue; }

    // One sample, on the work queue: queues a frame, repeats the previous image, counts a drop or reports a size
    // error, by the sample's status. `mouseAndKeyboardProperties` go with the frame.
    void handleSample(const XRScreenCaptureSample& sample, const QVariantMap& mouseAndKeyboardProperties = {});
    // The capture ended without stop(): reports -3004, or -3006/-3007 for a lost capture source. Any thread.
    void streamDidStopWithError(const platform::Error& systemError);

protected:
    struct CaptureGeometry {
        double scaleFactor = 1.0;
        QRectF cropRect;  // screen-local points, bottom-left origin
        QSize expectedDimensions;
    };

    // `className` (a string literal) names the stream in its log lines and its work queue.
    explicit XRScreenFrameStreamAsync(const char* className);
    // False, with *error filled (code 0), for a frame rate below 1.
    static bool acceptsFrameRate(double frameRate, platform::Error* error);
    // What is recorded, fixed by the back end's create(). The clock gives the recording time of an unexpected
    // stop; it may be null.
    void configure(std::shared_ptr<XRCaptureSession> captureSession, std::uint32_t displayID,
                   const XRScreenContentFilterOptions& contentFilterOptions, double frameRate,
                   std::shared_ptr<XRRecordingClock> clock);

    // The first thing a back end's destructor does: runs the clean-up if nothing did, then lets the blocks queued
    // before (ticks, delegate messages, the release of the capture) run while the back end still exists. A
    // stream let go on its own work queue (by the delegate's stop handler) has nothing queued that it waits for.
    void finishBeforeDestruction();

    // Starts the capture on the work queue unless a stop came first; then the delegate hears of the start and
    // frames flow. A capture that cannot start fails the stream.
    void startOnWorkQueue();
    // Reports a failure to start: the clean-up, then the error to the delegate on the calling thread.
    void failStream(const platform::Error& error);
    // On the work queue: no more ticks, and the back end's capture stops delivering.
    void stopCapture();
    CaptureGeometry captureGeometry() const;
    // Whether captureTick() runs once for each readForGridPoint() rather than on the capture timer.
    bool readsAtGridPoints() const { return m_readsAtGridPoints; }
    // On the work queue: whether an idle tick has an image to repeat.
    bool hasPreviousPixelBuffer() const { return bool(m_previousPixelBuffer); }
    // On the work queue: the last image delivered, null before the first.
    const platform::PixelBufferRef& previousPixelBuffer() const { return m_previousPixelBuffer; }
    QString stackNote() const;
    const char* className() const { return m_className; }

    // On the work queue: opens the capture; the ticks begin when it succeeds.
    virtual std::optional<platform::Error> startCapture() = 0;
    // On the work queue, at the frame rate or once for each grid point.
    virtual void captureTick() = 0;
    // Whether captureTick() reads the screen itself (rather than handing on what the system delivered), so that
    // it can run once a grid point instead of on a timer.
    virtual bool readsOnRequest() const { return false; }
    // On the work queue, after the ticks ended: the capture stops delivering (its objects may stay).
    virtual void captureDidStop() {}
    // On the work queue: lets go of the capture's objects.
    virtual void releaseCapture() = 0;
    // Called once by the clean-up, with m_stateMutex held: the back end takes out what the clean-up ends. What it
    // returns runs on the work queue after releaseCapture().
    virtual std::function<void()> detachForCleanup() { return {}; }
    // stop() before the capture started (the stream may still be preparing), before the stop is reported.
    virtual void stopBeforeStart() {}
    // Whether a screen with the display id exists now.
    virtual bool screenExists(std::uint32_t displayID) const = 0;

    std::shared_ptr<XRCaptureSession> m_captureSession;
    std::shared_ptr<XRRecordingClock> m_clock;
    XRScreenContentFilterOptions m_contentFilterOptions;
    double m_frameRate = 0;
    std::atomic<std::uint32_t> m_screenBeingCaptured{0};
    platform::DispatchQueue m_streamWorkQueue;

    std::mutex m_stateMutex;
    // Guarded by m_stateMutex.
    bool m_isStopping = false;
    bool m_hasDoneCleanupStoppedStream = false;
    bool m_streamStarted = false;  // the capture (the system stream of the back end) exists

    // Used on the work queue only.
    bool m_captureEnded = false;

private:
    void stopped();
    void cleanupStoppedStream();
    void releaseOnWorkQueue();
    void sendToDelegateOnWorkQueue(std::function<void(XRScreenFrameStreamDelegate*)> message);
    // On the work queue: a new image was made from the last one, changed inside `changed` only.
    void keepChanges(const std::vector<QRect>& changed);

    const char* m_className;
    platform::DispatchSource m_screenFrameDispatchSource;

    // Written by setCaptureScaleFactor() before prepare(); read on the work queue and the capture's threads.
    mutable std::mutex m_geometryMutex;
    CaptureGeometry m_geometry;

    // Guarded by m_stateMutex.
    bool m_sourceResumed = false;

    // Set before the start: captureTick() runs for each readForGridPoint() and no capture timer is made.
    std::atomic<bool> m_readsAtGridPoints{false};

    // Used on the work queue only.
    platform::DispatchSource m_captureTimer;
    platform::PixelBufferRef m_previousPixelBuffer;
    std::uint64_t m_previousPixelBufferTimestamp = 0;
    // Where the last image differs from the few before it, newest first; empty when that is not known.
    XRScreenFrame::ChangesList m_changesOfPreviousPixelBuffer;
    static constexpr std::size_t kMaxImagesChangesAreKeptFor = 4;
    static constexpr std::size_t kMaxRectsOfKeptChanges = 16;
    std::uint64_t m_hostTimeOfFirstFrameReceived = 0;
    std::uint64_t m_hostTimeOfLastFrameReceived = 0;
    foundation::OnceEvery m_idleLog{1000};
    foundation::OnceEvery m_blankLog{1000};
    foundation::OnceEvery m_suspendedLog{1000};
    foundation::OnceEvery m_statusOnlyLog{500};
    // Guards the reference to the frame queue while adding (the queue has its own lock for its contents).
    std::mutex m_screenFrameQueueLock;
};
