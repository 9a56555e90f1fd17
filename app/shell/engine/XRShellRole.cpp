#include "app/shell/engine/XRShellRole.h"

#include "app/capture/session/XRCapturePermissions.h"
#include "app/capture/session/XRCaptureServices.h"
#include "app/capture/session/XRRecordingController.h"
#include "app/export/manager/XRExportManager.h"
#include "app/media/XRMediaServices.h"
#include "app/media-ui/PLRRemoteInvitationAlert.h"
#include "app/shell/errors/XRErrorPresenter.h"
#include "app/shell/status/XRAuxiliaryApplications.h"
#include "app/shell/status/XRStatusItem.h"
#include "app/shell/window/XRMainWindow.h"
#include "app/shell/window/XRWindowController.h"
#include "app/store/library/XRCapturedMovieManager.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

XRShellRole& XRShellRole::shared()
{
    static XRShellRole* role = new XRShellRole;
    return *role;
}

void XRShellRole::beep()
{
    QApplication::beep();
}

void XRShellRole::presentErrorApplicationModal(const platform::Error& error)
{
    XRErrorPresenter::presentError(error, nullptr);
}

void XRShellRole::presentErrorOnMainWindow(const platform::Error& error)
{
    QWidget* window = XRWindowController::sharedInstance().window();
    XRErrorPresenter::presentError(error, window->isVisible() ? window : nullptr);
}

bool XRShellRole::inputMonitoringAlertShouldDisplay()
{
    return false;
}

bool XRShellRole::runInputMonitoringAlert()
{
    return false;
}

void XRShellRole::showScreenRecordingPermissionAlert()
{
    QMessageBox::warning(nullptr, QStringLiteral("Tessaro"),
                         QStringLiteral("Tessaro may not record the screen. Allow screen sharing for Tessaro when the "
                                        "desktop asks, then start the recording again."));
}

void XRShellRole::hideMainWindow()
{
    XRWindowController::sharedInstance().hideWindow();
}

void XRShellRole::showMainWindowFront()
{
    XRWindowController::sharedInstance().showWindow();
}

void XRShellRole::displayRecord()
{
    XRWindowController::sharedInstance().displayRecord();
}

void XRShellRole::displayMovies()
{
    XRWindowController::sharedInstance().displayMovies();
}

void XRShellRole::hideApplication()
{
    // Only our own windows leave the screen; the status item and the controls stay.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->isWindow() && !(window->windowFlags() & Qt::Popup))
            window->hide();
}

