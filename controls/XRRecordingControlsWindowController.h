#pragma once

#include "app/capture/session/XRRecordingStatus.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>

class QMenu;
class QToolButton;
class XRRCAudioMeterView;
class XRRCCloseButton;
class XRRCPauseResumeButton;
class XRRCRecordButton;
class XRRCTimerView;
class XRRecordingControlsWindow;

// Owns the floating controls, shows the status the application hands it and posts the user's commands to the
// main application. The buttons change only when the main application's next status arrives. Main thread only.
class XRRecordingControlsWindowController : public QObject
{
    Q_OBJECT
public:
    // Seconds since the platform's reference date.
    using Clock = std::function<double()>;
    // Posts `bundle id + suffix` with the user info to the main application.
    using Poster = std::function<void(const QString& suffix, const QVariantMap& userInfo)>;

    explicit XRRecordingControlsWindowController(QObject* parent = nullptr);
    ~XRRecordingControlsWindowController() override;
    static XRRecordingControlsWindowController& sharedInstance();

    // Made and set up on first use.
    XRRecordingControlsWindow* window();
    void showWindow();

    void setRecordingStatus(const XRRecordingStatus& status);
    const XRRecordingStatus& recordingStatus() const { return m_recordingStatus; }
    double timeOfLastUpdate() const { return m_timeOfLastUpdate; }

    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setPoster(Poster poster) { m_poster = std::move(poster); }

    // Actions.
    void startStop();
    void pauseResume();
    void hideControls();
    void volumeSlider(float volume);
    void changeMonitorOutputDevice(const QString& deviceUID);
    void showScreenMarkup();
    void showCameraPreview();
    void menuNeedsUpdate(QMenu* menu);

    // Outlets, valid once the window exists.
    XRRCRecordButton* startStopButton() const { return m_startStopButton; }
    XRRCPauseResumeButton* pauseResumeButton() const { return m_pauseResumeButton; }
    XRRCTimerView* timerView() const { return m_timerView; }
    XRRCAudioMeterView* systemAudioMeter() const { return m_systemAudioMeter; }
    XRRCAudioMeterView* microphoneAudioMeter() const { return m_microphoneAudioMeter; }
    QToolButton* actionMenu() const { return m_actionMenu; }
    XRRCCloseButton* closeButton() const { return m_closeButton; }

private:
    void windowDidLoad();
    void post(const QString& suffix, const QVariantMap& userInfo = {});

    std::unique_ptr<XRRecordingControlsWindow> m_window;
    XRRCRecordButton* m_startStopButton = nullptr;
    XRRCPauseResumeButton* m_pauseResumeButton = nullptr;
    XRRCTimerView* m_timerView = nullptr;
    XRRCAudioMeterView* m_systemAudioMeter = nullptr;
    XRRCAudioMeterView* m_microphoneAudioMeter = nullptr;
    QToolButton* m_actionMenu = nullptr;
    XRRCCloseButton* m_closeButton = nullptr;

    XRRecordingStatus m_recordingStatus;
    bool m_hasStatus = false;
    double m_timeOfLastUpdate = 0.0;
    Clock m_clock;
    Poster m_poster;
};
