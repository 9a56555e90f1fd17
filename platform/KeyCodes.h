#pragma once

// Key codes and modifier bits as the files and defaults keep them, and their translation to and from the
// keys and modifiers of Linux (evdev key codes, X11 key codes and X11 modifier masks).
//
// Recorded events, shortcut dictionaries, keystroke tables and hot keys store the platform's virtual key codes
// (the key positions of the ANSI U.S. keyboard: 0 is the key that types "a" there, 36 return) and its
// device-independent modifier bits. Everything that meets a Linux keyboard converts here, through one table
// and one modifier map, so that a file written on one machine reads the same everywhere.
//
// The modifier map is a product decision, made once:
//   command   <-> Super   (X11 Mod4)
//   option    <-> Alt     (X11 Mod1)
//   control   <-> Control (X11 Control)
//   shift     <-> Shift   (X11 Shift)
//   caps lock <-> Lock    (X11 Lock)
// NumLock (Mod2 on common keymaps), ScrollLock and AltGr (Mod5) have no modifier bit of their own.
//
// Every function here is pure and thread-safe.

#include <QtGlobal>

#include <optional>

namespace platform {

// Device-independent modifier bits of key and mouse events.
inline constexpr quint64 kModifierFlagCapsLock = 0x10000;
inline constexpr quint64 kModifierFlagShift = 0x20000;
inline constexpr quint64 kModifierFlagControl = 0x40000;
inline constexpr quint64 kModifierFlagOption = 0x80000;
inline constexpr quint64 kModifierFlagCommand = 0x100000;
inline constexpr quint64 kModifierFlagNumericPad = 0x200000;
inline constexpr quint64 kModifierFlagHelp = 0x400000;
inline constexpr quint64 kModifierFlagFunction = 0x800000;
// The bits recorded events keep, and the bits keystrokes and shortcuts keep.
inline constexpr quint64 kEventModifierFlagsMask = 0x9F0000;
inline constexpr quint64 kShortcutModifierFlagsMask = 0x1E0000;

// The modifier-key state of the layout-translation form (the classic modifier bits shifted right by 8), the
// form key translation takes.
inline constexpr quint32 kKeyTranslationCommand = 0x01;
inline constexpr quint32 kKeyTranslationShift = 0x02;
inline constexpr quint32 kKeyTranslationCapsLock = 0x04;
inline constexpr quint32 kKeyTranslationOption = 0x08;
inline constexpr quint32 kKeyTranslationControl = 0x10;

// X11 modifier masks (the core protocol's key-button state bits).
inline constexpr quint16 kX11ShiftMask = 0x01;
inline constexpr quint16 kX11LockMask = 0x02;
inline constexpr quint16 kX11ControlMask = 0x04;
inline constexpr quint16 kX11Mod1Mask = 0x08;
inline constexpr quint16 kX11Mod2Mask = 0x10;
inline constexpr quint16 kX11Mod3Mask = 0x20;
inline constexpr quint16 kX11Mod4Mask = 0x40;
inline constexpr quint16 kX11Mod5Mask = 0x80;

// X11 key codes are evdev key codes plus 8, in the range 8 to 255.
inline constexpr quint32 kX11KeycodeOffset = 8;

// The platform's virtual key codes, named by the key they stand for on the ANSI U.S. layout.
namespace VirtualKey {
enum : quint16 {
    A = 0x00, S = 0x01, D = 0x02, F = 0x03, H = 0x04, G = 0x05, Z = 0x06, X = 0x07, C = 0x08, V = 0x09,
    ISOSection = 0x0A, B = 0x0B, Q = 0x0C, W = 0x0D, E = 0x0E, R = 0x0F, Y = 0x10, T = 0x11,
    Digit1 = 0x12, Digit2 = 0x13, Digit3 = 0x14, Digit4 = 0x15, Digit6 = 0x16, Digit5 = 0x17, Equal = 0x18,
    Digit9 = 0x19, Digit7 = 0x1A, Minus = 0x1B, Digit8 = 0x1C, Digit0 = 0x1D, RightBracket = 0x1E, O = 0x1F,
    U = 0x20, LeftBracket = 0x21, I = 0x22, P = 0x23, Return = 0x24, L = 0x25, J = 0x26, Quote = 0x27,
    K = 0x28, Semicolon = 0x29, Backslash = 0x2A, Comma = 0x2B, Slash = 0x2C, N = 0x2D, M = 0x2E,
    Period = 0x2F, Tab = 0x30, Space = 0x31, Grave = 0x32, Delete = 0x33, Escape = 0x35,
    RightCommand = 0x36, Command = 0x37, Shift = 0x38, CapsLock = 0x39, Option = 0x3A, Control = 0x3B,
    RightShift = 0x3C, RightOption = 0x3D, RightControl = 0x3E, Function = 0x3F, F17 = 0x40,
    KeypadDecimal = 0x41, KeypadMultiply = 0x43, KeypadPlus = 0x45, KeypadClear = 0x47, VolumeUp = 0x48,
    VolumeDown = 0x49, Mute = 0x4A, KeypadDivide = 0x4B, KeypadEnter = 0x4C, KeypadMinus = 0x4E, F18 = 0x4F,
    F19 = 0x50, KeypadEquals = 0x51, Keypad0 = 0x52, Keypad1 = 0x53, Keypad2 = 0x54, Keypad3 = 0x55,
    Keypad4 = 0x56, Keypad5 = 0x57, Keypad6 = 0x58, Keypad7 = 0x59, F20 = 0x5A, Keypad8 = 0x5B,
    Keypad9 = 0x5C, JISYen = 0x5D, JISUnderscore = 0x5E, JISKeypadComma = 0x5F, F5 = 0x60, F6 = 0x61,
    F7 = 0x62, F3 = 0x63, F8 = 0x64, F9 = 0x65, JISEisu = 0x66, F11 = 0x67, JISKana = 0x68, F13 = 0x69,
    F16 = 0x6A, F14 = 0x6B, F10 = 0x6D, ContextualMenu = 0x6E, F12 = 0x6F, F15 = 0x71, Help = 0x72,
    Home = 0x73, PageUp = 0x74, ForwardDelete = 0x75, F4 = 0x76, End = 0x77, F2 = 0x78, PageDown = 0x79,
    F1 = 0x7A, LeftArrow = 0x7B, RightArrow = 0x7C, DownArrow = 0x7D, UpArrow = 0x7E,
};
}  // namespace VirtualKey

namespace keycodes {

// The virtual key code of an evdev key, or nothing for a key the platform has no code for. Several evdev keys
// may share one virtual key (Insert and Help both read as Help; Print, Scroll Lock and Pause as F13 to F15,
// where a PC keyboard has them).
std::optional<quint16> virtualKeyCodeFromEvdev(quint32 evdevCode);
// The evdev key that produces a virtual key code (the first one, where several do), or nothing.
std::optional<quint32> evdevFromVirtualKeyCode(quint64 virtualKeyCode);

// The same through X11 key codes (evdev + 8); nothing outside 8 to 255 or without a mapping.
std::optional<quint16> virtualKeyCodeFromX11Keycode(quint32 x11Keycode);
std::optional<quint8> x11KeycodeFromVirtualKeyCode(quint64 virtualKeyCode);

// X11 state (key-button mask) to modifier bits: Shift, Lock, Control, Mod1 and Mod4 as the map above says;
// other bits are dropped.
quint64 modifierFlagsFromX11State(quint32 x11State);
// Modifier bits to an X11 modifier mask: shift, control, option and command. Caps lock is dropped, because it
// is a lock rather than a held key; the function, numeric-pad and help bits have no X11 modifier.
quint16 x11ModifiersFromModifierFlags(quint64 modifierFlags);

// Modifier bits to and from the layout-translation form (command 0x01, shift 0x02, caps lock 0x04,
// option 0x08, control 0x10); other bits are dropped.
quint32 keyTranslationStateFromModifierFlags(quint64 modifierFlags);
quint64 modifierFlagsFromKeyTranslationState(quint32 keyTranslationState);

}  // namespace keycodes

}  // namespace platform