void XRShellRole::unhideApplicationWithoutActivation()
{
    QWidget* window = XRWindowController::sharedInstance().window();
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    window->show();
    window->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void XRShellRole::setStatusItemRecordingStatus(const XRRecordingStatus& status)
{
    XRStatusItem::sharedStatusItem().setRecordingStatus(status);
}

void XRShellRole::setStatusItemMonitorDevice(const QString& uid)
{
    XRStatusItem::sharedStatusItem().setSystemAudioMonitorDevice(uid);
}

void XRShellRole::showRecordingControls(const QVariantMap&)
{
    if (platform::UserDefaultsStore::standard().boolForKey(QStringLiteral("showFloatingRecordingControls")))
        XRStatusItem::sharedStatusItem().showRecordingControls();
}

void XRShellRole::hideRecordingControls()
{
    XRStatusItem::sharedStatusItem().hideRecordingControls();
}

qint64 XRShellRole::controlsProcessId()
{
    return XRAuxiliaryApplications::shared().controlsProcessId();
}

namespace {

// One place for the sheets and alerts the engine asks for; a sheet is a window-modal box on the main window.
void runSheet(const QString& message, const QString& informative, const QStringList& buttons,
              std::function<void(int)> answer)
{
    QWidget* window = XRWindowController::sharedInstance().window();
    auto* box = new QMessageBox(window->isVisible() ? window : nullptr);
    box->setIcon(QMessageBox::Warning);
    box->setText(message);
    box->setInformativeText(informative);
    box->setWindowModality(Qt::WindowModal);
    QList<QAbstractButton*> added;
    for (const QString& title : buttons)
        added += box->addButton(title, added.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    if (added.isEmpty())
        added += box->addButton(QMessageBox::Ok);
    QObject::connect(box, &QMessageBox::finished, box, [box, added, answer] {
        const int index = added.indexOf(box->clickedButton());
        box->deleteLater();
        if (answer)
            answer(index < 0 ? 0 : index);
    });
    box->open();
}

}  // namespace

void installEngineServices()
{
    XRRecordingController::Services services;
    XRShellRole& role = XRShellRole::shared();
    services.shell.beep = [&role] { role.beep(); };
    services.shell.presentErrorApplicationModal = [&role](const platform::Error& e) { role.presentErrorApplicationModal(e); };
    services.shell.presentErrorOnMainWindow = [&role](const platform::Error& e) { role.presentErrorOnMainWindow(e); };
    services.shell.inputMonitoringAlertShouldDisplay = [&role] { return role.inputMonitoringAlertShouldDisplay(); };
    services.shell.runInputMonitoringAlert = [&role] { return role.runInputMonitoringAlert(); };
    services.shell.showScreenRecordingPermissionAlert = [&role] { role.showScreenRecordingPermissionAlert(); };
    services.shell.hideMainWindow = [&role] { role.hideMainWindow(); };
    services.shell.showMainWindowFront = [&role] { role.showMainWindowFront(); };
    services.shell.displayRecord = [&role] { role.displayRecord(); };
    services.shell.displayMovies = [&role] { role.displayMovies(); };
    services.shell.hideApplication = [&role] { role.hideApplication(); };
    services.shell.unhideApplicationWithoutActivation = [&role] { role.unhideApplicationWithoutActivation(); };
    services.shell.setStatusItemRecordingStatus = [&role](const XRRecordingStatus& s) { role.setStatusItemRecordingStatus(s); };
    services.shell.setStatusItemMonitorDevice = [&role](const QString& uid) { role.setStatusItemMonitorDevice(uid); };
    services.shell.showRecordingControls = [&role](const QVariantMap& info) { role.showRecordingControls(info); };
    services.shell.hideRecordingControls = [&role] { role.hideRecordingControls(); };
    services.shell.controlsProcessId = [&role] { return role.controlsProcessId(); };
    XRMediaServices::addCameraPreviewServices(services);
    XRRecordingController::setDefaultServices(std::move(services));

    XRCapturedMovieManager::Hooks hooks;
    hooks.cancelAllExportsForMovie = [](const std::shared_ptr<XRCapturedMovie>& movie) {
        if (movie)
            XRExportManager::sharedInstance()->cancelAllExportsForMovie(*movie);
    };
    hooks.runAlert = [](const QString& message, const QString& informative) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Tessaro"), message, QMessageBox::Ok);
        box.setInformativeText(informative);
        box.exec();
    };
    hooks.beginSheet = runSheet;
    hooks.beginProgressSheet = [](const std::shared_ptr<XRCapturedMovieRepairProgressPanel>&) {};
    hooks.presentError = [](const platform::Error& error) { XRErrorPresenter::presentError(error, nullptr); };
    hooks.beep = [] { QApplication::beep(); };
    hooks.startSendingErrorByEmail = [](const QString& body) { XRErrorPresenter::startSendingErrorByEmail(body); };
    XRCapturedMovieManager::sharedInstance().setHooks(std::move(hooks));

    capture::CapturePermissionServices permissions = capture::capturePermissionServices();
    permissions.runAlert = [](const platform::Error& error) { XRErrorPresenter::presentError(error, nullptr); };
    capture::setCapturePermissionServices(std::move(permissions));

    XRCaptureServices::installDefaults();
    auto stopDueToError = [](const platform::Error& error) {
        XRRecordingController::sharedInstance().stopRecordingDueToError(error);
    };
    XRMediaServices::installAudioRecorder(stopDueToError);
    XRMediaServices::installCameraRecorder(stopDueToError);
    PLRRemoteInvitationAlert::install();
}
