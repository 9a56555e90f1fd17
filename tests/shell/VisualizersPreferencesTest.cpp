#include "app/shell/preferences/MVShortcutPickerView.h"
#include "app/shell/preferences/XRKeyboardVisualizerStyleOptionsViewController.h"
#include "app/shell/preferences/XRPrefsVisualizersViewController.h"

#include "PanesTestSupport.h"

#include "app/compositing/visualizers/XRVisualizerStyle.h"
#include "app/compositing/visualizers/XRVisualizerStyleManager.h"
#include "platform/KeyCodes.h"
#include "platform/NotificationCenter.h"

#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class VisualizersPreferences : public shelltest::WithApplication, public testing::Test
{
protected:
    void SetUp() override
    {
        shelltest::freshStandardDefaults();
        XRVisualizerStyleManager::shared().resetForTesting();
        token = platform::NotificationCenter::defaultCenter().addObserver(
            XRVisualizerStyleDidChangeNotificationName, nullptr, [this](const platform::Notification&) { ++saves; });
    }
    void TearDown() override
    {
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        XRVisualizerStyleManager::shared().resetForTesting();
    }
    static std::shared_ptr<XRVisualizerStyleOptions> stored(const QString& type)
    {
        return XRVisualizerStyleManager::shared().styleWithID(XRVisualizerStyleDefaultID, type)->styleOptions();
    }
    static std::vector<std::shared_ptr<MVShortcut>> storedExceptions()
    {
        auto options = stored(XRVisualizerStyleKeyboardType);
        if (auto keys = std::dynamic_pointer_cast<XRKeyboardVisualizerKeysStyleOptions>(options))
            return keys->exceptions;
        if (auto classic = std::dynamic_pointer_cast<XRKeyboardVisualizerClassicStyleOptions>(options))
            return classic->exceptions;
        return {};
    }
    void addException(XRKeyboardVisualizerStyleOptionsViewController* sub, quint64 keyCode)
    {
        sub->addShortcutException();
        ASSERT_FALSE(sub->addShortcutExceptionSheetAddButton()->isEnabled());
        sub->addShortcutExceptionPickerView()->setShortcut(
            MVShortcut::shortcutWithName(QString(), platform::kModifierFlagCommand, keyCode, QString()), true);
        ASSERT_TRUE(sub->addShortcutExceptionSheetAddButton()->isEnabled());
        sub->addShortcutExceptionSheetAddButton()->click();
    }

    platform::ObserverToken token;
    int saves = 0;
};

TEST_F(VisualizersPreferences, ChangingTheKindStoresFreshOptionsOfThatKind)
{
    XRPrefsVisualizersViewController pane;
    pane.loadViewIfNeeded();
    EXPECT_EQ(pane.keyboardVisualizersPopup()->currentData().toString(), XRKeyboardVisualizerKeysID);
    EXPECT_TRUE(qobject_cast<XRKeyboardVisualizerKeysStyleOptionsViewController*>(pane.keyboardStyleOptionsViewController()));
    addException(pane.keyboardStyleOptionsViewController(), platform::VirtualKey::C);
    EXPECT_EQ(storedExceptions().size(), 1u);

    pane.keyboardVisualizerChanged(XRKeyboardVisualizerClassicID);
    EXPECT_TRUE(std::dynamic_pointer_cast<XRKeyboardVisualizerClassicStyleOptions>(stored(XRVisualizerStyleKeyboardType)));
    EXPECT_EQ(pane.keyboardVisualizersPopup()->currentData().toString(), XRKeyboardVisualizerClassicID);
    EXPECT_TRUE(storedExceptions().empty());
    pane.keyboardVisualizerChanged(XRKeyboardVisualizerKeysID);
    EXPECT_TRUE(std::dynamic_pointer_cast<XRKeyboardVisualizerKeysStyleOptions>(stored(XRVisualizerStyleKeyboardType)));
    EXPECT_TRUE(storedExceptions().empty()) << "the old kind's settings are gone";
}

TEST_F(VisualizersPreferences, ExceptionsAreAddedThroughTheSheetAndRemovedTogether)
{
    XRPrefsVisualizersViewController pane;
    pane.loadViewIfNeeded();
    XRKeyboardVisualizerStyleOptionsViewController* sub = pane.keyboardStyleOptionsViewController();
    sub->addShortcutException();
    sub->addShortcutExceptionSheetCancel();
    EXPECT_TRUE(storedExceptions().empty());
    EXPECT_EQ(saves, 0);
    for (const quint64 key : {platform::VirtualKey::C, platform::VirtualKey::V, platform::VirtualKey::X})
        addException(sub, key);
    EXPECT_EQ(storedExceptions().size(), 3u);
    EXPECT_EQ(sub->keyboardShortcutExceptionTable()->count(), 3);
    saves = 0;
    sub->keyboardShortcutExceptionTable()->item(0)->setSelected(true);
    sub->keyboardShortcutExceptionTable()->item(2)->setSelected(true);
    sub->removeShortcutException();
    EXPECT_EQ(saves, 1);
    ASSERT_EQ(storedExceptions().size(), 1u);
    EXPECT_EQ(storedExceptions().front()->keyCode(), platform::VirtualKey::V);
}

TEST_F(VisualizersPreferences, AStoredStyleOfAnotherClassIsShownAsDefaultsAndLeftUntilAnEdit)
{
    // Mouse options stored as the keyboard's default style: decodable, but no sub-pane can edit them.
    XRVisualizerStyleManager::shared().saveStyle(std::make_shared<XRVisualizerStyle>(
        XRVisualizerStyleDefaultID, XRVisualizerStyleKeyboardType, QStringLiteral("Default"),
        std::make_shared<XRMouseVisualizerClassicStyleOptions>()));
    XRVisualizerStyleManager::shared().resetForTesting();
    saves = 0;
    XRPrefsVisualizersViewController pane;
    pane.loadViewIfNeeded();
    EXPECT_TRUE(qobject_cast<XRKeyboardVisualizerKeysStyleOptionsViewController*>(pane.keyboardStyleOptionsViewController()));
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(std::dynamic_pointer_cast<XRMouseVisualizerClassicStyleOptions>(stored(XRVisualizerStyleKeyboardType)));
    pane.keyboardStyleOptionsViewController()->findChild<QDoubleSpinBox*>(QStringLiteral("keysDuration"))->setValue(2.5);
    auto keys = std::dynamic_pointer_cast<XRKeyboardVisualizerKeysStyleOptions>(stored(XRVisualizerStyleKeyboardType));
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->duration, 2.5);
}

TEST_F(VisualizersPreferences, MouseEditsSaveTheMouseStyle)
{
    XRPrefsVisualizersViewController pane;
    pane.loadViewIfNeeded();
    pane.findChild<QDoubleSpinBox*>(QStringLiteral("mouseClickDuration"))->setValue(1.2);
    auto mouse = std::dynamic_pointer_cast<XRMouseVisualizerClassicStyleOptions>(stored(XRVisualizerStyleMouseType));
    ASSERT_TRUE(mouse);
    EXPECT_DOUBLE_EQ(mouse->mouseClickDuration, 1.2);
}

}  // namespace
