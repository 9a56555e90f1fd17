#pragma once

// Records a camera of this computer into `Camera.mov` in the package folder. The camera is chosen, configured
// and locked when the recorder is prepared; frames flow once the recording's capture session runs. The first
// frame only starts the writer; after that every frame from the start (or a resume) host time up to the next pause
// host time is encoded at its recording time, so pauses are cut out as in the screen recording and time 0 is the
// first frame written.
//
// Main thread for the session's calls; frames arrive on the camera's capture thread, which plays the part of the
// recorder's serial queue: the writer is touched there until the thread has been joined, and on the main thread
// after.

#include "app/capture/core/XRCaptureSession.h"
#include "app/media/camera/XRCameraRecorder.h"
#include "app/media/camera/XRCaptureDeviceFormat.h"
#include "platform/CaptureDevices.h"
#include "platform/FFmpeg.h"

#include <QImage>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class XRCameraEncoder;
class XRCameraFrameConverter;
class XRRecordingClock;
class XRV4L2Camera;
struct XRCameraBuffer;

class XRAVCameraRecorder final : public XRCameraRecorder, private XRCaptureSessionObserver
{
public:
    struct Services
    {
        // The cameras of this computer. Default: the capture-device services' video devices.
        std::function<std::vector<platform::CaptureDevice>()> cameras;
        // Any thread. Default: nothing (the recording still stops; the session hears of it).
        std::function<void(const platform::Error& error)> stopRecordingDueToError;
        // Default: the monotonic clock.
        std::function<std::uint64_t()> currentHostTime;
    };
    static void setServices(Services services);
    static Services services();

    static constexpr std::int32_t kDesiredWidth = 1920;
    static constexpr std::int32_t kDesiredHeight = 1080;
    static constexpr double kDesiredFrameRate = 30.0;
    static constexpr unsigned kFormatOptions = 10;

    XRAVCameraRecorder(QString movieFolderPath, Delegate delegate);
    ~XRAVCameraRecorder() override;

    QString outputFilePath() const;
    void setRecordingClock(std::shared_ptr<XRRecordingClock> clock) override { m_clock = std::move(clock); }
    void prepareToRecordDeviceWithUID(const QString& uid, PrepareCompletion completion) override;
    bool startRecordingAtHostTime(std::uint64_t hostTime, platform::Error* error) override;
    void pauseAtHostTime(std::uint64_t hostTime) override;
    void resumeAtHostTime(std::uint64_t hostTime) override;
    void stopRecording() override;

    // What preparation chose; for logs and tests.
    const XRCaptureDeviceFormat& chosenFormat() const { return m_chosenFormat; }
    double chosenFrameRate() const { return m_chosenFrameRate; }
    platform::MediaTime chosenFrameDuration() const { return m_chosenFrameDuration; }
    bool deviceIsLocked() const { return m_deviceIsLocked.load(); }
    // Pictures handed to the encoder so far (capture thread; stable once stopped).
    std::uint64_t framesWritten() const { return m_framesWritten.load(); }
    // Until the encoder has written every picture handed to it, for a camera that delivers faster than real time
    // (tests); any thread while the capture thread runs.
    bool waitForEncoder(int timeoutMs = 10000);

private:
    bool prepare(const QString& uid, platform::Error* error);
    bool chooseDeviceFormatAndFrameRate(platform::Error* error);
    void setFileOutputSettingsAndFrameRate();
    bool configureDeviceFormatAndFrameRate(platform::Error* error);
    void releaseDevice();
    bool startStreaming(platform::Error* error);

    void captureSessionDidStartRunning() override;
    void captureSessionDidStopRunning() override {}
    void captureSessionRuntimeError(const platform::Error&) override {}

    // Capture thread.
    void captureOutput(const XRCameraBuffer& buffer);
    void cameraFailed(const platform::Error& error);
    void finishSettingUp(std::int32_t width, std::int32_t height);
    void stopWriting();
    void askToStopRecording(const platform::Error& error);
    void didStopRecording();

    const Services m_services;
    std::shared_ptr<XRRecordingClock> m_clock;
    platform::CaptureDevice m_device;
    std::unique_ptr<XRV4L2Camera> m_camera;
    std::atomic<bool> m_deviceIsLocked{false};
    bool m_observingCaptureSession = false;
    XRCaptureDeviceFormat m_chosenFormat;
    double m_chosenFrameRate = 0;
    platform::MediaTime m_chosenFrameDuration;
    std::int64_t m_minFrameDurationNs = 0;  // the output connection's limit; 0: none

    // Capture thread until it is joined.
    std::unique_ptr<XRCameraFrameConverter> m_converter;
    std::unique_ptr<XRCameraEncoder> m_encoder;
    platform::av::FramePtr m_previewFrame; // a picture converted only for the preview
    std::int64_t m_lastPTS = INT64_MIN;  // recording time of the last written frame, in the writer's timescale
    std::int64_t m_lastDeliveredNs = 0;
    bool m_writing = false;
    bool m_finishedSettingUp = false;
    std::atomic<bool> m_deliverFrames{true};
    bool m_didStartRecordingToFile = false;
    std::atomic<bool> m_didEncounterOutputFileError{false};
    std::atomic<std::uint64_t> m_framesWritten{0};

    // Written on the main thread, read on the capture thread; 0 when none is pending.
    std::atomic<std::uint64_t> m_pauseAtHostTime{0};
    std::atomic<std::uint64_t> m_resumeAtHostTime{0};
    std::atomic<bool> m_didReportStop{false};
};
