#include "app/shell/startup/XRApplicationMain.h"
#include "app/shell/startup/XRTerminationSignals.h"

#include "app/capture/session/XRRecordingController.h"
#include "app/shell/XRApplication.h"
#include "app/shell/XRController.h"
#include "app/shell/dbus/XRApplicationBus.h"
#include "app/shell/defaults/RegisterDefaults.h"
#include "app/shell/desktop/XRDesktopEntry.h"
#include "app/shell/engine/XRShellRole.h"
#include "app/shell/intents/XRIntents.h"
#include "app/shell/errors/XRFeedbackServices.h"
#include "app/shell/preferences/XRShellWindows.h"
#include "app/shell/status/XRStatusItem.h"
#include "app/shell/update/XRUpdateGlue.h"
#include "app/shell/url/XRURLScheme.h"
#include "app/shell/window/XRMainWindow.h"
#include "app/shell/window/XRWindowController.h"
#include "app/store/events/XRKeyCodeStrings.h"
#include "appkit/MVKitStyle.h"
#include "foundation/MVUserDefaults.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QDBusConnection>
#include <QEvent>
#include <QMenuBar>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdlib>

namespace {

// X11 unless told otherwise: on a Wayland desktop XWayland gives what the recorder needs (placement, window
// levels, overlays, key grabs). Without a display at all, native Wayland does what it allows.
void chooseDisplayPlatform()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    if (qEnvironmentVariableIsSet("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return;
    }
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "wayland");
        std::fprintf(stderr, "Tessaro: no X server (XWayland) is running; global hot keys, window placement and "
                             "keystroke recording are not available on native Wayland\n");
    }
}

// Writes the desktop entry once the window is on screen, off the main thread.
class MapWatcher : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            const QString executable = QCoreApplication::applicationFilePath();
            const QString dataHome = platform::dataHome();
            (void)QtConcurrent::run([executable, dataHome] { desktopentry::install(executable, dataHome, true); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_done = false;
};

}  // namespace

int tessaroMain(int argc, char** argv)
{
    chooseDisplayPlatform();
    QApplication::setStyle(new MVKitStyle);
    XRApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaro"));
    QApplication::setDesktopFileName(QStringLiteral("org.tessaro.Tessaro"));
    QApplication::setQuitOnLastWindowClosed(false);

    MVUserDefaults::install();
    RegisterDefaults();
    // Key captions (the movies preview, the keyboard visualizer's style preview) name keys from this layout.
    XRKeyCodeStringSetup();

    // One instance per session, decided before any child process starts.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    XRApplicationBus bus;
    bool noBus = false;
    XRController controller;
    XRApplicationBus::Handlers handlers;
    handlers.activate = [] { XRWindowController::sharedInstance().showWindow(); };
    handlers.open = [&controller](const QStringList& uris) { controller.openURIs(uris); };
    handlers.activateAction = [&controller](const QString& action) { controller.activateDesktopAction(action); };
    handlers.handleURL = [&controller](const QString& url, std::function<void(bool, const QString&)> reply) {
        controller.handleAutomationURL(url, std::move(reply));
    };
    handlers.handleIntent = [](const QString& intent, const QVariantMap& parameters,
                               std::function<void(int, const QVariantMap&)> reply) {
        XRIntents::shared().handle(intent, parameters, std::move(reply));
    };
    if (!bus.claim(handlers, &noBus)) {
        if (noBus) {
            MVLog(kMVLogLevelWarning, "No session bus: links, automation and a second launch do not reach this instance");
        } else {
            // Another instance runs: it takes our links and actions, and we are done.
            return XRApplicationBus::forwardToRunningInstance(arguments) ? EXIT_SUCCESS : EXIT_FAILURE;
        }
    }

    XRWindowController::setIsRecordingQuery([] { return XRRecordingController::sharedInstance().isRecording(); });

    installEngineServices();
    XRMainWindow* window = XRWindowController::sharedInstance().mainWindow();
    controller.buildMenuBar(window->menuBar());
    installShellWindows();
    installUpdateGlue();
    installFeedbackServices();
    MapWatcher mapWatcher;
    window->installEventFilter(&mapWatcher);

    XRTerminationSignals terminationSignals([&controller](int) { controller.quitWithoutAsking(); });
    application.setupHotKeys();
    controller.applicationWillFinishLaunching();
    QTimer::singleShot(0, &controller, [&controller, arguments] {
        controller.applicationDidFinishLaunching();
        controller.openURIs(XRApplicationBus::launchURIs(arguments));
        for (const QString& argument : arguments)
            if (argument.startsWith(QLatin1String("--action=")))
                controller.activateDesktopAction(argument.mid(9));
    });
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, &controller, [&controller](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            controller.applicationDidBecomeActive();
    });
    const int status = application.exec();
    MVLogFlush();
    return status;
}
