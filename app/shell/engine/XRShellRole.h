#pragma once

// What the recording controller asks of the application shell: alerts and errors, the main window, the
// application's visibility, the status item and the floating controls. One object; its methods carry the
// names the controller calls.
//
// Main thread only.

#include "app/capture/session/XRRecordingShell.h"
#include "app/capture/session/XRRecordingStatus.h"
#include "platform/Error.h"

#include <memory>

#include <QList>
#include <QPointer>

#include <QString>
#include <QVariantMap>

class QWidget;

class XRShellRole : public XRRecordingShell
{
public:
    static std::shared_ptr<XRShellRole> shared();

    void beep() override;
    void presentErrorApplicationModal(const platform::Error& error) override;
    void presentErrorOnMainWindow(const platform::Error& error) override;
    // The input-monitoring alert of the permission pages; on X11 input monitoring is always there.
    bool inputMonitoringAlertShouldDisplay() override;
    bool runInputMonitoringAlert() override;
    void addRecordingOfLength(quint64 seconds) override;
    void showScreenRecordingPermissionAlert() override;
    void hideMainWindow() override;
    void showMainWindowFront() override;
    void displayRecord() override;
    void displayMovies() override;
    // Hiding takes our visible windows off the screen; unhiding brings back exactly those, so that a window
    // hidden before (the main window around a recording) stays hidden.
    void hideApplication() override;
    void unhideApplicationWithoutActivation() override;
    void setStatusItemRecordingStatus(const XRRecordingStatus& status) override;
    void setStatusItemMonitorDevice(const QString& uid) override;
    void showRecordingControls(const QVariantMap& userInfo) override;
    void hideRecordingControls() override;
    qint64 controlsProcessId() override;

private:
    QList<QPointer<QWidget>> m_hiddenWindows;
};

// Installs the engine's services (XREngineServices::install), then what the shell owns, in this order: the
// recording controller's shell role, the library's hooks, the permission alert, the media panels' alerts.
// Before the recording controller's first use.
void installEngineServices();
