#include "app/shell/engine/XRShellRole.h"

#include "app/capture/session/XRCapturePermissions.h"
#include "app/engine/XREngineServices.h"
#include "app/capture/session/XRRecordingController.h"
#include "app/export/manager/XRExportManager.h"
#include "app/media-ui/XRMediaUIServices.h"
#include "app/recording-ui/XRRecordingUIServices.h"
#include "app/shell/errors/XRErrorPresenter.h"
#include "app/shell/permissions/XRInputMonitoringPermissionAlert.h"
#include "app/shell/statistics/XRUsageStatistics.h"
#include "app/shell/status/XRAuxiliaryApplications.h"
#include "app/shell/status/XRStatusItem.h"
#include "app/shell/window/XRMainWindow.h"
#include "app/shell/window/XRWindowController.h"
#include "app/store/library/XRCapturedMovieManager.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

std::shared_ptr<XRShellRole> XRShellRole::shared()
{
    static const std::shared_ptr<XRShellRole> role = std::make_shared<XRShellRole>();
    return role;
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
    return XRInputMonitoringPermissionAlert::shouldDisplayAlert();
}

bool XRShellRole::runInputMonitoringAlert()
{
    return XRInputMonitoringPermissionAlert::fullAlert()->runModal();
}

void XRShellRole::addRecordingOfLength(quint64 seconds)
{
    XRUsageStatistics::addRecordingOfLength(seconds);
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
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->isWindow() && !(window->windowFlags() & Qt::Popup)) {
            window->hide();
            m_hiddenWindows.append(window);
        }
    }
}

void XRShellRole::unhideApplicationWithoutActivation()
{
    const QList<QPointer<QWidget>> windows = std::exchange(m_hiddenWindows, {});
    for (const QPointer<QWidget>& window : windows) {
        if (!window || window->isVisible())
            continue;
        window->setAttribute(Qt::WA_ShowWithoutActivating, true);
        window->show();
        window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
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
void runSheet(QMessageBox::Icon icon, const QString& message, const QString& informative, const QStringList& buttons,
              std::function<void(int)> answer)
{
    QWidget* window = XRWindowController::sharedInstance().window();
    auto* box = new QMessageBox(window->isVisible() ? window : nullptr);
    box->setIcon(icon);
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
    XREngineServices::install();
    XRRecordingControllerServices::setShell(XRShellRole::shared());
    // The area selection and the countdown are the recording interface's windows.
    XRRecordingUIServices::install();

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
    hooks.beginSheet = [](const QString& message, const QString& informative, const QStringList& buttons,
                          std::function<void(int)> answer) {
        runSheet(QMessageBox::Warning, message, informative, buttons, std::move(answer));
    };
    hooks.beginNoticeSheet = [](const QString& message, const QString& informative, const QStringList& buttons,
                                std::function<void(int)> answer) {
        runSheet(QMessageBox::Information, message, informative, buttons, std::move(answer));
    };
    hooks.beginProgressSheet = [](const std::shared_ptr<XRCapturedMovieRepairProgressPanel>&) {};
    hooks.presentError = [](const platform::Error& error) { XRErrorPresenter::presentError(error, nullptr); };
    hooks.beep = [] { QApplication::beep(); };
    hooks.startSendingErrorByEmail = [](const QString& body) { XRErrorPresenter::startSendingErrorByEmail(body); };
    XRCapturedMovieManager::sharedInstance().setHooks(std::move(hooks));

    capture::CapturePermissionServices permissions = capture::capturePermissionServices();
    permissions.runAlert = [](const platform::Error& error) { XRErrorPresenter::presentError(error, nullptr); };
    capture::setCapturePermissionServices(std::move(permissions));

    XRMediaUIServices::install();
}
