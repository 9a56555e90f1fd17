#include "app/shell/preferences/MVShortcutPickerView.h"
#include "app/shell/preferences/XRPrefsGeneralViewController.h"

#include "PanesTestSupport.h"

#include "app/shell/defaults/XRConsents.h"
#include "platform/KeyCodes.h"
#include "platform/UserDefaultsStore.h"

#include <QCheckBox>

#include <gtest/gtest.h>

namespace {

class GeneralPreferences : public shelltest::WithApplication, public testing::Test
{
protected:
    GeneralPreferences() : defaults(shelltest::freshStandardDefaults())
    {
        XRPrefsGeneralViewController::Hooks hooks;
        hooks.setupHotKeys = [this] { ++hotKeySetups; };
        hooks.runWarning = [this](const QString& title, const QString& message) { warnings << title + QLatin1Char('|') + message; };
        hooks.changeActivationPolicy = [this](bool regular) {
            policies << regular;
            return true;
        };
        hooks.askToRelaunch = [this](const QString&, const QString&, std::function<void(bool)>) { ++relaunchQuestions; };
        XRPrefsGeneralViewController::setHooks(hooks);
        pane.loadViewIfNeeded();
    }
    ~GeneralPreferences() override { XRPrefsGeneralViewController::setHooks({}); }

    platform::UserDefaultsStore& defaults;
    XRPrefsGeneralViewController pane;
    int hotKeySetups = 0;
    int relaunchQuestions = 0;
    QStringList warnings;
    QList<bool> policies;
};

TEST_F(GeneralPreferences, EveryPickerIsStrictAndStoresItsNamedShortcut)
{
    for (const auto& entry : XRPrefsGeneralViewController::pickers()) {
        MVShortcutPickerView* picker = pane.pickerForKey(QLatin1String(entry.defaultsKey));
        ASSERT_TRUE(picker) << entry.defaultsKey;
        EXPECT_TRUE(picker->isStrict()) << entry.defaultsKey;
        const auto shortcut = MVShortcut::shortcutWithName(QString(), platform::kModifierFlagCommand | platform::kModifierFlagShift,
                                                           platform::VirtualKey::Digit3, QStringLiteral("3"));
        picker->setShortcut(shortcut, true);
        const QVariantMap stored = defaults.valueForKey(QLatin1String(entry.defaultsKey)).toMap();
        EXPECT_EQ(stored.value(QStringLiteral("name")).toString(), QLatin1String(entry.shortcutName));
        EXPECT_EQ(stored.value(QStringLiteral("modifiers")).toString(), QStringLiteral("Command-Shift"));
        EXPECT_EQ(stored.value(QStringLiteral("keyCode")).toInt(), platform::VirtualKey::Digit3);
    }
    EXPECT_EQ(hotKeySetups, 5);
}

TEST_F(GeneralPreferences, ClearingAPickerStoresAnEmptyDictionary)
{
    MVShortcutPickerView* picker = pane.pickerForKey(QStringLiteral("activationShortcut"));
    ASSERT_TRUE(picker->shortcut()) << "the registered activation shortcut is shown";
    picker->clearShortcut();
    EXPECT_EQ(defaults.valueForKey(QStringLiteral("activationShortcut")), QVariant(QVariantMap()));
    EXPECT_EQ(hotKeySetups, 1);
}

TEST(GeneralPreferencesWarning, NamesTheActivationShortcutWhenThereIsOne)
{
    const QVariantMap shortcut = MVShortcut::shortcutWithName(QStringLiteral("Activation"),
                                                              platform::kModifierFlagCommand | platform::kModifierFlagShift,
                                                              platform::VirtualKey::Digit2, QStringLiteral("2"))
                                     ->dictionary();
    const QString with = XRPrefsGeneralViewController::hiddenApplicationMessage(shortcut);
    EXPECT_TRUE(with.contains(QStringLiteral(" (Super+Shift+2)"))) << with.toStdString();
    EXPECT_FALSE(with.contains(QStringLiteral("%@")));
    const QString without = XRPrefsGeneralViewController::hiddenApplicationMessage({});
    EXPECT_FALSE(without.contains(QLatin1Char('(')));
    EXPECT_FALSE(without.contains(QStringLiteral("%@")));
}

TEST_F(GeneralPreferences, TurningOffTheLastWayBackWarnsOnce)
{
    defaults.setValue(QStringLiteral("showInDock"), false);
    ASSERT_TRUE(shelltest::waitUntil([&] { return !pane.checkboxForKey(QStringLiteral("showInDock"))->isChecked(); }));
    EXPECT_TRUE(warnings.isEmpty()) << "the panel icon is still there";
    defaults.setValue(QStringLiteral("showStatusItem"), false);
    ASSERT_TRUE(shelltest::waitUntil([&] { return !warnings.isEmpty(); }));
    shelltest::waitUntil([] { return false; }, 100);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("(Super+Shift+2)"))) << warnings.first().toStdString();
}

TEST_F(GeneralPreferences, TheDockSwitchNeverAsksToRelaunchWhenItSucceeds)
{
    QCheckBox* dock = pane.checkboxForKey(QStringLiteral("showInDock"));
    dock->click();
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("showInDock")));
    dock->click();
    EXPECT_EQ(policies, (QList<bool>{false, true}));
    EXPECT_EQ(relaunchQuestions, 0);
    XRPrefsGeneralViewController::Hooks failing;
    failing.changeActivationPolicy = [](bool) { return false; };
    failing.askToRelaunch = [this](const QString&, const QString&, std::function<void(bool)>) { ++relaunchQuestions; };
    XRPrefsGeneralViewController::setHooks(failing);
    dock->click();
    EXPECT_EQ(relaunchQuestions, 1);
}

TEST_F(GeneralPreferences, StoredConsentsShowAndCanBeTakenBack)
{
    consents::setLinkCommandsAlwaysAllowed(true);
    consents::setErrorReportConsent(XRErrorReportConsent::Allowed);
    QCheckBox* links = pane.checkboxForKey(XRLinkCommandsAlwaysAllowedKey);
    QCheckBox* reports = pane.checkboxForKey(XRErrorReportConsentKey);
    ASSERT_TRUE(shelltest::waitUntil([&] { return links->isChecked() && reports->isChecked(); }));
    links->click();
    reports->click();
    EXPECT_FALSE(consents::linkCommandsAlwaysAllowed());
    EXPECT_EQ(consents::errorReportConsent(), XRErrorReportConsent::Declined);
}

}  // namespace
