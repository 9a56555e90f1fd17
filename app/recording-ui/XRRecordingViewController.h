#pragma once

// The record pane of the main window: the sources (system audio, a microphone, a camera), missing permissions,
// the recording options (frame rate, the frame around the area, the cursor override, the windows filter, the
// desktop cover) and the start button. It keeps no recording state: every choice goes into the user defaults at
// once, and the recording controller reads the same keys when a recording is asked for. A choice the store
// cannot write (a full disk) puts the stored value back on screen and presents the error once, so the recording
// uses what the pane shows.
//
// Device lists follow the platform's device notices (one rebuild per burst), the phone camera's notices and the
// notice that a link or an intent changed the chosen devices. GUI thread only. The shell wraps it in its
// recording-view base.

#include "app/recording-ui/XRPanePopover.h"
#include "app/recording-ui/XRRecordApplicationsListViewController.h"
#include "app/recording-ui/XRRecordingPaneRules.h"
#include "appkit/MVHierarchalViewController.h"
#include "platform/Error.h"
#include "platform/NotificationCenter.h"

#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QColorDialog;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

class XRRecordingViewSidebarView;
class XRRecordingViewTitlebarView;
namespace appkit {
class MVNSSegmentedControl;
class MVProgressSpinner;
}

class XRRecordingViewController : public appkit::MVRespondingViewController
{
    Q_OBJECT
public:
    // What the pane shows outside itself. Each has a default on real windows; tests put recorders in.
    struct Services
    {
        // An alert with one "OK" button; `modal` waits for it.
        std::function<void(QWidget* window, const QString& message, const QString& information, bool modal)> showAlert;
        // The error of a choice the store could not write.
        std::function<void(QWidget* window, const platform::Error& error)> presentError;
        // The tips sheet: the names of the applications; answers {tell me more, suppress}.
        std::function<void(QWidget* window, const QString& information, std::function<void(bool tellMeMore, bool suppress)>)>
            showRecordingTips;
        // The loopback-driver sheet.
        std::function<void(QWidget* window)> showSystemAudioPanel;
        // The input-monitoring explanation, run modally.
        std::function<void(QWidget* window)> showKeyboardPermissionAlert;
        // Whether this application may watch keys and clicks.
        std::function<bool()> hasPermissionToMonitorEvents;
        // The running applications' ids, handed back on the GUI thread.
        std::function<void(QObject* context, std::function<void(const QStringList&)>)> runningApplications;
        // Whether our own windows can be left out of a capture (never on X11 or through the portal).
        std::function<bool()> canWindowsBeInvisibleToCapture;
        // The highest refresh rate a screen offers, in Hz.
        std::function<double()> maximumRefreshRate;
        // The connected phone camera's name; nothing while none is connected.
        std::function<std::optional<QString>()> connectedPhoneCamera;
        void (*beep)() = nullptr;
    };
    static void setServices(Services services);
    static Services defaultServices();

    explicit XRRecordingViewController(QObject* parent = nullptr);
    ~XRRecordingViewController() override;

    QWidget* loadedView();
    QSize minimumSize();
    QSize desiredSize() { return minimumSize(); }
    // Put into the title area's right end (the shell's update button).
    void setTitlebarAccessory(QWidget* accessory);
    void windowDidBecomeKey();
    // True while the keyboard section is visible (from loading on): the recording controller then skips its own
    // input-monitoring alert.
    bool isShowingKeyboardPermissionRequest() const;

    // Rebuilds, as the notices and the actions call them.
    void reloadCaptureDevices();
    void reloadAudioDevices();
    void reloadCameraDevices();
    void reloadCaptureRates();
    void reloadWindows();
    void updateShowCameraBounds();
    void updateKeyboardPermission();
    void checkForScreenRecordingPermission();
    void checkForAppsNeedingAudioPreferenceChange();
    void hideDesktopPopupMenuWillOpen();
    void applySidebarTranslucency();

    // The actions of the controls.
    void recordSystemAudioChanged();
    void systemAudioExtensions();
    void recordMicrophoneInputChanged();
    void microphoneInputDeviceChanged();
    void recordCameraInputChanged();
    void cameraInputDeviceChanged();
    void provideScreenPermission();
    void provideVideoPermission();
    void provideAudioPermission();
    void provideKeyboardPermission();
    void changeShowCameraBounds();
    // Only with the Alt key (the platform's Option key) held.
    void toggleOverrideMouseOption(Qt::KeyboardModifiers modifiers);
    void windows_changeRecordFrom();
    void windows_changeAppsList();
    void windows_appsListDidClose();
    void desktopHidingWithDesktop();
    void chooseDesktopHidingImage();
    void chooseDesktopHidingColor();
    // From the menu item tagged 100, 133, 166 or 200.
    void desktopHidingColorChanged(int tag);
    // From the colour dialog.
    void desktopHidingColorChangedFromPanel(const QColor& color);
    void showAudioPopover();
    void showCameraPreview();
    void showRecordingTips();
    void switchToExportView();
    void startRecording();

    const std::vector<XRMicrophoneDeviceRecord>& availableMicrophoneDevices() const { return m_microphones; }
    QStringList appsNeedingAudioPreferenceChange() const { return m_appsNeedingChange; }

