#pragma once

// The record pane on the offscreen platform with devices, permissions and outside windows of the test's own: the
// capture devices come from two lists, alerts, errors and beeps are counted, and the application delegate
// records the actions the pane sends up the chain.

#include "RecordingUITestSupport.h"

#include "app/capture/session/XRCaptureDeviceServices.h"
#include "app/capture/session/XRCapturePermissions.h"
#include "app/pixels/XRDesktopHidingColor.h"
#include "app/recording-ui/XRRecordingViewController.h"
#include "appkit/ActionRouter.h"

#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace recordingui::test {

class ActionRecorder : public QObject, public appkit::ActionResponder
{
public:
    QStringList actions;
    bool respondsToAction(const QByteArray& action) const override
    {
        return action == "recordMovie" || action == "displayMovies";
    }
    void performAction(const QByteArray& action, QObject*) override { actions << QString::fromLatin1(action); }
};

inline platform::CaptureDevice testDevice(platform::CaptureMediaType type, const QString& uid, const QString& name, int channels = 2)
{
    platform::CaptureDevice device;
    device.mediaType = type;
    device.uniqueID = uid;
    device.localizedName = name;
    device.channelCount = channels;
    return device;
}

inline int& beeps()
{
    static int count = 0;
    return count;
}

class PaneTest : public testing::Test
{
protected:
    // A key the store refuses to write, as a full disk would; empty for none.
    virtual QString failingKey() const { return QString(); }
    // Whether the pane lists devices from the lists below (else from the platform: V4L2 and PulseAudio).
    virtual bool usesDeviceLists() const { return true; }
    // Whether the phone camera is the application's phone manager's (else `phone` below).
    virtual bool usesPhoneManager() const { return false; }

    void SetUp() override
    {
        application();
        m_defaults = std::make_unique<ScopedDefaults>(failingKey());
        store().registerDefaults({{"showCameraBounds", true},
                                  {"recordSystemAudio", true},
                                  {"recordMicrophoneInput", false},
                                  {"cameraMode", 0},
                                  {"captureRate", 30},
                                  {"hideDesktop", false},
                                  {"hideDesktopWith", 1},
                                  {"desktopHidingColor", XRDesktopHidingColor(1, 1, 1).archivedData()},
                                  {"warnAboutAppAudioOutputChange", true},
                                  {"allowTranslucentAppearance", true},
                                  {"recordApplicationsMode", 0}});
        m_savedDevices = captureDeviceServices();
        XRCaptureDeviceServices devices = m_savedDevices;
        if (usesDeviceLists()) {
            devices.devices = [this](platform::CaptureMediaType type) {
                return type == platform::CaptureMediaType::Audio ? microphones : cameras;
            };
        }
        if (!usesPhoneManager())
            devices.connectedPhoneCameraName = [this] { return phone; };
        devices.showAlert = [this](const XRMissingDeviceAlert& alert, bool) { missingDeviceAlerts << alert.messageText; };
        setCaptureDeviceServices(devices);
        m_savedPermissions = capture::capturePermissionServices();
        capture::CapturePermissionServices permissions = m_savedPermissions;
        permissions.authorizationStatus = [this](platform::CaptureMediaType) { return authorization; };
        capture::setCapturePermissionServices(permissions);

        XRRecordingViewController::Services services = XRRecordingViewController::defaultServices();
        services.showAlert = [this](QWidget*, const QString& message, const QString&, bool) { alerts << message; };
        services.presentError = [this](QWidget*, const platform::Error& error) { errors << error.localizedDescription(); };
        services.showRecordingTips = [this](QWidget*, const QString& information, std::function<void(bool, bool)> done) {
            tips << information;
            if (answerTips)
                answerTips(done);
        };
        services.showSystemAudioPanel = [this](QWidget*) { ++systemAudioPanels; };
        services.showKeyboardPermissionAlert = [this](QWidget*) { ++keyboardAlerts; };
        services.hasPermissionToMonitorEvents = [this] { return monitorsEvents; };
        services.runningApplications = [this](QObject*, std::function<void(const QStringList&)> done) { done(running); };
        services.canWindowsBeInvisibleToCapture = [this] { return windowsInvisible; };
        services.maximumRefreshRate = [this] { return refreshRate; };
        if (!usesPhoneManager())
            services.connectedPhoneCamera = [this] { return phone; };
        services.beep = [] { ++beeps(); };
        XRRecordingViewController::setServices(services);
        beeps() = 0;
        appkit::ActionRouter::setApplicationDelegate(&delegate);
    }

    void TearDown() override
    {
        appkit::ActionRouter::setApplicationDelegate(nullptr);
        m_pane.reset();
        XRRecordingViewController::setServices(XRRecordingViewController::defaultServices());
        setCaptureDeviceServices(m_savedDevices);
        capture::setCapturePermissionServices(m_savedPermissions);
        m_defaults.reset();
    }

    XRRecordingViewController& pane()
    {
        if (!m_pane) {
            m_pane = std::make_unique<XRRecordingViewController>();
            m_pane->loadedView()->resize(m_pane->minimumSize());
        }
        return *m_pane;
    }
    platform::UserDefaultsStore& store() { return m_defaults->store(); }

    std::vector<platform::CaptureDevice> microphones;
    std::vector<platform::CaptureDevice> cameras;
    std::optional<QString> phone;
    std::int64_t authorization = capture::AuthorizationStatusAuthorized;
    bool monitorsEvents = true;
    bool windowsInvisible = false;
    double refreshRate = 60;
    QStringList running;
    QStringList alerts, errors, tips, missingDeviceAlerts;
    std::function<void(std::function<void(bool, bool)>)> answerTips;
    int systemAudioPanels = 0;
    int keyboardAlerts = 0;
    ActionRecorder delegate;

private:
    std::unique_ptr<ScopedDefaults> m_defaults;
    std::unique_ptr<XRRecordingViewController> m_pane;
    XRCaptureDeviceServices m_savedDevices;
    capture::CapturePermissionServices m_savedPermissions;
};

}  // namespace recordingui::test
