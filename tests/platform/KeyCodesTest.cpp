#include "platform/KeyCodes.h"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <cctype>
#include <ostream>

namespace keycodes = platform::keycodes;
namespace VirtualKey = platform::VirtualKey;

namespace {

struct KeyCase
{
    const char* name;
    quint32 evdev;
    quint16 virtualKey;
};

// Key codes that files and defaults depend on, each with the Linux key at its place.
const KeyCase kKeyCases[] = {
    {"a", KEY_A, 0},           {"s", KEY_S, 1},           {"z", KEY_Z, 6},
    {"q", KEY_Q, 12},          {"1", KEY_1, 18},          {"2", KEY_2, 19},
    {"0", KEY_0, 29},          {"return", KEY_ENTER, 36}, {"tab", KEY_TAB, 48},
    {"space", KEY_SPACE, 49},  {"grave", KEY_GRAVE, 50},  {"delete", KEY_BACKSPACE, 51},
    {"escape", KEY_ESC, 53},   {"right command", KEY_RIGHTMETA, 54}, {"command", KEY_LEFTMETA, 55},
    {"shift", KEY_LEFTSHIFT, 56}, {"caps lock", KEY_CAPSLOCK, 57}, {"option", KEY_LEFTALT, 58},
    {"control", KEY_LEFTCTRL, 59}, {"right option", KEY_RIGHTALT, 61}, {"keypad clear", KEY_NUMLOCK, 71},
    {"keypad decimal", KEY_KPDOT, 65}, {"keypad enter", KEY_KPENTER, 76}, {"keypad 0", KEY_KP0, 82},
    {"keypad 7", KEY_KP7, 89}, {"keypad 8", KEY_KP8, 91},  {"keypad 9", KEY_KP9, 92},
    {"iso section", KEY_102ND, 10}, {"help", KEY_INSERT, 114}, {"home", KEY_HOME, 115},
    {"page up", KEY_PAGEUP, 116}, {"forward delete", KEY_DELETE, 117}, {"end", KEY_END, 119},
    {"page down", KEY_PAGEDOWN, 121}, {"left", KEY_LEFT, 123}, {"right", KEY_RIGHT, 124},
    {"down", KEY_DOWN, 125},   {"up", KEY_UP, 126},
    {"F1", KEY_F1, 122},       {"F2", KEY_F2, 120},       {"F3", KEY_F3, 99},
    {"F4", KEY_F4, 118},       {"F5", KEY_F5, 96},        {"F6", KEY_F6, 97},
    {"F7", KEY_F7, 98},        {"F8", KEY_F8, 100},       {"F9", KEY_F9, 101},
    {"F10", KEY_F10, 109},     {"F11", KEY_F11, 103},     {"F12", KEY_F12, 111},
    {"F13", KEY_F13, 105},     {"F14", KEY_F14, 107},     {"F15", KEY_F15, 113},
};

void PrintTo(const KeyCase& key, std::ostream* out)
{
    *out << key.name << " (evdev " << key.evdev << ", virtual key " << key.virtualKey << ")";
}

class KeyTable : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, MapsBothWaysAndThroughX11Keycodes)
{
    const KeyCase& key = GetParam();
    EXPECT_EQ(keycodes::virtualKeyCodeFromEvdev(key.evdev), key.virtualKey);
    EXPECT_EQ(keycodes::evdevFromVirtualKeyCode(key.virtualKey), key.evdev);
    EXPECT_EQ(keycodes::x11KeycodeFromVirtualKeyCode(key.virtualKey), key.evdev + 8);
    EXPECT_EQ(keycodes::virtualKeyCodeFromX11Keycode(key.evdev + 8), key.virtualKey);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTable, testing::ValuesIn(kKeyCases),
                         [](const testing::TestParamInfo<KeyCase>& info) {
                             std::string name = std::string("key_") + info.param.name;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

TEST(KeyCodes, EveryVirtualKeyComesBackFromItsLinuxKey)
{
    int mapped = 0;
    for (quint16 virtualKey = 0; virtualKey < 128; ++virtualKey) {
        const std::optional<quint32> evdev = keycodes::evdevFromVirtualKeyCode(virtualKey);
        if (!evdev)
            continue;
        ++mapped;
        EXPECT_EQ(keycodes::virtualKeyCodeFromEvdev(*evdev), virtualKey) << "virtual key " << virtualKey;
    }
    EXPECT_GE(mapped, 110);
}

TEST(KeyCodes, SeveralLinuxKeysShareOneVirtualKeyAndTheFirstMapsBack)
{
    EXPECT_EQ(keycodes::virtualKeyCodeFromEvdev(KEY_HELP), VirtualKey::Help);
    EXPECT_EQ(keycodes::virtualKeyCodeFromEvdev(KEY_SYSRQ), VirtualKey::F13);
    EXPECT_EQ(keycodes::virtualKeyCodeFromEvdev(KEY_SCROLLLOCK), VirtualKey::F14);
    EXPECT_EQ(keycodes::virtualKeyCodeFromEvdev(KEY_PAUSE), VirtualKey::F15);
    EXPECT_EQ(keycodes::evdevFromVirtualKeyCode(VirtualKey::F13), quint32(KEY_F13));
}

TEST(KeyCodes, UnknownCodesGiveNothing)
{
    EXPECT_FALSE(keycodes::evdevFromVirtualKeyCode(0x34));
    EXPECT_FALSE(keycodes::evdevFromVirtualKeyCode(0x80));
    EXPECT_FALSE(keycodes::evdevFromVirtualKeyCode(0x10000000000ull));
    EXPECT_FALSE(keycodes::virtualKeyCodeFromEvdev(KEY_RESERVED));
    EXPECT_FALSE(keycodes::virtualKeyCodeFromEvdev(KEY_POWER));
    EXPECT_FALSE(keycodes::virtualKeyCodeFromEvdev(100000));
    EXPECT_FALSE(keycodes::virtualKeyCodeFromX11Keycode(7));
    EXPECT_FALSE(keycodes::virtualKeyCodeFromX11Keycode(256));
    // The Fn key exists for evdev but lies beyond the X11 key-code range.
    EXPECT_EQ(keycodes::evdevFromVirtualKeyCode(VirtualKey::Function), quint32(KEY_FN));
    EXPECT_FALSE(keycodes::x11KeycodeFromVirtualKeyCode(VirtualKey::Function));
}

struct ModifierCase
{
    quint32 x11State;
    quint64 flags;
};

const ModifierCase kX11StateCases[] = {
    {0x01, 0x20000},   // Shift
    {0x02, 0x10000},   // Lock
    {0x04, 0x40000},   // Control
    {0x08, 0x80000},   // Mod1 (Alt)
    {0x40, 0x100000},  // Mod4 (Super)
    {0x10, 0},         // Mod2 (Num Lock)
    {0x20, 0},         // Mod3
    {0x80, 0},         // Mod5 (AltGr)
    {0x100, 0},        // a mouse button
    {0xFF, 0x1F0000},
};

void PrintTo(const ModifierCase& c, std::ostream* out)
{
    *out << "X11 state 0x" << std::hex << c.x11State << ", flags 0x" << c.flags;
}

class X11StateMap : public testing::TestWithParam<ModifierCase> {};

TEST_P(X11StateMap, GivesModifierFlags)
{
    EXPECT_EQ(keycodes::modifierFlagsFromX11State(GetParam().x11State), GetParam().flags);
}

INSTANTIATE_TEST_SUITE_P(Modifiers, X11StateMap, testing::ValuesIn(kX11StateCases));

TEST(KeyCodes, ModifierFlagsGiveHeldX11ModifiersWithoutLocksOrFunction)
{
    using namespace platform;
    EXPECT_EQ(keycodes::x11ModifiersFromModifierFlags(kModifierFlagCommand), kX11Mod4Mask);
    EXPECT_EQ(keycodes::x11ModifiersFromModifierFlags(kModifierFlagOption), kX11Mod1Mask);
    EXPECT_EQ(keycodes::x11ModifiersFromModifierFlags(kModifierFlagControl), kX11ControlMask);
    EXPECT_EQ(keycodes::x11ModifiersFromModifierFlags(kModifierFlagShift), kX11ShiftMask);
    EXPECT_EQ(keycodes::x11ModifiersFromModifierFlags(kModifierFlagCapsLock | kModifierFlagFunction |
                                                       kModifierFlagNumericPad | kModifierFlagHelp),
              0);
    EXPECT_EQ(keycodes::x11ModifiersFromModifierFlags(0xFFFFFFFFull), kX11Mod4Mask | kX11Mod1Mask |
                                                                          kX11ControlMask | kX11ShiftMask);
}

struct TranslationStateCase
{
    quint64 flags;
    quint32 state;
};

const TranslationStateCase kTranslationStateCases[] = {
    {0x100000, 0x01}, {0x20000, 0x02}, {0x10000, 0x04}, {0x80000, 0x08},
    {0x40000, 0x10},  {0x120000, 0x03}, {0x1F0000, 0x1F}, {0, 0},
};

void PrintTo(const TranslationStateCase& c, std::ostream* out)
{
    *out << "flags 0x" << std::hex << c.flags << ", state 0x" << c.state;
}

class KeyTranslationState : public testing::TestWithParam<TranslationStateCase> {};

TEST_P(KeyTranslationState, ConvertsBothWays)
{
    EXPECT_EQ(keycodes::keyTranslationStateFromModifierFlags(GetParam().flags), GetParam().state);
    EXPECT_EQ(keycodes::modifierFlagsFromKeyTranslationState(GetParam().state), GetParam().flags);
}

INSTANTIATE_TEST_SUITE_P(Modifiers, KeyTranslationState, testing::ValuesIn(kTranslationStateCases));

TEST(KeyCodes, KeyTranslationStateDropsBitsItCannotHold)
{
    EXPECT_EQ(keycodes::keyTranslationStateFromModifierFlags(platform::kModifierFlagFunction |
                                                             platform::kModifierFlagNumericPad),
              0u);
    EXPECT_EQ(keycodes::modifierFlagsFromKeyTranslationState(0xE0), 0u);
}

}  // namespace