    // The controls, for the window tests.
    QCheckBox* recordSystemAudioCheckbox() const { return m_recordSystemAudio; }
    QCheckBox* recordMicrophoneCheckbox() const { return m_recordMicrophone; }
    QComboBox* microphonePopup() const { return m_microphonePopup; }
    QPushButton* micOptionsButton() const { return m_micOptionsButton; }
    QCheckBox* recordCameraCheckbox() const { return m_recordCamera; }
    QComboBox* cameraPopup() const { return m_cameraPopup; }
    QPushButton* cameraPreviewButton() const { return m_cameraPreviewButton; }
    QCheckBox* showMovieBoundsCheckbox() const { return m_showMovieBounds; }
    QComboBox* captureRatePopup() const { return m_captureRatePopup; }
    bool isCaptureRate120Shown() const;
    QCheckBox* overrideCursorCheckbox() const { return m_overrideCursor; }
    QComboBox* recordFromPopup() const { return m_recordFromPopup; }
    QPushButton* recordFromChangeButton() const { return m_recordFromChangeButton; }
    QLabel* appsLabel() const { return m_appsLabel; }
    QWidget* recordFromView() const { return m_recordFromView; }
    QComboBox* hideDesktopPopup() const { return m_hideDesktopPopup; }
    QPushButton* startRecordingButton() const { return m_startRecordingButton; }
    QPushButton* recordingTipsButton() const { return m_recordingTipsButton; }
    QPushButton* screenPermissionButton() const { return m_screenPermissionButton; }
    QPushButton* videoPermissionButton() const { return m_videoPermissionButton; }
    QPushButton* audioPermissionButton() const { return m_audioPermissionButton; }
    QPushButton* keyboardPermissionButton() const { return m_keyboardPermissionButton; }
    QLabel* keyboardStatusLabel() const { return m_keyboardStatusLabel; }
    appkit::MVNSSegmentedControl* recordExportSwitch() const { return m_switch; }
    XRPanePopover* microphonePopover() const { return m_microphonePopover; }
    XRPanePopover* cameraPopover() const { return m_cameraPopover; }
    XRPanePopover* applicationsPopover() const { return m_listPopover; }
    XRRecordApplicationsListViewController* applicationsList() const { return m_listController; }
    // Device-list rebuilds so far (one per burst of device notices).
    int deviceReloadCount() const { return m_deviceReloads; }
    // The item of a pop-up that carries `tag`; -1 when none does.
    static int indexOfTag(const QComboBox* popup, int tag);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Writes;
    QWidget* makeView();
    void viewDidLoad();
    void observe();
    // Writes one value; a failure is kept for the end of the action (Writes) and the value is not changed.
    bool write(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // One control's choice, as a user action of its own.
    void storeChoice(const QString& key, const QVariant& value);
    void presentWriteFailure();
    void refreshFromDefaults();
    QWidget* window() const;
    void logDeviceChanges(const std::vector<platform::CaptureDevice>& before, const std::vector<platform::CaptureDevice>& after);

    QPointer<QWidget> m_view;
    XRRecordingViewTitlebarView* m_titlebarLeft = nullptr;
    XRRecordingViewTitlebarView* m_titlebarRight = nullptr;
    QWidget* m_sidebarFXView = nullptr;
    appkit::MVNSSegmentedControl* m_switch = nullptr;
    QPushButton* m_screenPermissionButton = nullptr;
    QPushButton* m_videoPermissionButton = nullptr;
    QPushButton* m_audioPermissionButton = nullptr;
    QComboBox* m_captureRatePopup = nullptr;
    QCheckBox* m_showMovieBounds = nullptr;
    QCheckBox* m_recordSystemAudio = nullptr;
    QPushButton* m_systemAudioButton = nullptr;
    QCheckBox* m_recordMicrophone = nullptr;
    QComboBox* m_microphonePopup = nullptr;
    appkit::MVProgressSpinner* m_microphoneReloadIndicator = nullptr;
    QPushButton* m_micOptionsButton = nullptr;
    QWidget* m_keyboardSidebarView = nullptr;
    QWidget* m_keyboardSectionView = nullptr;
    QLabel* m_keyboardStatusLabel = nullptr;
    QPushButton* m_keyboardPermissionButton = nullptr;
    QLabel* m_keyboardPermissionImageView = nullptr;
    QCheckBox* m_overrideCursor = nullptr;
    QCheckBox* m_recordCamera = nullptr;
    QComboBox* m_cameraPopup = nullptr;
    appkit::MVProgressSpinner* m_cameraReloadIndicator = nullptr;
    QPushButton* m_cameraPreviewButton = nullptr;
    QComboBox* m_cameraModePopup = nullptr;
    QWidget* m_windowsSectionView = nullptr;
    QWidget* m_recordFromView = nullptr;
    QComboBox* m_recordFromPopup = nullptr;
    QPushButton* m_recordFromChangeButton = nullptr;
    QLabel* m_appsLabel = nullptr;
    QCheckBox* m_hideDesktopCheckbox = nullptr;
    QComboBox* m_hideDesktopPopup = nullptr;
    QPushButton* m_startRecordingButton = nullptr;
    QPushButton* m_recordingTipsButton = nullptr;

    QPointer<XRPanePopover> m_microphonePopover;
    QPointer<XRPanePopover> m_cameraPopover;
    QPointer<XRPanePopover> m_listPopover;
    QPointer<XRRecordApplicationsListViewController> m_listController;
    QPointer<QColorDialog> m_colorPanel;

    std::vector<XRMicrophoneDeviceRecord> m_microphones;
    std::vector<platform::CaptureDevice> m_lastAudioDevices;
    std::vector<platform::CaptureDevice> m_lastVideoDevices;
    QStringList m_appsNeedingChange;
    bool m_showsOverrideCursor = false;
    bool m_reloadingMicrophones = false;
    bool m_reloadingCameras = false;
    int m_writeDepth = 0;
    int m_deviceReloads = 0;
    QPointer<QWidget> m_watchedWindow;
    platform::Error m_writeError;
    bool m_writeFailed = false;
    std::vector<platform::ObserverToken> m_tokens;
    platform::ObserverToken m_cameraModeToken;
    platform::ObserverToken m_translucencyToken;
};
