#include "app/shell/update/XRUpdateGlue.h"

#include "app/capture/session/XRRecordingController.h"
#include "app/export/manager/XRExportManager.h"
#include "app/shell/XRController.h"
#include "app/shell/support/XRShellStrings.h"
#include "app/shell/update/XRUpdateController.h"
#include "platform/URLTransfer.h"
#include "update/MVUpdate.h"
#include "update/MVUpdateAppMover.h"
#include "update/ui/MVUpdateInterface.h"

#include <QCoreApplication>

namespace {

void quitNormally()
{
    if (XRController* controller = XRController::sharedInstance())
        controller->requestQuit();
    else
        QCoreApplication::quit();
}

}  // namespace

QString reasonInstallationMustWait(bool recording, bool preparing, int exports)
{
    if (recording || preparing)
        return shellString(QStringLiteral("Tessaro cannot install the update while it is recording. Stop the recording, "
                                          "then install the update."));
    if (exports > 0)
        return shellString(QStringLiteral("Tessaro cannot install the update while it is exporting. Wait until the "
                                          "exports have finished, then install the update."));
    return {};
}

void installUpdateGlue()
{
    // Feeds, notes and downloads go over https. The tests' own feed server on this machine speaks plain http,
    // which only an explicit switch in the environment allows, and only to a loopback address.
    if (qEnvironmentVariable("TESSARO_UPDATE_ALLOW_LOOPBACK_HTTP") == QLatin1String("1"))
        platform::URLTransfer::setAllowsPlainHTTPToLoopback(true);

    MVUpdateInterface::install();
    MVUpdate::Hooks hooks = MVUpdate::hooks();
    hooks.mayInstall = [](QString* reason) {
        const XRRecordingController& recorder = XRRecordingController::sharedInstance();
        const auto exports = XRExportManager::sharedInstance();
        const QString why = reasonInstallationMustWait(recorder.isRecording(), recorder.isPreparingToRecord(),
                                                       exports ? exports->numberOfMoviesBeingExported() : 0);
        if (reason)
            *reason = why;
        return why.isEmpty();
    };
    hooks.terminateApplication = quitNormally;
    MVUpdate::setHooks(hooks);

    // The mover's hooks were just filled by the interface; the quit after a move is the application's own.
    MVUpdateAppMover::Hooks mover = MVUpdateAppMover::currentHooks();
    mover.terminateApplication = quitNormally;
    MVUpdateAppMover::setHooks(mover);

    XRController::Hooks& controllerHooks = XRController::hooks();
    controllerHooks.checkForUpdate = [] {
        if (XRUpdateController* updates = XRUpdateController::sharedInstance())
            updates->checkForUpdateAndShowChecking(true, true);
    };
    controllerHooks.moveToApplicationsFolderIfNecessary = [] { MVUpdateAppMover::moveToApplicationsFolderIfNecessary(); };

    // Lives as long as the application.
    new XRUpdateController(XRUpdateController::Services{}, QCoreApplication::instance());
}
