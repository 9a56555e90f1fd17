#pragma once

#include "foundation/MVDispatchHelpers.h"
#include "app/capture/core/XRCaptureSession.h"
#include "app/capture/streams/XRScreenFrameStream.h"
#include "platform/DispatchQueue.h"
#include "platform/DispatchSource.h"

#include <atomic>
#include <memory>
#include <mutex>

// The session-driven screen frame stream: it adds a screen input and itself as output to the recording's shared
// capture session and turns every image the session reads into a screen frame, with the cursor of that moment
// as mouse-and-keyboard properties. The session is started and stopped by the recording session; this stream
// only follows its start, stop and error reports.
//
// Threads: images arrive on the session's capture thread; the delegate hears of frames, the start and the stop
// on the stream's work queue "XRScreenFrameStreamAVF._streamWorkQueue".
class XRScreenFrameStreamAVF final : public XRScreenFrameStream,
                                     private XRCaptureSessionOutput,
                                     private XRCaptureSessionObserver
{
public:
    // Null, with *error filled (-302 without an input for the display, -303 when the session refuses the
    // output, code 0 when it refuses the connection or for a frame rate below 1).
    static std::unique_ptr<XRScreenFrameStreamAVF> create(std::shared_ptr<XRCaptureSession> captureSession,
                                                          std::uint32_t displayID, double frameRate,
                                                          platform::Error* error);
    ~XRScreenFrameStreamAVF() override;

    void setCaptureScaleFactor(double scaleFactor, const QRectF& cropRect) override;
    void prepare(std::function<void(std::optional<platform::Error>)> completion) override;
    void startIfNeeded() override {}
    void stop() override;
    void screenDidChange(std::uint32_t displayID) override;
    // The Rec. 709 profile with gamma 1.96.
    QByteArray colorProfileData() const override;

    // Width and height every image must have; 0 × 0 until setCaptureScaleFactor().
    QSize expectedDimensions() const;
    platform::DispatchQueue streamWorkQueue() const { return m_streamWorkQueue; }

private:
    XRScreenFrameStreamAVF() = default;
    bool setupCaptureSession(std::shared_ptr<XRCaptureSession> session, std::uint32_t displayID, double frameRate,
                             platform::Error* error);

    void captureSessionDidOutputFrame(const platform::PixelBufferRef& image, std::uint64_t hostTime,
                                      const QVariantMap& mouseAndKeyboardProperties) override;
    void captureSessionDidDropFrame() override;
    void captureSessionDidStartRunning() override;
    void captureSessionDidStopRunning() override;
    void captureSessionRuntimeError(const platform::Error& error) override;
    void cancelDispatchSourceOnce(const char* logLine);
    // The source's cancel handler, on the work queue.
    void finalStop();

    std::shared_ptr<XRCaptureSession> m_captureSession;
    std::shared_ptr<XRCaptureScreenInput> m_screenInput;
    platform::DispatchQueue m_streamWorkQueue;
    platform::DispatchSource m_screenFrameDispatchSource;
    std::atomic<std::uint32_t> m_screenBeingCaptured{0};

    // Written by setCaptureScaleFactor, read on the capture thread.
    std::atomic<std::uint64_t> m_expectedDimensions{0};  // width << 32 | height
    std::atomic<bool> m_didReceiveCaptureSessionDidStart{false};
    std::atomic<bool> m_needsCancelDispatchSourceOnStop{false};
    std::atomic<bool> m_isStopping{false};
    std::atomic<bool> m_stopped{false};
    // Written on the capture thread only.
    std::uint64_t m_hostTimeOfFirstFrameReceived = 0;
    std::uint64_t m_hostTimeOfLastFrameReceived = 0;
    foundation::OnceEvery m_sampleLog{1000};
    foundation::OnceEvery m_dropLog{1000};
    // Guards the reference to the frame queue while adding (the queue has its own lock for its contents).
    std::mutex m_screenFrameQueueLock;
};
