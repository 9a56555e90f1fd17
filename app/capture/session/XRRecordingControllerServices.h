#pragma once

#include "app/capture/session/XRRecordingInterface.h"
#include "app/capture/session/XRRecordingShell.h"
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
// application installs: the machine's clock, screens, permissions, power and session bus, the library, and the
// recording interface and shell installed with setInterface() and setShell() (stand-ins until their windows
// exist). Tests and the application replace single members; none of the function members may be left empty.
// All are called on the main thread.
struct XRRecordingControllerServices
{
    // The windows' roles for every controller whose services leave `interface` or `shell` null, the application's
    // own among them. The shell calls these at launch, after XREngineServices::install(); they may come before or
    // after the controller is made. Null puts the stand-in back. Main thread.
    static void setInterface(std::shared_ptr<XRRecordingInterface> interface);
    static void setShell(std::shared_ptr<XRRecordingShell> shell);
    // What setInterface() and setShell() installed, else the stand-ins; never null.
    static std::shared_ptr<XRRecordingInterface> installedInterface();
    static std::shared_ptr<XRRecordingShell> installedShell();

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

    // The roles of this controller alone; null: the installed ones.
    std::shared_ptr<XRRecordingInterface> interface;
    std::shared_ptr<XRRecordingShell> shell;

    Clock clock;
    Platform platform;
    Library library;
    CameraPreview cameraPreview;
};
