#pragma once

#include "app/capture/session/XRRecordingStatus.h"
#include "platform/Error.h"

#include <QString>
#include <QVariantMap>

// The application shell as the recording controller sees it: alerts and errors, the main window, the
// application's visibility, the status item and the floating controls. Every member is pure, so a shell that
// forgets one does not compile; XRRecordingShellStandIn is what runs until the shell exists. All are called on
// the main thread.
class XRRecordingShell
{
public:
    virtual ~XRRecordingShell() = default;

    virtual void beep() = 0;
    virtual void presentErrorApplicationModal(const platform::Error& error) = 0;
    virtual void presentErrorOnMainWindow(const platform::Error& error) = 0;
    virtual bool inputMonitoringAlertShouldDisplay() = 0;
    // True when the user chose the first button.
    virtual bool runInputMonitoringAlert() = 0;
    virtual void showScreenRecordingPermissionAlert() = 0;
    virtual void hideMainWindow() = 0;
    // Key window, application activated.
    virtual void showMainWindowFront() = 0;
    virtual void displayRecord() = 0;
    virtual void displayMovies() = 0;
    virtual void hideApplication() = 0;
    virtual void unhideApplicationWithoutActivation() = 0;
    virtual void setStatusItemRecordingStatus(const XRRecordingStatus& status) = 0;
    virtual void setStatusItemMonitorDevice(const QString& deviceUID) = 0;
    virtual void showRecordingControls(const QVariantMap& userInfo) = 0;
    virtual void hideRecordingControls() = 0;
    // The process id of the floating controls this application started; 0 when none runs.
    virtual qint64 controlsProcessId() = 0;
};

// Nothing shown, no alert wanted, no controls running. Tests derive from it to replace one member.
class XRRecordingShellStandIn : public XRRecordingShell
{
public:
    void beep() override {}
    void presentErrorApplicationModal(const platform::Error&) override {}
    void presentErrorOnMainWindow(const platform::Error&) override {}
    bool inputMonitoringAlertShouldDisplay() override { return false; }
    bool runInputMonitoringAlert() override { return false; }
    void showScreenRecordingPermissionAlert() override {}
    void hideMainWindow() override {}
    void showMainWindowFront() override {}
    void displayRecord() override {}
    void displayMovies() override {}
    void hideApplication() override {}
    void unhideApplicationWithoutActivation() override {}
    void setStatusItemRecordingStatus(const XRRecordingStatus&) override {}
    void setStatusItemMonitorDevice(const QString&) override {}
    void showRecordingControls(const QVariantMap&) override {}
    void hideRecordingControls() override {}
    qint64 controlsProcessId() override { return 0; }
};
