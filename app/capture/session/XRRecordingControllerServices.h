#pragma once

#include "app/capture/session/XRRecordingStatus.h"
#include "platform/Error.h"

#include <QDateTime>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class XRSessionOptions;

// A timer of the recording controller: one-shot or repeating, on the main thread; tests drive them with their own
// clock.
class XRControllerTimer
{
public:
    virtual ~XRControllerTimer() = default;
    virtual void invalidate() = 0;
};

// What the recording controller calls outside itself, by role. A default-constructed role is what this
// application installs: the machine's clock, screens, permissions, power and session bus, the library, and
// stand-ins for the recording interface and the shell until their windows exist. Tests and the application
// replace single members; none may be left empty. All are called on the main thread.
struct XRRecordingControllerServices
{
    struct ScreenInfo {
        std::uint32_t displayID = 0;
        QRectF frame;  // global screen coordinates
    };

    // Time and later work. Default: the machine's wall date and host time, Qt timers, the main dispatch queue.
    struct Clock {
        Clock();
        std::function<QDateTime()> now;
        std::function<std::uint64_t()> hostTimeNow;
        std::function<std::shared_ptr<XRControllerTimer>(double seconds, bool repeats, std::function<void()> fire)>
            makeTimer;
        std::function<void(std::function<void()>)> later;
    };

    // The machine and the capture back ends.
    struct Platform {
        Platform();
        // Options of a new recording; null: no recording can be set up. Default: the screen recorder's options.
        std::function<std::shared_ptr<XRSessionOptions>()> makeOptions;
        // Screens in global coordinates, the main screen first. Default: the screens the capture back ends see
        // (X11's monitors), so an area chosen here is the area they record.
        std::function<std::vector<ScreenInfo>()> screens;
        // Screen-recording permission (3: authorised) and the camera and microphone requests. Default: this
        // platform's capture permissions.
        std::function<std::int64_t()> screenRecordingStatus;
        std::function<void(std::function<void(bool granted, const platform::Error&)>)> requestVideoAccess;
        std::function<void(std::function<void(bool granted, const platform::Error&)>)> requestAudioAccess;
        // A power assertion's id (0 when none could be taken), its release, and declared user activity (a
        // non-zero result is a failure). Default: logind and the screen saver over D-Bus.
        std::function<std::uint32_t(const QString& type, const QString& name)> takePowerAssertion;
        std::function<void(std::uint32_t)> releasePowerAssertion;
        std::function<int(const QString& name)> declareUserActivity;
        // The helper that covers the desktop of the recorded screen. Default: the desktop hider.
        std::function<void(const QRectF& screenFrame)> hideDesktopOnScreen;
        std::function<void()> unhideDesktop;
        // Distributed notifications. Default: the session bus.
        std::function<void(const QString& name, const QVariantMap& userInfo)> postDistributed;
    };

    // The recording interface: area selection, countdown, delayed-start and pause indicators, the frame around
    // the recorded area, the camera-mode chooser. Until those windows exist the defaults let a recording go on:
    // the area selection records the stored area, the countdown ends at once, the rest does nothing.
    struct Interface {
        Interface();
        // Stores the chosen area into the defaults and the options, then answers whether to record.
        std::function<void(std::shared_ptr<XRSessionOptions>, std::function<void(bool record)>)> showScreenSelection;
        // Writes the host time at which the countdown ends before returning; calls `finished` later.
        std::function<void(std::uint32_t displayID, std::uint64_t* finishHostTime, std::function<void()> finished)>
            startCountdown;
        std::function<bool()> isCountingDown;
        // Ends the countdown without calling its `finished`.
        std::function<void()> stopCountdown;
        std::function<void(std::int64_t code)> setIndicatorWaitingFor;
        std::function<void(const QDateTime&)> setIndicatorStartAt;
        std::function<void()> showIndicator;
        std::function<void()> hideIndicator;
        std::function<void()> showPausedIndicator;
        std::function<void()> showUnpausedIndicator;
        std::function<void(const QRectF& screenFrame, const QRectF& rect)> showBoundsWindow;
        std::function<void(const QRectF& rect)> setBoundsWindowRect;
        std::function<void()> hideBoundsWindow;
        // Calls its argument with the chosen camera mode and whether to move the pointer into the new area.
        std::function<void(std::function<void(std::int32_t mode, bool moveCursor)>)> showCameraSelection;
        // Whether the recording view shows its keyboard-permission section.
        std::function<bool()> isShowingKeyboardPermissionRequest;
    };

    // The application shell: alerts and errors, the main window, the application's visibility, the status item
    // and the floating controls. Default: nothing shown, no alert wanted, no controls running.
    struct Shell {
        Shell();
        std::function<void()> beep;
        std::function<void(const platform::Error&)> presentErrorApplicationModal;
        std::function<void(const platform::Error&)> presentErrorOnMainWindow;
        std::function<bool()> inputMonitoringAlertShouldDisplay;
        std::function<bool()> runInputMonitoringAlert;  // true when the user chose the first button
        std::function<void()> showScreenRecordingPermissionAlert;
        std::function<void()> hideMainWindow;
        std::function<void()> showMainWindowFront;  // key window, application activated
        std::function<void()> displayRecord;
        std::function<void()> displayMovies;
        std::function<void()> hideApplication;
        std::function<void()> unhideApplicationWithoutActivation;
        std::function<void(const XRRecordingStatus&)> setStatusItemRecordingStatus;
        std::function<void(const QString&)> setStatusItemMonitorDevice;
        std::function<void(const QVariantMap& userInfo)> showRecordingControls;
        std::function<void()> hideRecordingControls;
        // The process id of the floating controls this application started; 0 when none runs.
        std::function<qint64()> controlsProcessId;
    };

    // The library of recordings.
    struct Library {
        Library();
        // Reloads the library, finds the recording by identifier, finishes its package (preview image, options
        // file) and answers its model; nothing when the library did not find the package.
        std::function<std::optional<QVariant>(const QString& uuid, const QString& movieFolderPath)> finishMovie;
    };

    // The camera preview of the media side, stopped while a recording runs when it floats. Default: no preview.
    struct CameraPreview {
        CameraPreview();
        std::function<bool()> isFloating;
        std::function<void()> stop;
        std::function<void()> start;  // again as its user default says
    };

    Clock clock;
    Platform platform;
    Interface interface;
    Shell shell;
    Library library;
    CameraPreview cameraPreview;
};
