#include "app/shell/XRController.h"
#include "app/shell/window/XRWindowController.h"

#include "PanesTestSupport.h"
#include "ShellTestSupport.h"

#include "platform/UserDefaultsStore.h"
#include "update/MVUpdater.h"

#include <QDateTime>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The launch steps against stand-ins for the windows and services they open: which run, and in which order, for
// each kind of launch.
struct LaunchCase {
    const char* name;
    bool versionStored;      // applicationVersionAtLastLaunch has a value
    bool checkDateStored;    // the updater's last check date has one
    bool tourSupported;
    bool welcomeNeedsToShow;
    bool firstLaunch;
    QStringList steps;
    bool mainWindowShown;
};

void PrintTo(const LaunchCase& c, std::ostream* out)
{
    *out << c.name;
}

class LaunchOrder : public testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchOrder, StepsRunInTheirOrderOnce)
{
    const LaunchCase& c = GetParam();
    shellTestApplication();
    platform::UserDefaultsStore& defaults = shelltest::freshStandardDefaults();
    if (c.versionStored)
        defaults.setValue(QStringLiteral("applicationVersionAtLastLaunch"), QStringLiteral("41"));
    if (c.checkDateStored)
        defaults.setValue(MVUpdatePrefLastUpdateCheckDateKey, QDateTime::currentDateTimeUtc());

    QStringList steps;
    bool welcomeShowing = false;
    XRController::Hooks hooks;
    hooks.moveToApplicationsFolderIfNecessary = [&] { steps += QStringLiteral("mover"); };
    hooks.welcomeTourIsSupported = [&] { return c.tourSupported; };
    hooks.welcomeNeedsToShowAtLaunch = [&] { return c.welcomeNeedsToShow; };
    hooks.welcomeIsShowing = [&] { return welcomeShowing; };
    hooks.showWelcome = [&](bool tour) {
        steps += tour ? QStringLiteral("tour") : QStringLiteral("welcome");
        welcomeShowing = true;
    };
    hooks.offerCrashReports = [&] {
        // The window, when it is shown, is already there when the reports are offered.
        steps += XRWindowController::sharedInstance().window()->isVisible() ? QStringLiteral("crash reports after window")
                                                                           : QStringLiteral("crash reports");
    };
    XRController::setHooks(hooks);
    XRWindowController::sharedInstance().window()->hide();

    XRController controller;
    controller.applicationWillFinishLaunching();
    EXPECT_TRUE(steps.isEmpty()) << "nothing of the later steps runs before the launch has finished";
    controller.applicationDidFinishLaunching();
    EXPECT_EQ(controller.isFirstLaunch(), c.firstLaunch);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("applicationVersionAtLastLaunch")).isEmpty(), false)
        << "the version is stored after the first-launch decision";
    controller.applicationDidBecomeActive();
    controller.applicationDidBecomeActive();  // only the first activation offers the reports

    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(XRWindowController::sharedInstance().window()->isVisible(), c.mainWindowShown);
    XRWindowController::sharedInstance().window()->hide();
    XRController::setHooks({});
}

INSTANTIATE_TEST_SUITE_P(Launches, LaunchOrder, testing::Values(
    LaunchCase{"FirstLaunchShowsTheWelcome", false, false, true, false, true,
               {"mover", "welcome", "crash reports"}, false},
    LaunchCase{"FirstLaunchWithoutATourShowsTheWindow", false, false, false, false, true,
               {"mover", "crash reports after window"}, true},
    LaunchCase{"ALaterLaunchShowsTheWindow", true, false, true, false, false,
               {"mover", "crash reports after window"}, true},
    LaunchCase{"ACheckDateAloneCountsAsLaunchedBefore", false, true, true, false, false,
               {"mover", "crash reports after window"}, true},
    LaunchCase{"AnUnfinishedWelcomeShowsAgain", true, false, true, true, false,
               {"mover", "welcome", "crash reports"}, false}),
    [](const testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

}  // namespace
