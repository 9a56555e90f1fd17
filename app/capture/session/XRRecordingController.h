#pragma once

#include "app/capture/session/XRCaptureDeviceServices.h"
#include "app/capture/session/XRRecordingControllerServices.h"
#include "app/capture/session/XRRecordingSession.h"
#include "app/capture/session/XRRecordingStatus.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "foundation/MVDispatchHelpers.h"
#include "platform/Error.h"

#include <QDateTime>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Notifications of a recording, posted on the main thread with no object. The strings are what observers match.
inline const QString XRRecordingAwaitingDelayedStartNotification =
    QStringLiteral("XRRecordingAwaitingDelayedStartNotification");
inline const QString XRRecordingStartedNotification = QStringLiteral("XRRecordingStarted");
inline const QString XRRecordingPausedNotification = QStringLiteral("XRRecordingPaused");
inline const QString XRRecordingResumedNotification = QStringLiteral("XRRecordingResumed");
inline const QString XRRecordingStoppedNotification = QStringLiteral("XRRecordingStopped");
// XRDidFinishRecordingMovieNotification (the library's) is posted after a recording with video whose package the
// library found; user info {"movie": the recording model}.
// Once at every ending of a recording that was set up, with video or without, found by the library or not, or
// abandoned before its start: what the quit handling, the URL stop command and the stop intent wait for. User
// info {"didRecordVideo": bool, "movieFolderPath": string, "movie": the model when there is one}.
inline const QString XRRecordingDidEndNotification = QStringLiteral("XRRecordingDidEnd");

// The one object that runs a recording, from the user's request through preparation, a held or scheduled start,
// the countdown and the start of the recorders, to pause, resume, stop and the finished package. Every way of
// asking for a recording ends here.
//
// Main thread only, except stopRecordingDueToError(), which may be called from any thread and moves itself to
// the main queue, and recordingStatus(), which is guarded.
class XRRecordingController : public XRRecordingSessionDelegate
{
public:
    // What a start waits for while it is held.
    enum WaitingCode : std::int64_t {
        NotWaiting = 0,
        WaitingForScreenChange = 1,
        WaitingForDelay = 2,
        WaitingForScheduledDate = 3,
        WaitingForRemote = 4,
    };

    // The interface, the shell, the library and the platform services the controller calls, by role.
    using Services = XRRecordingControllerServices;
    using ScreenInfo = Services::ScreenInfo;

    // The application's controller, created on first use with the services installed by then: until
    // setDefaultServices() replaces them, a default-constructed Services.
    static XRRecordingController& sharedInstance();
    static void setDefaultServices(Services services);

    // Whether a chosen camera or microphone is connected, and the alert when it is not. Keep no state; they use
    // captureDeviceServices(). A camera UID of RemoteConnectedCameraDeviceID means the phone's camera. Names are
    // compared ignoring case; the first match wins. Out-parameters may be null.
    static bool doesCameraExistWithDeviceUID(const QString& uid, QString* deviceName);
    static bool doesMicrophoneExistWithDeviceUID(const QString& uid, QString* deviceName);
    static bool doesCameraExistWithName(const QString& name, QString* deviceUID);
    static bool doesMicrophoneExistWithName(const QString& name, QString* deviceUID);
    // `name` may be empty; the UID is not used.
    static void showErrorForDisconnectedCameraNamed(const QString& name, const QString& deviceUID);
    static void showErrorForDisconnectedMicrophoneNamed(const QString& name, const QString& deviceUID);

    explicit XRRecordingController(Services services);
    ~XRRecordingController() override;
    XRRecordingController(const XRRecordingController&) = delete;
    XRRecordingController& operator=(const XRRecordingController&) = delete;

