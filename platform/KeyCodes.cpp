#include "platform/KeyCodes.h"

#include <linux/input-event-codes.h>

#include <array>

namespace platform::keycodes {

namespace {

struct KeyMapping
{
    quint32 evdev;
    quint16 virtualKey;
};

// Physical positions: an evdev key maps to the virtual key at the same place on the keyboard, whatever the
// layout prints on it. Where several evdev keys share a virtual key, the first entry is the one a virtual key
// maps back to.
constexpr KeyMapping kKeyMappings[] = {
    {KEY_A, VirtualKey::A}, {KEY_S, VirtualKey::S}, {KEY_D, VirtualKey::D}, {KEY_F, VirtualKey::F},
    {KEY_H, VirtualKey::H}, {KEY_G, VirtualKey::G}, {KEY_Z, VirtualKey::Z}, {KEY_X, VirtualKey::X},
    {KEY_C, VirtualKey::C}, {KEY_V, VirtualKey::V}, {KEY_102ND, VirtualKey::ISOSection},
    {KEY_B, VirtualKey::B}, {KEY_Q, VirtualKey::Q}, {KEY_W, VirtualKey::W}, {KEY_E, VirtualKey::E},
    {KEY_R, VirtualKey::R}, {KEY_Y, VirtualKey::Y}, {KEY_T, VirtualKey::T}, {KEY_1, VirtualKey::Digit1},
    {KEY_2, VirtualKey::Digit2}, {KEY_3, VirtualKey::Digit3}, {KEY_4, VirtualKey::Digit4},
    {KEY_6, VirtualKey::Digit6}, {KEY_5, VirtualKey::Digit5}, {KEY_EQUAL, VirtualKey::Equal},
    {KEY_9, VirtualKey::Digit9}, {KEY_7, VirtualKey::Digit7}, {KEY_MINUS, VirtualKey::Minus},
    {KEY_8, VirtualKey::Digit8}, {KEY_0, VirtualKey::Digit0}, {KEY_RIGHTBRACE, VirtualKey::RightBracket},
    {KEY_O, VirtualKey::O}, {KEY_U, VirtualKey::U}, {KEY_LEFTBRACE, VirtualKey::LeftBracket},
    {KEY_I, VirtualKey::I}, {KEY_P, VirtualKey::P}, {KEY_ENTER, VirtualKey::Return}, {KEY_L, VirtualKey::L},
    {KEY_J, VirtualKey::J}, {KEY_APOSTROPHE, VirtualKey::Quote}, {KEY_K, VirtualKey::K},
    {KEY_SEMICOLON, VirtualKey::Semicolon}, {KEY_BACKSLASH, VirtualKey::Backslash},
    {KEY_COMMA, VirtualKey::Comma}, {KEY_SLASH, VirtualKey::Slash}, {KEY_N, VirtualKey::N},
    {KEY_M, VirtualKey::M}, {KEY_DOT, VirtualKey::Period}, {KEY_TAB, VirtualKey::Tab},
    {KEY_SPACE, VirtualKey::Space}, {KEY_GRAVE, VirtualKey::Grave}, {KEY_BACKSPACE, VirtualKey::Delete},
    {KEY_ESC, VirtualKey::Escape}, {KEY_RIGHTMETA, VirtualKey::RightCommand},
    {KEY_LEFTMETA, VirtualKey::Command}, {KEY_LEFTSHIFT, VirtualKey::Shift},
    {KEY_CAPSLOCK, VirtualKey::CapsLock}, {KEY_LEFTALT, VirtualKey::Option},
    {KEY_LEFTCTRL, VirtualKey::Control}, {KEY_RIGHTSHIFT, VirtualKey::RightShift},
    {KEY_RIGHTALT, VirtualKey::RightOption}, {KEY_RIGHTCTRL, VirtualKey::RightControl},
    {KEY_FN, VirtualKey::Function}, {KEY_KPDOT, VirtualKey::KeypadDecimal},
    {KEY_KPASTERISK, VirtualKey::KeypadMultiply}, {KEY_KPPLUS, VirtualKey::KeypadPlus},
    // The platform's keypad has a clear key where a PC keypad has Num Lock.
    {KEY_NUMLOCK, VirtualKey::KeypadClear}, {KEY_VOLUMEUP, VirtualKey::VolumeUp},
    {KEY_VOLUMEDOWN, VirtualKey::VolumeDown}, {KEY_MUTE, VirtualKey::Mute},
    {KEY_KPSLASH, VirtualKey::KeypadDivide}, {KEY_KPENTER, VirtualKey::KeypadEnter},
    {KEY_KPMINUS, VirtualKey::KeypadMinus}, {KEY_KPEQUAL, VirtualKey::KeypadEquals},
    {KEY_KP0, VirtualKey::Keypad0}, {KEY_KP1, VirtualKey::Keypad1}, {KEY_KP2, VirtualKey::Keypad2},
    {KEY_KP3, VirtualKey::Keypad3}, {KEY_KP4, VirtualKey::Keypad4}, {KEY_KP5, VirtualKey::Keypad5},
    {KEY_KP6, VirtualKey::Keypad6}, {KEY_KP7, VirtualKey::Keypad7}, {KEY_KP8, VirtualKey::Keypad8},
    {KEY_KP9, VirtualKey::Keypad9}, {KEY_YEN, VirtualKey::JISYen}, {KEY_RO, VirtualKey::JISUnderscore},
    {KEY_KPJPCOMMA, VirtualKey::JISKeypadComma}, {KEY_HANJA, VirtualKey::JISEisu},
    {KEY_HANGEUL, VirtualKey::JISKana}, {KEY_COMPOSE, VirtualKey::ContextualMenu},
    {KEY_F1, VirtualKey::F1}, {KEY_F2, VirtualKey::F2}, {KEY_F3, VirtualKey::F3}, {KEY_F4, VirtualKey::F4},
    {KEY_F5, VirtualKey::F5}, {KEY_F6, VirtualKey::F6}, {KEY_F7, VirtualKey::F7}, {KEY_F8, VirtualKey::F8},
    {KEY_F9, VirtualKey::F9}, {KEY_F10, VirtualKey::F10}, {KEY_F11, VirtualKey::F11},
    {KEY_F12, VirtualKey::F12}, {KEY_F13, VirtualKey::F13}, {KEY_F14, VirtualKey::F14},
    {KEY_F15, VirtualKey::F15}, {KEY_F16, VirtualKey::F16}, {KEY_F17, VirtualKey::F17},
    {KEY_F18, VirtualKey::F18}, {KEY_F19, VirtualKey::F19}, {KEY_F20, VirtualKey::F20},
    // The platform's Help key sits where a PC keyboard has Insert.
    {KEY_INSERT, VirtualKey::Help}, {KEY_HELP, VirtualKey::Help}, {KEY_HOME, VirtualKey::Home},
    {KEY_PAGEUP, VirtualKey::PageUp}, {KEY_DELETE, VirtualKey::ForwardDelete}, {KEY_END, VirtualKey::End},
    {KEY_PAGEDOWN, VirtualKey::PageDown}, {KEY_LEFT, VirtualKey::LeftArrow},
    {KEY_RIGHT, VirtualKey::RightArrow}, {KEY_DOWN, VirtualKey::DownArrow}, {KEY_UP, VirtualKey::UpArrow},
    // A PC keyboard's Print, Scroll Lock and Pause keys stand where the platform's keyboards have F13 to F15.
    {KEY_SYSRQ, VirtualKey::F13}, {KEY_SCROLLLOCK, VirtualKey::F14}, {KEY_PAUSE, VirtualKey::F15},
};

constexpr quint32 kMaxEvdevCode = KEY_FN;
constexpr int kVirtualKeyCount = 128;
constexpr quint16 kNone = 0xFFFF;
constexpr quint32 kNoEvdev = 0xFFFFFFFF;

struct Tables
{
    std::array<quint16, kMaxEvdevCode + 1> virtualKeyOfEvdev{};
    std::array<quint32, kVirtualKeyCount> evdevOfVirtualKey{};
};

constexpr Tables makeTables()
{
    Tables tables;
    tables.virtualKeyOfEvdev.fill(kNone);
    tables.evdevOfVirtualKey.fill(kNoEvdev);
    for (const KeyMapping& mapping : kKeyMappings) {
        tables.virtualKeyOfEvdev[mapping.evdev] = mapping.virtualKey;
        if (tables.evdevOfVirtualKey[mapping.virtualKey] == kNoEvdev)
            tables.evdevOfVirtualKey[mapping.virtualKey] = mapping.evdev;
    }
    return tables;
}

constexpr Tables kTables = makeTables();

struct ModifierMapping
{
    quint64 flag;
    quint16 x11Mask;
    quint32 translationState;
};

constexpr ModifierMapping kModifierMappings[] = {
    {kModifierFlagCapsLock, kX11LockMask, kKeyTranslationCapsLock},
    {kModifierFlagShift, kX11ShiftMask, kKeyTranslationShift},
    {kModifierFlagControl, kX11ControlMask, kKeyTranslationControl},
    {kModifierFlagOption, kX11Mod1Mask, kKeyTranslationOption},
    {kModifierFlagCommand, kX11Mod4Mask, kKeyTranslationCommand},
};

}  // namespace

std::optional<quint16> virtualKeyCodeFromEvdev(quint32 evdevCode)
{
    if (evdevCode > kMaxEvdevCode || kTables.virtualKeyOfEvdev[evdevCode] == kNone)
        return std::nullopt;
    return kTables.virtualKeyOfEvdev[evdevCode];
}

std::optional<quint32> evdevFromVirtualKeyCode(quint64 virtualKeyCode)
{
    if (virtualKeyCode >= kVirtualKeyCount || kTables.evdevOfVirtualKey[virtualKeyCode] == kNoEvdev)
        return std::nullopt;
    return kTables.evdevOfVirtualKey[virtualKeyCode];
}

std::optional<quint16> virtualKeyCodeFromX11Keycode(quint32 x11Keycode)
{
    if (x11Keycode < kX11KeycodeOffset || x11Keycode > 255)
        return std::nullopt;
    return virtualKeyCodeFromEvdev(x11Keycode - kX11KeycodeOffset);
}

std::optional<quint8> x11KeycodeFromVirtualKeyCode(quint64 virtualKeyCode)
{
    const std::optional<quint32> evdev = evdevFromVirtualKeyCode(virtualKeyCode);
    if (!evdev || *evdev + kX11KeycodeOffset > 255)
        return std::nullopt;
    return static_cast<quint8>(*evdev + kX11KeycodeOffset);
}

quint64 modifierFlagsFromX11State(quint32 x11State)
{
    quint64 flags = 0;
    for (const ModifierMapping& mapping : kModifierMappings) {
        if (x11State & mapping.x11Mask)
            flags |= mapping.flag;
    }
    return flags;
}

quint16 x11ModifiersFromModifierFlags(quint64 modifierFlags)
{
    quint16 mask = 0;
    for (const ModifierMapping& mapping : kModifierMappings) {
        if (mapping.flag != kModifierFlagCapsLock && (modifierFlags & mapping.flag))
            mask |= mapping.x11Mask;
    }
    return mask;
}

quint32 keyTranslationStateFromModifierFlags(quint64 modifierFlags)
{
    quint32 state = 0;
    for (const ModifierMapping& mapping : kModifierMappings) {
        if (modifierFlags & mapping.flag)
            state |= mapping.translationState;
    }
    return state;
}

quint64 modifierFlagsFromKeyTranslationState(quint32 keyTranslationState)
{
    quint64 flags = 0;
    for (const ModifierMapping& mapping : kModifierMappings) {
        if (keyTranslationState & mapping.translationState)
            flags |= mapping.flag;
    }
    return flags;
}

}  // namespace platform::keycodes
