#include "app/shell/preferences/XRShellWindows.h"

#include "app/shell/XRApplication.h"
#include "app/shell/XRController.h"
#include "app/shell/about/XRAboutWindowController.h"
#include "app/shell/preferences/XRPrefsGeneralViewController.h"
#include "app/shell/preferences/XRPrefsWindowController.h"
#include "app/shell/welcome/XRWelcomeTour.h"
#include "app/shell/window/XRWindowController.h"

void installShellWindows()
{
    XRController::Hooks& hooks = XRController::hooks();
    hooks.showAbout = [] { XRAboutWindowController::sharedInstance()->showWindow(); };
    hooks.showPreferences = [] { XRPrefsWindowController::sharedInstance()->showWindow(); };
    hooks.showWelcome = [](bool tour) {
        XRWelcomeTour* welcome = XRWelcomeTour::sharedInstance();
        if (tour)
            welcome->showTour();
        else
            welcome->showWelcome();
    };
    hooks.welcomeTourIsSupported = [] { return XRWelcomeTour::isSupported(); };
    hooks.welcomeNeedsToShowAtLaunch = [] { return XRWelcomeTour::needsToShowAtLaunch(); };
    hooks.welcomeIsShowing = [] {
        XRWelcomeTour* welcome = XRWelcomeTour::sharedInstance();
        return welcome && welcome->window()->isVisible();
    };

    XRWelcomeTour::Hooks welcome;
    welcome.isMainWindowVisible = [] { return XRWindowController::sharedInstance().window()->isVisible(); };
    welcome.showMainWindow = [] { XRWindowController::sharedInstance().showWindow(); };
    XRWelcomeTour::setHooks(welcome);

    XRPrefsGeneralViewController::Hooks general;
    // The desktop has no dock to leave: the taskbar entry follows the windows, so the switch always succeeds.
    general.changeActivationPolicy = [](bool) { return true; };
    general.setupHotKeys = [] {
        if (XRApplication* application = XRApplication::instance())
            application->setupHotKeys();
    };
    general.checkForUpdate = [] {
        if (XRController* controller = XRController::sharedInstance())
            controller->checkForUpdate();
    };
    general.activateApplication = [] {
        if (XRPrefsWindowController::hasSharedInstance()) {
            QWidget* window = XRPrefsWindowController::sharedInstance()->window();
            if (window->isVisible()) {
                window->raise();
                window->activateWindow();
            }
        }
    };
    XRPrefsGeneralViewController::setHooks(general);
}
