#pragma once

// The content of the record pane's microphone options popover: which two input channels of the chosen
// microphone are recorded as left and right (stored per device, counted from 1), and a live level meter of those
// channels. One shared instance. Main thread only.

#include "app/media/levels/XRAudioLevelMonitor.h"
#include "app/recording-ui/XRRecordingPaneRules.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QComboBox;
class QWidget;
class XRAudioMeterView;

class XRMicrophoneOptionsViewController : public QObject, public XRAudioLevelMonitorDelegate
{
    Q_OBJECT
public:
    static XRMicrophoneOptionsViewController& shared();
    ~XRMicrophoneOptionsViewController() override;

    // Built on first use: the meter at 0 dB and the level monitor.
    QWidget* view();

    // Both are required (a broken invariant otherwise). Fills the channel pop-ups from the device's stored map,
    // or [1, 1] below two channels and [1, 2] otherwise, and restarts the level monitoring.
    void setupForDevice(const QString& deviceUID, const XRMicrophoneDeviceRecord* deviceInfo);
    void channelMapChanged();
    // Stops, sets the meter to 0 dB and, when a microphone is to be recorded, monitors its mapped channels.
    void setupMicrophoneLevelMonitor();
    // The popover closed: nothing is monitored and the meter rests at 0 dB.
    void viewDidDisappear();

    void audioLevelMonitorDidUpdate(XRAudioLevelMonitor* monitor) override;

    const QString& deviceUID() const { return m_deviceUID; }
    const XRMicrophoneDeviceRecord& deviceInfo() const { return m_deviceInfo; }
    XRAudioMeterView* meter() const { return m_meter; }
    QComboBox* channelMapLeftPopup() const { return m_left; }
    QComboBox* channelMapRightPopup() const { return m_right; }
    XRAudioLevelMonitor* levelMonitor() const { return m_monitor.get(); }

private:
    XRMicrophoneOptionsViewController() = default;
    void loadView();

    QPointer<QWidget> m_view;
    XRAudioMeterView* m_meter = nullptr;
    QComboBox* m_left = nullptr;
    QComboBox* m_right = nullptr;
    std::unique_ptr<XRAudioLevelMonitor> m_monitor;
    QString m_deviceUID;
    XRMicrophoneDeviceRecord m_deviceInfo;
};
