#pragma once

#include "appkit/MainApplicationWatch.h"
#include "controls/XRRecordingControlsWindowController.h"

#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <memory>

namespace controls {

// Tessaro Controls: waits without a window until the main application asks for the floating controls, mirrors
// its recording status and ends when the main application is gone. Main thread only.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    static constexpr int kWatchIntervalMs = 1000;

    AppDelegate();

    void applicationDidFinishLaunching();
    void checkForTessaro();
    void showControls(const QVariantMap& userInfo);
    void hideControls(const QVariantMap& userInfo);
    void updateRecordingStatus(const QVariantMap& userInfo);

    XRRecordingControlsWindowController& controlsWindowController() { return *m_controlsWindowController; }
    appkit::MainApplicationWatch& tessaro() { return m_tessaro; }

private:
    appkit::MainApplicationWatch m_tessaro;
    std::unique_ptr<XRRecordingControlsWindowController> m_controlsWindowController;
    std::unique_ptr<QTimer> m_timer;
};

}  // namespace controls