    // Requests.
    void startRecording() { startRecordingSkippingAreaSelection(false, QString()); }
    // A name from outside (URL scheme, intents) must be one file name: one with a separator, "." or "..", or a
    // leading "." is refused.
    void startRecordingSkippingAreaSelection(bool skipAreaSelection, const QString& suggestedRecordingName);
    void startRecordingByRemoteControl();
    // The floating controls' requests (`<bundle id>.controls.start` etc.); obeyed only from the controls process
    // this application started.
    void distantControlsAction(const QString& name, qint64 senderPid);
    void stopRecording();
    // Ends a recording that was being set up (permissions, area selection, delayed or scheduled start) before its
    // recorders were told to start: nothing is recorded and its package goes. Nothing during or after a recording.
    void abandonPreparation();
    void stopRecordingDueToError(const platform::Error& error);
    void pauseRecording() { pauseRecording(nullptr); }
    void pauseRecording(std::function<void()> whenPaused);
    void resumeRecording() { resumeRecording(nullptr); }
    void resumeRecording(std::function<void()> beforeResuming);
    void changeCameraMode();
    void updateRecordingStatus();
    void applicationDidChangeScreenParameters();

    // Queries.
    bool isAwaitingDelayedRecordingStart() const { return m_phase == Phase::AwaitingStart; }
    std::int64_t startWaitingFor() const { return isAwaitingDelayedRecordingStart() ? m_heldFor : NotWaiting; }
    bool isPreparingToRecord() const { return m_phase == Phase::Preparing || m_phase == Phase::AwaitingStart; }
    bool isRecording() const;
    bool isPaused() const { return m_isPaused; }
    bool isStopping() const { return m_phase == Phase::Stopping; }
    bool isCountingDown() const;
    bool recordingHasCapturedMedia() const;
    std::shared_ptr<XRRecordingSession> currentSession() const { return m_session; }
    XRRecordingSession& validSession() const;
    XRRecordingStatus recordingStatus() const;
    void setRecordingStatus(const XRRecordingStatus& status);
    std::uint32_t antiDisplaySleepAssertionID() const { return m_antiDisplaySleepAssertionID; }
    std::uint32_t antiSystemSleepAssertionID() const { return m_antiSystemSleepAssertionID; }
    bool skipCountdownThisTime() const { return m_skipCountdownThisTime; }
    static bool canWindowsBeInvisibleToCapture() { return false; }

    // Error codes of the application's domain made here.
    static constexpr qint64 kErrorUnspecified = -2100;
    static constexpr qint64 kErrorInfoFile = -1301;
    static constexpr qint64 kErrorScreenChangedWhileRecording = -2101;
    static constexpr qint64 kErrorScreenChangedDuringCountdown = -2102;
    // A recording name from outside (URL scheme, intents) that cannot be a file name; the library's code for an
    // invalid name.
    static constexpr qint64 kErrorInvalidRecordingName = -202;
    // At most one note of ignored floating-controls requests per interval, with the number ignored meanwhile.
    static constexpr std::int64_t kIgnoredControlRequestNoteIntervalMs = 10'000;
    // The status is built at most this often; an area that follows the pointer ticks faster for its bounds.
    static constexpr double kStatusIntervalSeconds = 0.1;
    // The floating controls hear of a status that shows nothing new at least this often, so controls started
    // during a pause still learn its state.
    static constexpr double kUnchangedStatusPostIntervalSeconds = 1.0;

    // XRRecordingSessionDelegate
    void recordingSessionDidStopRecording(XRRecordingSession& session, bool didRecordVideo) override;
    void recordingSessionStopDueToError(XRRecordingSession& session, const platform::Error& error) override;

private:
    using TimerRef = std::shared_ptr<XRControllerTimer>;

    // Where the recording is in its life; one at a time.
    enum class Phase {
        Idle,           // no session
        Preparing,      // a session is set up: permissions, area selection, preparation, going into the background
        AwaitingStart,  // preparing, with the start held until m_heldFor happens
        Recording,      // the recorders were told to start (at the end of the countdown when there is one)
        Stopping,       // a stop was requested and the recorders have not all finished
    };

