#pragma once

// Records the connected phone's camera into `Camera.mov`: it asks the phone to capture, keeps the samples that
// fall inside the recording and outside its pauses, puts each on the frame grid of the recording's timeline
// (recording time, so pauses are cut out as in the local camera's file) and writes them unchanged. Samples pass
// from the phone's queue to the writer through a bounded sample queue; after any sample is lost, and at the start
// and after a resume, writing waits for a sample that depends on no other, so the file decodes throughout.
//
// Main thread for the session's calls and the phone's state callbacks; samples arrive on the device's queue and
// are written on the sample queue's own.

#include "app/media/camera/XRCameraRecorder.h"
#include "app/media/phone/RemoteCameraDevice.h"
#include "platform/MediaTime.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QTimer;
class RemoteCameraMovieWriter;
class RemoteCameraPictureDecoder;
class SampleBufferQueue;
class XRRecordingClock;

class XRRemoteCameraRecorder final : public XRCameraRecorder, private RemoteCameraDeviceDelegate
{
public:
    struct Services
    {
        // Default: the shared device manager's connected phone.
        std::function<std::shared_ptr<RemoteCameraDevice>()> connectedDevice;
        // Any thread. Default: nothing.
        std::function<void(const platform::Error& error)> stopRecordingDueToError;
        int prepareTimeoutMs = 10000;
        int prepareTickMs = 500;
    };
    static void setServices(Services services);
    static Services services();

    static constexpr qint64 kErrorTimedOut = -2701;
    static constexpr qint64 kErrorCaptureFailed = -2702;
    static constexpr qint64 kErrorNoCamera = -2703;
    static constexpr qint64 kErrorWriter = -2704;
    static constexpr qint64 kErrorBuffer = -2705;

    XRRemoteCameraRecorder(QString movieFolderPath, Delegate delegate);
    ~XRRemoteCameraRecorder() override;

    QString outputFilePath() const;
    void setRecordingClock(std::shared_ptr<XRRecordingClock> clock) override { m_clock = std::move(clock); }
    void prepareToRecordDeviceWithUID(const QString& uid, PrepareCompletion completion) override;
    bool startRecordingAtHostTime(std::uint64_t hostTime, platform::Error* error) override;
    void pauseAtHostTime(std::uint64_t hostTime) override;
    void resumeAtHostTime(std::uint64_t hostTime) override;
    void stopRecording() override;
    std::uint64_t numberOfBytesRecorded() const override { return m_numberOfBytesRecorded.load(); }

    // The output time of a sample at host time `t`, on the frame grid of `frameDuration` from the recording's
    // start; the first call gives 0. Sample queue; public for the tests of the grid.
    platform::MediaTime outputTimeForHostClockTime(std::uint64_t t);

private:
    void stopRecordingWithError(const platform::Error& error);
    // From the phone's or the sample queue's thread: the stop runs on the main thread while this recorder lives.
    void postStop(const platform::Error& error);
    void readinessTick();
    void finishPreparation(bool ok, const platform::Error& error);
    void drain();
    bool startWriting(const std::shared_ptr<RemoteCameraSample>& sample);

    void remoteCameraDidSynchronize(RemoteCameraDevice& device) override;
    void remoteCameraDidChangeProperties(RemoteCameraDevice& device) override;
    void remoteCameraDidStartCapturing(RemoteCameraDevice& device) override;
    void remoteCameraDidDisconnect(RemoteCameraDevice& device) override;
    void remoteCameraCapturingFailed(RemoteCameraDevice& device, const QString& reason) override;
    void remoteCameraDidSendSampleBuffer(RemoteCameraDevice& device, const std::shared_ptr<platform::SampleBuffer>& buffer) override;

    const Services m_services;
    std::shared_ptr<XRRemoteCameraRecorder*> m_self = std::make_shared<XRRemoteCameraRecorder*>(this);
    std::shared_ptr<XRRecordingClock> m_clock;
    std::shared_ptr<RemoteCameraDevice> m_remoteCamera;  // main thread
    PrepareCompletion m_prepareCompletion;                // main thread
    std::unique_ptr<QTimer> m_prepareTimeoutTimer;
    std::int64_t m_timeoutAtMs = 0;

    std::unique_ptr<SampleBufferQueue> m_sampleBufferQueue;
    // The device's queue until the handler is installed, the sample queue's after; the stop after both.
    std::unique_ptr<RemoteCameraMovieWriter> m_writer;
    std::unique_ptr<RemoteCameraPictureDecoder> m_previewDecoder;
    platform::MediaTime m_frameRate;
    bool m_hasOutputTime = false;
    std::int64_t m_syncTimeOfFirstFrame = 0;
    platform::MediaTime m_outputTimeOfPreviousFrame;
    bool m_waitForIndependentSample = true;
    platform::Error m_writerError;  // the first append failure; the sample queue's

    std::atomic<bool> m_stoppingCamera{false};
    std::atomic<bool> m_writerFailed{false};
    std::atomic<std::uint64_t> m_numberOfBytesRecorded{0};
    // Host times in nanoseconds, written on the main thread; 0: not set.
    std::atomic<std::uint64_t> m_recordingStartHostTime{0};
    std::atomic<std::uint64_t> m_pauseHostTime{0};
    std::atomic<std::uint64_t> m_resumeHostTime{0};
};
