#pragma once

#include "app/capture/session/XRCaptureErrors.h"
#include "app/capture/core/XRRecordingClock.h"
#include "app/capture/core/XRSessionOptions.h"
#include "app/capture/core/XRSessionRecorders.h"
#include "platform/Error.h"

#include <QPointF>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;
class XRCaptureSession;
class XREventRecorder;
class XRScreenCamera;
class XRRecordingSession;

// The recording controller's side of a session. Main thread.
class XRRecordingSessionDelegate
{
public:
    virtual ~XRRecordingSessionDelegate() = default;
    // Every recorder that started has stopped (or none started). Called once per session; the delegate may
    // release the session from inside the call.
    virtual void recordingSessionDidStopRecording(XRRecordingSession& session, bool didRecordVideo) = 0;
    // Something outside the recorders ends the recording: the package folder vanished, the disk is nearly full,
    // the capture session failed, the system is going to sleep.
    virtual void recordingSessionStopDueToError(XRRecordingSession& session, const platform::Error& error) = 0;
};

// One recording's package folder and the recorders that write into it (screen, audio, camera, input events),
// the recording clock they share, the capture session, the disk-space checker and the follow-the-mouse camera.
// It prepares the recorders in a fixed order, starts them at one host time, pauses, resumes and stops them, and
// tells its delegate when every recorder that started has stopped and whether any video frame was recorded.
//
// Main thread only. Recorders report from any thread through XRSessionRecorderDelegate; those reports are moved
// to the main queue. Owned through shared_ptr so that late reports find out the session is gone.
class XRRecordingSession : public std::enable_shared_from_this<XRRecordingSession>
{
public:
    using RecorderDelegate = std::shared_ptr<XRSessionRecorderDelegate>;

    // What the session needs from the rest of the application. Missing audio or camera factories mean the
    // session has no such recorder; the screen recorder is required.
    struct Services {
        std::function<std::unique_ptr<XRSessionScreenRecorder>(const QString& folder, RecorderDelegate)>
            makeScreenRecorder;
        std::function<std::unique_ptr<XRSessionAudioRecorder>(const QString& folder, RecorderDelegate)>
            makeAudioRecorder;
        // The phone's camera when `cameraUID` names it, else a camera of this computer.
        std::function<std::unique_ptr<XRSessionCameraRecorder>(const QString& folder, const QString& cameraUID,
                                                               RecorderDelegate)>
            makeCameraRecorder;
        // Defaults to a new XRCaptureSession.
        std::function<std::shared_ptr<XRCaptureSession>()> makeCaptureSession;
        // Absent: no disk-space check. By default a PLDiskSpaceChecker of the movies folder's volume.
        std::function<std::unique_ptr<XRSessionDiskSpaceChecker>(const QString& volumePath,
                                                                 std::uint64_t minimumBytes)>
            makeDiskSpaceChecker;
        // The platform's capture errors with the application's texts; absent: massagedError() with this
        // session's capture session and package folder.
        std::function<platform::Error(const platform::Error&)> massageCaptureSessionError;
        // The pointer in global screen coordinates, and moving it there.
        std::function<QPointF()> mouseLocation;
        std::function<void(QPointF)> warpPointer;
        // Calls `willSleep` on the main thread when the system is about to sleep; returns what ends the watch.
        std::function<std::function<void()>(std::function<void()> willSleep)> observeWillSleep;
        int folderCheckIntervalMs = 5000;
    };
    static void setServices(Services services);
    static Services services();

    // Error codes of the application's domain made here.
    static constexpr qint64 kErrorMovieFolder = -1301;
    static constexpr qint64 kErrorLowDiskSpace = -1302;
    static constexpr qint64 kErrorSystemSleep = -2601;

    // An error of the capture layer as the user sees it when a recording stops: the same domain and code, the
    // application's description and recovery suggestion for the known cases, the incoming error nested, the
    // devices involved for error reports and PLErrorSkipReporting for what is the user's doing. `session` and
    // `relatedDevice` may be null. Pure; any thread.
    static platform::Error massagedError(const platform::Error& error,
                                         const capture::XRCaptureSessionErrorContext* session,
                                         const platform::CaptureDevice* relatedDevice);

    // Creates the package folder and the recorders. Null with *error when the folder cannot be made.
    static std::shared_ptr<XRRecordingSession> create(const QString& movieFolderPath,
                                                      std::shared_ptr<XRSessionOptions> options,
                                                      const QString& videoCameraDeviceUID,
                                                      const QString& microphoneDeviceUID,
                                                      const QVariantList& microphoneChannelMap,
                                                      bool shouldRecordSystemAudio, platform::Error* error);
    ~XRRecordingSession();
    XRRecordingSession(const XRRecordingSession&) = delete;
    XRRecordingSession& operator=(const XRRecordingSession&) = delete;

