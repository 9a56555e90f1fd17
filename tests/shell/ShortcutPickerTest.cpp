#include "app/shell/preferences/MVShortcutPickerView.h"

#include "PanesTestSupport.h"

#include "platform/KeyCodes.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// X11 key codes of the U.S. layout: evdev + 8.
constexpr quint32 kX11A = 38, kX11F5 = 71, kX11Left = 113, kX11Escape = 9, kX11Three = 12, kX11ShiftL = 50, kX11Tab = 23;

struct KeyCase {
    const char* name;
    bool strict;
    quint32 x11Keycode;
    Qt::KeyboardModifiers modifiers;
    QString text;
    bool recorded;
    quint64 keyCode;
    quint64 modifierFlags;
};

class ShortcutPickerKeys : public shelltest::WithApplication, public testing::TestWithParam<KeyCase> {};

// The key goes through the widget as a person's key press does: the picker is focused by a click first.
TEST_P(ShortcutPickerKeys, RecordsWhatTheModeAllows)
{
    const KeyCase& c = GetParam();
    QWidget window;
    MVShortcutPickerView picker(&window);
    picker.setGeometry(10, 10, 200, 24);
    picker.setIsStrict(c.strict);
    const auto previous = MVShortcut::shortcutWithName(QString(), platform::kModifierFlagCommand, platform::VirtualKey::Digit2, QStringLiteral("2"));
    picker.setShortcut(previous);
    int actions = 0;
    QObject::connect(&picker, &MVShortcutPickerView::shortcutChanged, [&] { ++actions; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(shelltest::waitUntil([&] { return window.isActiveWindow(); }));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 12), QPointF(30, 22), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&picker, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 12), QPointF(30, 22), Qt::LeftButton, {}, {});
    QCoreApplication::sendEvent(&picker, &release);
    ASSERT_TRUE(picker.isRecording());

    QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, c.modifiers, c.x11Keycode, c.x11Keycode, 0, c.text);
    QCoreApplication::sendEvent(&picker, &key);
    if (c.recorded) {
        ASSERT_TRUE(picker.shortcut()) << c.name;
        EXPECT_EQ(picker.shortcut()->keyCode(), c.keyCode) << c.name;
        EXPECT_EQ(picker.shortcut()->modifiers(), c.modifierFlags) << c.name;
        EXPECT_EQ(actions, 1) << c.name;
        EXPECT_FALSE(picker.isRecording()) << c.name << ": a recorded key ends the recording";
    } else {
        EXPECT_EQ(picker.shortcut(), previous) << c.name;
        EXPECT_EQ(actions, 0) << c.name;
        EXPECT_TRUE(picker.isRecording()) << c.name << ": a refused key keeps it recording";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ShortcutPickerKeys, testing::Values(
    KeyCase{"strict letter", true, kX11A, {}, QStringLiteral("a"), false, 0, 0},
    KeyCase{"strict shifted letter", true, kX11A, Qt::ShiftModifier, QStringLiteral("A"), true, platform::VirtualKey::A, platform::kModifierFlagShift},
    KeyCase{"strict F5 alone", true, kX11F5, {}, QString(), true, platform::VirtualKey::F5, 0},
    KeyCase{"strict arrow alone", true, kX11Left, {}, QString(), true, platform::VirtualKey::LeftArrow, 0},
    KeyCase{"strict Super+Shift+3", true, kX11Three, Qt::MetaModifier | Qt::ShiftModifier, QStringLiteral("#"), true,
            platform::VirtualKey::Digit3, platform::kModifierFlagCommand | platform::kModifierFlagShift},
    KeyCase{"strict Alt+Control+A", true, kX11A, Qt::AltModifier | Qt::ControlModifier, QString(), true,
            platform::VirtualKey::A, platform::kModifierFlagOption | platform::kModifierFlagControl},
    KeyCase{"modifier key alone", true, kX11ShiftL, Qt::ShiftModifier, QString(), false, 0, 0},
    KeyCase{"unknown key code", false, 3, {}, QString(), false, 0, 0},
    KeyCase{"lenient letter", false, kX11A, {}, QStringLiteral("a"), true, platform::VirtualKey::A, 0},
    KeyCase{"lenient Escape", false, kX11Escape, {}, QStringLiteral("\x1b"), true, platform::VirtualKey::Escape, 0},
    KeyCase{"lenient Tab", false, kX11Tab, {}, QStringLiteral("\t"), true, platform::VirtualKey::Tab, 0}),
    [](const testing::TestParamInfo<KeyCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

class ShortcutPickerClearButton : public shelltest::WithApplication, public testing::Test
{
protected:
    ShortcutPickerClearButton()
    {
        picker.setGeometry(0, 0, 200, 24);
        QObject::connect(&picker, &MVShortcutPickerView::shortcutChanged, [this] { ++actions; });
        picker.setShortcut(MVShortcut::shortcutWithName(QString(), platform::kModifierFlagShift, platform::VirtualKey::F5, QString()));
    }
    void mouse(QEvent::Type type, QPoint at)
    {
        QMouseEvent event(type, QPointF(at), QPointF(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
        QCoreApplication::sendEvent(&picker, &event);
    }
    MVShortcutPickerView picker;
    int actions = 0;
    const QPoint inside = MVShortcutPickerView::rectForClearButton(QRect(0, 0, 200, 24)).center();
    const QPoint outside{60, 12};
};

TEST_F(ShortcutPickerClearButton, SitsFourPointsFromTheRightEdgeCentred)
{
    EXPECT_EQ(MVShortcutPickerView::rectForClearButton(QRect(0, 0, 200, 24)), QRect(182, 5, 14, 14));
    EXPECT_EQ(MVShortcutPickerView::rectForClearButton(QRect(10, 20, 100, 30)), QRect(92, 28, 14, 14));
}

TEST_F(ShortcutPickerClearButton, DraggingOutCancelsAndBackInClears)
{
    mouse(QEvent::MouseButtonPress, inside);
    EXPECT_TRUE(picker.isClearButtonHighlighted());
    mouse(QEvent::MouseMove, outside);
    EXPECT_FALSE(picker.isClearButtonHighlighted());
    mouse(QEvent::MouseButtonRelease, outside);
    EXPECT_TRUE(picker.shortcut());
    EXPECT_EQ(actions, 0);

    mouse(QEvent::MouseButtonPress, inside);
    mouse(QEvent::MouseMove, outside);
    mouse(QEvent::MouseMove, inside);
    EXPECT_TRUE(picker.isClearButtonHighlighted());
    mouse(QEvent::MouseButtonRelease, inside);
    EXPECT_FALSE(picker.shortcut());
    EXPECT_EQ(actions, 1);

    // An empty picker's clear button still sends the action.
    mouse(QEvent::MouseButtonPress, inside);
    mouse(QEvent::MouseButtonRelease, inside);
    EXPECT_EQ(actions, 2);
    EXPECT_EQ(picker.stringValue(), QString());
}

TEST_F(ShortcutPickerClearButton, SettingFromCodeSendsNothing)
{
    picker.setShortcut(nullptr);
    picker.setShortcut(MVShortcut::shortcutWithName(QString(), 0, platform::VirtualKey::F5, QString()));
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(picker.stringValue(), QStringLiteral("F5"));
}

}  // namespace
