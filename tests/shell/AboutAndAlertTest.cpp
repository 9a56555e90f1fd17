#include "app/shell/about/XRAboutViewController.h"
#include "app/shell/about/XRAboutWindowController.h"
#include "app/shell/about/XRReleaseNotesWindowController.h"
#include "app/shell/permissions/XRInputMonitoringPermissionAlert.h"

#include "PanesTestSupport.h"

#include "platform/UserDefaultsStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace {

class AboutWindow : public shelltest::WithApplication, public testing::Test
{
protected:
    void SetUp() override
    {
        defaults = &shelltest::freshStandardDefaults();
        XRAboutViewController::setModifierSource([this] { return held; });
    }
    void TearDown() override { XRAboutViewController::setModifierSource({}); }
    platform::UserDefaultsStore* defaults = nullptr;
    Qt::KeyboardModifiers held;
};

TEST_F(AboutWindow, AltAtOpeningShowsTheDebugLoggingChoiceUntilTheNextOpening)
{
    XRAboutWindowController about;
    XRAboutViewController* view = about.viewController();
    EXPECT_TRUE(view->versionField()->text().startsWith(QStringLiteral("Version ")));
    EXPECT_TRUE(view->versionField()->text().contains(QLatin1Char('(')));

    held = Qt::AltModifier;
    about.showWindow();
    EXPECT_FALSE(view->debugLoggingPopup()->isHidden());
    EXPECT_FALSE(view->debugLoggingLabel()->isHidden());
    // Already shown: only brought forward, the controls keep their state.
    held = {};
    about.showWindow();
    EXPECT_FALSE(view->debugLoggingPopup()->isHidden());
    about.window()->close();
    about.showWindow();
    EXPECT_TRUE(view->debugLoggingPopup()->isHidden());
    about.window()->close();

    defaults->setValue(XRAboutViewController::kDebugLoggingKey, qint64(3));
    about.showWindow();
    EXPECT_FALSE(view->debugLoggingPopup()->isHidden()) << "level 3 shows it without Alt";
    view->debugLoggingPopup()->activated(1);
    EXPECT_EQ(defaults->integerForKey(XRAboutViewController::kDebugLoggingKey), 1);
}

TEST_F(AboutWindow, ReleaseNotesReloadFromTheStartAndFollowOnlyTheirOwnLinksInPlace)
{
    XRReleaseNotesWindowController notes;
    notes.showWindow();
    ASSERT_TRUE(notes.webView());
    EXPECT_TRUE(notes.webView()->toPlainText().contains(QStringLiteral("What's New")));
    notes.webView()->anchorClicked(QUrl(QStringLiteral("acknowledgements.html")));
    EXPECT_TRUE(notes.webView()->toPlainText().contains(QStringLiteral("Acknowledgements")));
    notes.window()->close();
    EXPECT_FALSE(notes.webView()) << "the view goes with the window";
    notes.showWindow();
    EXPECT_TRUE(notes.webView()->toPlainText().contains(QStringLiteral("What's New")));
    EXPECT_TRUE(XRReleaseNotesWindowController::loadsInPlace(QUrl(QStringLiteral("acknowledgements.html"))));
    EXPECT_FALSE(XRReleaseNotesWindowController::loadsInPlace(QUrl(QStringLiteral("https://www.gnu.org/"))));
    EXPECT_FALSE(XRReleaseNotesWindowController::loadsInPlace(QUrl(QStringLiteral("../tour/splash.html"))));
}

class PermissionAlert : public shelltest::WithApplication, public testing::Test
{
protected:
    void SetUp() override
    {
        defaults = &shelltest::freshStandardDefaults();
        XRInputMonitoringPermissionAlert::setTrustSource([this] { return trusted; });
    }
    void TearDown() override { XRInputMonitoringPermissionAlert::setTrustSource({}); }
    platform::UserDefaultsStore* defaults = nullptr;
    bool trusted = false;
};

TEST_F(PermissionAlert, NeverShownWhenTrustedAndTheBoxStopsTheWarning)
{
    trusted = true;
    EXPECT_FALSE(XRInputMonitoringPermissionAlert::shouldDisplayAlert());
    trusted = false;
    EXPECT_TRUE(XRInputMonitoringPermissionAlert::shouldDisplayAlert());
    auto alert = XRInputMonitoringPermissionAlert::fullAlert();
    const bool result = alert->runModal([](XRInputMonitoringPermissionAlert& shown) {
        EXPECT_EQ(shown.phase(), XRInputMonitoringPermissionAlert::Phase::Question);
        EXPECT_FALSE(shown.suppressionCheckbox()->isHidden());
        shown.suppressionCheckbox()->setChecked(true);
        shown.firstButton()->click();
    });
    EXPECT_TRUE(result);
    EXPECT_FALSE(defaults->boolForKey(XRInputMonitoringPermissionAlert::kWarnKey));
    EXPECT_FALSE(XRInputMonitoringPermissionAlert::shouldDisplayAlert());
}

TEST_F(PermissionAlert, TrustArrivingWhileShownTurnsItIntoAConfirmationAndBack)
{
    auto alert = XRInputMonitoringPermissionAlert::fullAlert();
    alert->runModal([this](XRInputMonitoringPermissionAlert& shown) {
        trusted = true;
        // The poll sees it within half a second.
        EXPECT_TRUE(shelltest::waitUntil([&] { return shown.phase() == XRInputMonitoringPermissionAlert::Phase::Finished; }, 2000));
        EXPECT_EQ(shown.alert()->text(), QStringLiteral("Tessaro can now record and display keyboard presses."));
        EXPECT_EQ(shown.firstButton()->text(), QStringLiteral("Continue"));
        EXPECT_TRUE(shown.suppressionCheckbox()->isHidden());
        trusted = false;
        shown.timerCheckIfStillNeeded();
        EXPECT_EQ(shown.phase(), XRInputMonitoringPermissionAlert::Phase::Question);
        EXPECT_FALSE(shown.suppressionCheckbox()->isHidden());
        shown.firstButton()->click();
    });
    EXPECT_TRUE(defaults->boolForKey(XRInputMonitoringPermissionAlert::kWarnKey)) << "the box was not ticked";
}

}  // namespace