    bool setupRecording(platform::Error* error);
    // Empty, with *error filled, when a suggested name cannot be the package's folder name.
    QString packagePathForNewRecording(platform::Error* error) const;
    void runPermissionChecks(std::function<void()> then);
    void showAreaSelection();
    void continueAfterAreaSelection();
    void delayPreparation(std::uint32_t displayID, std::int64_t delayOption);
    void scheduledStart();
    void continueAfterScheduledStart();
    void prepareWithErrorHandling(std::function<void(bool)> completion);
    void prepareFailed(platform::Error error);
    void prepareStep1(std::function<void(const platform::Error&)> completion);
    bool prepareStep2(platform::Error* error);
    void goIntoBackground();
    void pickTimeAndStartRecording();
    void startCountdown();
    bool startAtHostTime(std::uint64_t hostTime);
    void holdStart(WaitingCode code);
    // Back to preparing when a start was held.
    void endHold();
    void releaseHeldStart();
    void tearDownAbortedRecording();
    void statusTimerTick();
    // Stops once the recorded time passes the chosen length; near it, times the rest on a timer of its own.
    void checkStopAfter();
    // The status to the floating controls, when it shows something new or has not been posted for a while.
    void postStatusIfShownDiffers(const XRRecordingStatus& status);
    void showMovieBoundsWindow();
    bool movieBoundsWindowIsWanted() const;
    void takePowerAssertions();
    void releasePowerAssertions();
    void postRecordingEnded(bool didRecordVideo, const std::optional<QVariant>& movie, const QString& movieFolderPath);
    void post(const QString& name, const QVariantMap& userInfo = {});

    // Helpers over the services.
    TimerRef makeTimer(double seconds, bool repeats, std::function<void()> fire);
    // A one-shot nobody cancels: kept alive until it fires (a dropped TimerRef stops its timer).
    void fireOnceAfter(double seconds, std::function<void()> fire);
    void later(std::function<void()> work);
    static void invalidate(TimerRef& timer);
    QDateTime now() const;
    std::uint64_t hostTimeNow() const;
    std::vector<ScreenInfo> screens() const;
    std::optional<ScreenInfo> screenWithPoint(QPointF point) const;
    // The stored selection, pulled inside the screen that holds its origin; 800 × 600 on the main screen when no
    // screen holds it.
    std::pair<QRectF, ScreenInfo> validatedSelectionRect() const;
    void setOptionsScreenFromSelection();
    // True when `session` is still the recording in progress (callbacks of a recording that was torn down or
    // replaced meanwhile must do nothing).
    bool isCurrent(const std::weak_ptr<XRRecordingSession>& session) const;
    // This controller's roles: its services' own, else the installed ones. Held for the call, so a role replaced
    // from inside it stays alive until it returns.
    std::shared_ptr<XRRecordingInterface> interface() const;
    std::shared_ptr<XRRecordingShell> shell() const;

    Services m_services;
    std::shared_ptr<XRRecordingSession> m_session;
    std::shared_ptr<XRSessionOptions> m_options;
    std::uint32_t m_antiDisplaySleepAssertionID = 0;
    std::uint32_t m_antiSystemSleepAssertionID = 0;
    Phase m_phase = Phase::Idle;
    WaitingCode m_heldFor = NotWaiting;  // while AwaitingStart
    // A paused recording stays paused while it stops: the end clears both.
    bool m_isPaused = false;
    // Set once per session and kept through the hold, so a held start does not prepare its recorders twice.
    bool m_hasPreparedStep1 = false;
    // From the release of a held start until the end of that recording.
    bool m_skipCountdownThisTime = false;
    QString m_suggestedRecordingName;
    std::uint32_t m_delayedFullscreenDisplayID = 0;
    TimerRef m_delayedRecordingTimer;
    TimerRef m_goIntoBackgroundTimer;
    TimerRef m_scheduledStartTimer;
    TimerRef m_pickTimeAndStartRecordingTimer;
    TimerRef m_startCountdownTimer;
    TimerRef m_recordingUpdateTimer;
    double m_statusTimerPeriod = kStatusIntervalSeconds;
    double m_lastStatusUpdateTime = -1.0;  // host seconds of the last status built by the timer
    bool m_stopAfterTimed = false;          // a timer for the end of the chosen length is running
    std::optional<XRRecordingStatus> m_postedStatus;  // the last status the floating controls were sent
    double m_postedStatusTime = 0.0;                 // host seconds of that post
    bool m_boundsWindowVisible = false;
    // Set at every set-up, so one ending is announced once.
    bool m_endAnnounced = true;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::uint64_t m_ignoredControlRequests = 0;
    foundation::OnceEvery m_ignoredControlRequestNote{kIgnoredControlRequestNoteIntervalMs};
    mutable std::mutex m_statusMutex;
    XRRecordingStatus m_recordingStatus;  // guarded by m_statusMutex
};
