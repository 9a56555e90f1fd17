#include "foundation/MVHotKey.h"
#include "foundation/MVHotKeyCenter.h"

#include "platform/KeyCodes.h"
#include "platform/X11Connection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <vector>

using namespace platform;

namespace {

struct CFree
{
    void operator()(void* pointer) const { std::free(pointer); }
};

// Hot keys are X11 grabs read on the main thread's event loop; each test drives a real X server through XTest.
// Tests that register hot keys use keys of their own, because the test programs share one X server; only one
// test types, because modifiers and locks held by one program would change the keys another one types.
class HotKeys : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "tests_foundation";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);  // lives as long as the program
        }
    }

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X server (DISPLAY is unset)";
        m_connection = platform::connectToDisplay(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(m_connection), 0);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }

    void TearDown() override
    {
        if (!m_connection)
            return;
        // Only a test that typed puts the keyboard back: the lock state is shared with the other test programs.
        if (m_typed) {
            for (auto it = m_held.rbegin(); it != m_held.rend(); ++it)
                fake(XCB_KEY_RELEASE, *it);
            setLocks(false, false);
        }
        xcb_disconnect(m_connection);
    }

    static quint8 x11Key(quint16 virtualKey) { return *keycodes::x11KeycodeFromVirtualKeyCode(virtualKey); }

    void fake(quint8 type, quint8 keycode)
    {
        xcb_test_fake_input(m_connection, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        m_typed = true;
        if (type == XCB_KEY_PRESS)
            m_held.push_back(keycode);
        else
            std::erase(m_held, keycode);
        sync();
    }
    void press(quint16 virtualKey) { fake(XCB_KEY_PRESS, x11Key(virtualKey)); }
    void release(quint16 virtualKey) { fake(XCB_KEY_RELEASE, x11Key(virtualKey)); }
    void tap(quint16 virtualKey)
    {
        press(virtualKey);
        release(virtualKey);
    }

    // A round trip: the server has handled every request sent before.
    void sync()
    {
        std::unique_ptr<xcb_get_input_focus_reply_t, CFree> reply(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    quint16 keyboardState()
    {
        std::unique_ptr<xcb_query_pointer_reply_t, CFree> reply(
            xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr));
        return reply ? reply->mask : 0;
    }

    // Caps Lock is the Lock modifier, Num Lock the keypad-clear key's Mod2 on the server's keymap.
    void setLocks(bool capsLock, bool numLock)
    {
        if (bool(keyboardState() & kX11LockMask) != capsLock)
            tap(VirtualKey::CapsLock);
        if (bool(keyboardState() & kX11Mod2Mask) != numLock)
            tap(VirtualKey::KeypadClear);
    }

    // Runs the main thread's event loop, where the hot keys' events arrive, for a while or until `done`.
    static bool runEventLoop(int timeoutMs, const std::function<bool()>& done = {})
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!(done && done()) && elapsed.elapsed() < timeoutMs) {
            QEventLoop loop;
            QTimer::singleShot(10, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return done && done();
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    std::vector<quint8> m_held;
    bool m_typed = false;
};

struct FireCase
{
    const char* name;
    quint16 key;
    quint64 flags;
    std::vector<quint16> modifierKeys;
    bool capsLock;
    bool numLock;
    bool releaseModifiersFirst;
    int holdMs = 150;
};

TEST_F(HotKeys, FireOnceOnReleaseInEveryLockStateUntilUnregistered)
{
    // Not control-option with a function key: the server keeps those for switching virtual terminals.
    const quint64 controlOption = kModifierFlagControl | kModifierFlagOption;
    const quint64 commandShift = kModifierFlagCommand | kModifierFlagShift;
    const FireCase cases[] = {
        {"control-option", VirtualKey::H, controlOption, {VirtualKey::Control, VirtualKey::Option}, false, false, false},
        {"with caps lock", VirtualKey::H, controlOption, {VirtualKey::Control, VirtualKey::Option}, true, false, false},
        {"with num lock", VirtualKey::H, controlOption, {VirtualKey::Control, VirtualKey::Option}, false, true, false},
        {"with both locks", VirtualKey::H, controlOption, {VirtualKey::Control, VirtualKey::Option}, true, true, false},
        {"command-shift", VirtualKey::U, commandShift, {VirtualKey::Command, VirtualKey::Shift}, false, false, false},
        {"modifiers let go first", VirtualKey::U, commandShift, {VirtualKey::Command, VirtualKey::Shift}, true, true, true},
        {"function bit alone", VirtualKey::F11, kModifierFlagFunction, {}, false, true, false},
        // Held past the server's auto-repeat delay: the repeats must not fire it again.
        {"held down", VirtualKey::H, controlOption, {VirtualKey::Control, VirtualKey::Option}, false, false, false, 1200},
    };
    MVHotKeyCenter& center = MVHotKeyCenter::sharedHotKeyCenter();

    for (const FireCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MVHotKey::KeyEvent> events;
        auto hotKey = center.registerHotKeyWithKeyCode(c.key, c.flags, [&](MVHotKey&, const MVHotKey::KeyEvent& event) {
            events.push_back(event);
        });
        ASSERT_TRUE(hotKey);
        setLocks(c.capsLock, c.numLock);

        for (quint16 modifier : c.modifierKeys)
            press(modifier);
        press(c.key);
        runEventLoop(c.holdMs);
        EXPECT_TRUE(events.empty()) << "fired on the press";
        if (c.releaseModifiersFirst) {
            for (quint16 modifier : c.modifierKeys)
                release(modifier);
        }
        release(c.key);
        for (quint16 modifier : c.modifierKeys)
            release(modifier);
        EXPECT_TRUE(runEventLoop(5000, [&] { return !events.empty(); })) << "did not fire on the release";
        runEventLoop(150);
        ASSERT_EQ(events.size(), 1u);

        const MVHotKey::KeyEvent& event = events.front();
        EXPECT_EQ(event.type, 11);
        EXPECT_EQ(event.keyCode, c.key);
        EXPECT_EQ(event.windowNumber, -1);
        EXPECT_FALSE(event.isARepeat);
        EXPECT_TRUE(event.characters.isEmpty());
        EXPECT_GT(event.timestamp, 0);
        const quint64 heldAtRelease = c.releaseModifiersFirst ? 0 : (c.flags & kShortcutModifierFlagsMask);
        EXPECT_EQ(event.modifierFlags & kShortcutModifierFlagsMask, heldAtRelease);
        EXPECT_EQ(bool(event.modifierFlags & kModifierFlagCapsLock), c.capsLock);

        // The same keys once more after unregistering: nothing fires.
        center.unregisterHotKey(hotKey);
        EXPECT_FALSE(hotKey->hotKeyRef());
        for (quint16 modifier : c.modifierKeys)
            press(modifier);
        tap(c.key);
        for (quint16 modifier : c.modifierKeys)
            release(modifier);
        runEventLoop(200);
        EXPECT_EQ(events.size(), 1u) << "fired after unregistering";
    }

    // A handler may unregister its own hot key while it runs.
    int calls = 0;
    std::shared_ptr<MVHotKey> oneShot = center.registerHotKeyWithKeyCode(
        VirtualKey::F12, 0, [&](MVHotKey& hotKey, const MVHotKey::KeyEvent&) {
            ++calls;
            center.unregisterHotKeyWithKeyCode(hotKey.keyCode(), hotKey.modifierFlags());
        });
    ASSERT_TRUE(oneShot);
    oneShot.reset();  // the centre holds the only reference now
    setLocks(false, false);
    tap(VirtualKey::F12);
    EXPECT_TRUE(runEventLoop(5000, [&] { return calls == 1; }));
    tap(VirtualKey::F12);
    runEventLoop(200);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(center.hasRegisteredHotKeyWithKeyCode(VirtualKey::F12, 0));
}

TEST_F(HotKeys, ASecondRegistrationOfTheSameKeyAndFlagsIsRefused)
{
    MVHotKeyCenter& center = MVHotKeyCenter::sharedHotKeyCenter();
    const quint64 flags = kModifierFlagCommand | kModifierFlagShift;
    auto first = center.registerHotKeyWithKeyCode(VirtualKey::J, flags, nullptr);
    ASSERT_TRUE(first);
    EXPECT_FALSE(center.registerHotKeyWithKeyCode(VirtualKey::J, flags, nullptr));
    // Caps lock and the function bit take no part in the grab, so these would grab the same combination.
    EXPECT_FALSE(center.registerHotKeyWithKeyCode(VirtualKey::J, flags | kModifierFlagCapsLock, nullptr));
    EXPECT_FALSE(center.registerHotKeyWithKeyCode(VirtualKey::J, flags | kModifierFlagFunction, nullptr));
    const auto registered = center.registeredHotKeys();
    EXPECT_EQ(std::count_if(registered.begin(), registered.end(),
                            [](const auto& hotKey) { return hotKey->keyCode() == VirtualKey::J; }),
              1);
    EXPECT_TRUE(center.hasRegisteredHotKeyWithKeyCode(VirtualKey::J, flags));

    center.unregisterHotKeyWithKeyCode(VirtualKey::J, flags);
    EXPECT_FALSE(center.hasRegisteredHotKeyWithKeyCode(VirtualKey::J, flags));
    EXPECT_FALSE(first->hotKeyRef());
    auto again = center.registerHotKeyWithKeyCode(VirtualKey::J, flags, nullptr);
    EXPECT_TRUE(again);
    center.unregisterHotKey(again);
}

TEST_F(HotKeys, IdsCountUpAndARefusedRegistrationTakesNone)
{
    // Another program holds control-L.
    const quint8 keyL = x11Key(VirtualKey::L);
    xcb_generic_error_t* grabError = xcb_request_check(
        m_connection, xcb_grab_key_checked(m_connection, 1, m_root, kX11ControlMask, keyL, XCB_GRAB_MODE_ASYNC,
                                           XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(grabError, nullptr);

    MVHotKeyCenter& center = MVHotKeyCenter::sharedHotKeyCenter();
    auto first = center.registerHotKeyWithKeyCode(VirtualKey::K, kModifierFlagControl, nullptr);
    ASSERT_TRUE(first);
    EXPECT_GE(first->hotKeyID(), 1u);
    EXPECT_FALSE(center.registerHotKeyWithKeyCode(VirtualKey::L, kModifierFlagControl, nullptr));
    EXPECT_FALSE(center.hasRegisteredHotKeyWithKeyCode(VirtualKey::L, kModifierFlagControl));
    EXPECT_FALSE(center.registerHotKeyWithKeyCode(0x34, kModifierFlagControl, nullptr)) << "a code without a key";
    auto second = center.registerHotKeyWithKeyCode(VirtualKey::O, kModifierFlagControl, nullptr);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->hotKeyID(), first->hotKeyID() + 1);

    // A hot key that is let go unregisters itself; its combination is free again.
    center.unregisterHotKeyWithKeyCode(VirtualKey::O, kModifierFlagControl);
    second.reset();
    {
        MVHotKey direct(VirtualKey::O, kModifierFlagControl, nullptr);
        ASSERT_TRUE(direct.registerHotKey());
        EXPECT_EQ(direct.hotKeyID(), first->hotKeyID() + 2);
        EXPECT_TRUE(direct.hotKeyRef());
    }
    MVHotKey afterwards(VirtualKey::O, kModifierFlagControl, nullptr);
    EXPECT_TRUE(afterwards.registerHotKey());
    afterwards.unregisterHotKey();
    center.unregisterHotKey(first);
}

struct DescriptionCase
{
    quint64 flags;
    const char* flagsText;
};

const DescriptionCase kDescriptionCases[] = {
    {kModifierFlagShift, "(NSEventModifierFlagShift)"},
    {kModifierFlagOption | kModifierFlagControl, "(NSEventModifierFlagControl | NSEventModifierFlagOption)"},
    {kModifierFlagControl | kModifierFlagCommand | kModifierFlagShift | kModifierFlagOption | kModifierFlagFunction,
     "(NSEventModifierFlagControl | NSEventModifierFlagCommand | NSEventModifierFlagShift | "
     "NSEventModifierFlagOption)"},
    {kModifierFlagCapsLock, "ERROR: No valid flags"},
    {kModifierFlagFunction, "ERROR: No valid flags"},
    {0, "ERROR: No valid flags"},
};

void PrintTo(const DescriptionCase& c, std::ostream* out)
{
    *out << "flags 0x" << std::hex << c.flags;
}

class MVHotKeyDescription : public testing::TestWithParam<DescriptionCase> {};

TEST_P(MVHotKeyDescription, NamesKeyAndFlags)
{
    const MVHotKey hotKey(12, GetParam().flags, nullptr);
    const QString description = hotKey.description();
    EXPECT_TRUE(description.startsWith(QStringLiteral("<MVHotKey: 0x"))) << qPrintable(description);
    EXPECT_TRUE(description.endsWith(QStringLiteral(">\n\t(key: 12\n\tflags: %1)").arg(QLatin1String(GetParam().flagsText))))
        << qPrintable(description);
}

INSTANTIATE_TEST_SUITE_P(Flags, MVHotKeyDescription, testing::ValuesIn(kDescriptionCases));

TEST(MVHotKey, EqualByKeyCodeAndFlagsWhateverTheHandler)
{
    int calls = 0;
    MVHotKey a(7, kModifierFlagCommand, [&](MVHotKey&, const MVHotKey::KeyEvent&) { ++calls; });
    const MVHotKey b(7, kModifierFlagCommand, nullptr);
    const MVHotKey c(7, kModifierFlagOption, nullptr);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_EQ(a.hash(), 7 + kModifierFlagCommand);
    a.invokeWithEvent({});
    EXPECT_EQ(calls, 1);
    MVHotKey(7, 0, nullptr).invokeWithEvent({});  // no handler: nothing to call
}

}  // namespace
