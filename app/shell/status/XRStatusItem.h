#pragma once

// The application's item in the desktop's status area (StatusNotifierItem through QSystemTrayIcon, else the
// XEmbed tray, else nothing, which is logged once), and the application's end of the notification channel
// with Tessaro Controls and Tessaro Painter. Duration and size show in the tooltip; the menu is rebuilt at
// every change of state and whenever it opens. The six requests of the channel are obeyed only from the two
// programs this application started, and from itself.
//
// Main thread only.

#include "app/capture/session/XRRecordingStatus.h"
#include "app/shell/status/XRStatusTexts.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/UserDefaultsStore.h"

#include <QIcon>
#include <QObject>
#include <QPointer>

#include <functional>

class QMenu;
class XRStatusAudioPopup;
class QSystemTrayIcon;

class XRStatusItem : public QObject
{
    Q_OBJECT
public:
    // What the item asks of the recording controller and the windows; the defaults reach the real ones.
    struct Services
    {
        Services();
        std::function<bool()> isRecording;
        std::function<bool()> isPaused;
        std::function<bool()> isAwaitingDelayedStart;
        std::function<bool()> isPreparingToRecord;
        std::function<bool()> isCameraRecording;
        std::function<void()> stopRecording;
        std::function<void()> pauseRecording;
        std::function<void()> resumeRecording;
        std::function<void()> showMainWindow;  // shows it with the recording view, activated
        std::function<void()> showPreferences;
        std::function<void()> showAbout;
        std::function<void()> quit;
        std::function<void()> showCameraPreview;
        std::function<double()> nowSeconds;  // wall clock
        // Moves the running recording's monitoring to another output.
        std::function<void(const QString& deviceUID)> changeMonitorDevice;
        // The current session's recorded screen and capture rectangle, in global coordinates; zero rectangles
        // without a session. The controls place themselves by them, outside the recorded area.
        std::function<std::pair<QRectF, QRectF>()> recordedScreenAndArea;
    };

    static XRStatusItem& sharedStatusItem();
    explicit XRStatusItem(Services services, bool launchAuxiliaries = true);
    ~XRStatusItem() override;

    static QIcon statusImage(statustexts::Icon icon);

    void setRecordingStatus(const XRRecordingStatus& status);
    const XRRecordingStatus& recordingStatus() const { return m_status; }
    void setSystemAudioMonitorDevice(const QString& uid) { m_monitorDevice = uid; }
    QString systemAudioMonitorDevice() const { return m_monitorDevice; }

    void showStatusItem();
    void hideStatusItem();
    bool isShown() const { return m_tray != nullptr; }
    // Whether the desktop shows status items at all.
    static bool isSystemTrayAvailable();

    void showRecordingControls();
    void hideRecordingControls();
    void showScreenMarkupAndEnter(bool enter);
    void changeMonitorOutputVolume(float volume);
    void changeMonitorOutputDevice(const QString& uid);

    // The menu as it would open now; rebuilt by every call.
    QMenu* menu();
    QString toolTip() const;
    statustexts::Icon shownIcon() const { return m_shownIcon; }

public slots:
    void activateTessaro();
    void stopRecording();
    void pauseResumeRecording();
    void displayPreferences();
    void toggleShowDuration();
    void toggleShowFileSize();
    void showScreenMarkup();
    void showCameraPreview();
    void showAudioPopup();

private:
    void rebuildMenu();
    void refreshIconAndTitle();
    void observeChannel();
    void performAction(const QByteArray& action);

    Services m_services;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_menu = nullptr;
    XRRecordingStatus m_status;
    statustexts::RefreshThrottle m_throttle;
    statustexts::Icon m_shownIcon = statustexts::Icon::Normal;
    QString m_title;
    QString m_monitorDevice;
    std::vector<platform::ObserverToken> m_tokens;
    platform::ObserverToken m_showToken;
    bool m_saidNoTray = false;
    QPointer<XRStatusAudioPopup> m_audioPopup;
};
