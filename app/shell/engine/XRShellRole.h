#pragma once

// What the recording controller asks of the application shell: alerts and errors, the main window, the
// application's visibility, the status item and the floating controls. One object; its methods carry the
// names the controller calls.
//
// Main thread only.

#include "app/capture/session/XRRecordingStatus.h"
#include "platform/Error.h"

#include <QString>
#include <QVariantMap>

class XRShellRole
{
public:
    static XRShellRole& shared();

    void beep();
    void presentErrorApplicationModal(const platform::Error& error);
    void presentErrorOnMainWindow(const platform::Error& error);
    // The input-monitoring alert of the permission pages; on X11 input monitoring is always there.
    bool inputMonitoringAlertShouldDisplay();
    bool runInputMonitoringAlert();
    void showScreenRecordingPermissionAlert();
    void hideMainWindow();
    void showMainWindowFront();
    void displayRecord();
    void displayMovies();
    void hideApplication();
    void unhideApplicationWithoutActivation();
    void setStatusItemRecordingStatus(const XRRecordingStatus& status);
    void setStatusItemMonitorDevice(const QString& uid);
    void showRecordingControls(const QVariantMap& userInfo);
    void hideRecordingControls();
    qint64 controlsProcessId();
};

// Fills every engine hook the shell owns and installs the engine's services, in this order: the recording
// controller's shell role, the library's hooks, the permission alert, the capture services, the audio and
// camera recorders, the phone link's invitation alert. Before the recording controller's first use.
void installEngineServices();