    XRRecordingSessionDelegate* delegate() const { return m_delegate; }
    void setDelegate(XRRecordingSessionDelegate* delegate) { m_delegate = delegate; }

    // Screen, system audio, microphone, camera, in that order; the first failure ends the chain. The completion
    // runs on the main thread with a null error on success.
    void prepareForRecording(std::function<void(const platform::Error&)> completion);
    bool startRecordingAtHostTime(std::uint64_t hostTime, platform::Error* error);
    void pauseAtHostTime(std::uint64_t hostTime);
    void resumeAtHostTime(std::uint64_t hostTime);
    // When no recorder started, the end is reported before this returns.
    void stopRecording();

    bool isRecording() const;
    std::uint64_t numberOfBytesRecorded() const;
    bool cameraRecorderIsPrepared() const;

    // The follow-the-mouse camera: called by the controller's status timer while recording.
    void updateMovieBounds();
    void changeCameraMode(std::int32_t mode);
    void moveCursorToSuitCamera();

    // Removes the package folder (errors ignored) and stops the folder check.
    void deleteMovieFolder();

    const std::shared_ptr<XRRecordingClock>& clock() const { return m_clock; }
    XRSessionScreenRecorder* screenRecorder() const { return m_screenRecorder.get(); }
    XRSessionAudioRecorder* audioRecorder() const { return m_audioRecorder.get(); }
    XRSessionCameraRecorder* cameraRecorder() const { return m_cameraRecorder.get(); }
    XREventRecorder* eventRecorder() const { return m_eventRecorder.get(); }
    const QString& recordingUUID() const { return m_recordingUUID; }
    const QString& movieFolderPath() const { return m_movieFolderPath; }
    const std::shared_ptr<XRSessionOptions>& screenOptions() const { return m_screenOptions; }
    bool hasReportedEnd() const { return m_allDidStopRecording; }

private:
    class RecorderReports;
    class CaptureSessionReports;

    XRRecordingSession() = default;
    bool createMovieFolder(platform::Error* error);
    void prepareScreen(std::function<void(const platform::Error&)> completion);
    void prepareSystemAudio(std::function<void(const platform::Error&)> completion);
    void prepareMicrophone(std::function<void(const platform::Error&)> completion);
    void prepareCamera(std::function<void(const platform::Error&)> completion);
    void allDidPrepare();
    void startPeriodicCheckingForMovieFolder();
    void stopPeriodicCheckingForMovieFolder();
    void periodicChecking();
    void stopObserving();
    void recorderDidStop(bool XRRecordingSession::*finishedFlag);
    void recorderDidPause(bool XRRecordingSession::*pausedFlag);
    void checkForEnd();
    void allDidStopRecording();
    // Stops every recorder that was prepared and not stopped yet, so a prepared audio route or camera is given
    // back even when the recording never started.
    void releasePreparedRecorders();
    void captureSessionError(const platform::Error& error);
    void willSleep();
    void askToStop(const platform::Error& error);

    XRRecordingSessionDelegate* m_delegate = nullptr;  // not retained
    QString m_movieFolderPath;
    QString m_recordingUUID;
    std::shared_ptr<XRSessionOptions> m_screenOptions;
    std::shared_ptr<XRRecordingClock> m_clock;
    std::unique_ptr<XRScreenCamera> m_camera;
    std::shared_ptr<XRCaptureSession> m_captureSession;
    std::unique_ptr<CaptureSessionReports> m_captureSessionReports;
    std::shared_ptr<RecorderReports> m_recorderReports;
    std::unique_ptr<XRSessionScreenRecorder> m_screenRecorder;
    std::unique_ptr<XRSessionAudioRecorder> m_audioRecorder;
    std::unique_ptr<XRSessionCameraRecorder> m_cameraRecorder;
    std::unique_ptr<XREventRecorder> m_eventRecorder;
    std::unique_ptr<QTimer> m_periodicCheckingTimer;
    QString m_loggingFilePath;
    QString m_cameraDeviceUID;
    QString m_microphoneDeviceUID;
    QVariantList m_microphoneChannelMap;
    bool m_shouldRecordSystemAudio = false;
    bool m_screenPrepared = false;
    bool m_audioPrepared = false;
    bool m_cameraPrepared = false;
    bool m_screenStartedRecording = false;
    bool m_audioStartedRecording = false;
    bool m_cameraStartedRecording = false;
    bool m_screenHasFinishedRecording = false;
    bool m_audioHasFinishedRecording = false;
    bool m_cameraHasFinishedRecording = false;
    bool m_screenHasPausedRecording = false;
    bool m_audioHasPausedRecording = false;
    bool m_cameraHasPausedRecording = false;
    bool m_stopRequested = false;
    bool m_didStartRecording = false;
    bool m_allDidStopRecording = false;
    std::unique_ptr<XRSessionDiskSpaceChecker> m_diskSpaceChecker;
    std::function<void()> m_stopObservingSleep;
};
