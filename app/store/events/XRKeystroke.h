#pragma once

#include "app/store/model/XREvent.h"

#include <QString>

#include <cstdint>

// One recorded key event as a keystroke caption shows it: the modifier glyphs (⌘ ⌥ ⌃ ⇧) and the key's display
// string, with readable names for special keys.
class XRKeystroke
{
public:
    enum Type : std::int64_t { Found = 1, NotFound = 2 };

    // Needs the key-code display strings set up (XRKeyCodeStringSetup). Thread-safe.
    static XRKeystroke keystrokeFromEvent(const XREvent& event);
    // The glyph of the highest modifier held (command, option, control, shift), or a null string.
    static QString glyphForModifier(std::uint64_t modifierFlags);
    // Its name ("command", "option", "control", "shift") in the user's language, or a null string.
    static QString titleForModifier(std::uint64_t modifierFlags);

    double recordingTimestamp() const { return m_recordingTimestamp; }
    std::int64_t type() const { return m_type; }
    // Shift, control, option and command only.
    std::uint64_t modifiers() const { return m_modifiers; }
    std::uint16_t keyCode() const { return m_keyCode; }
    QString stringWithModifiers() const { return m_stringWithModifiers; }
    QString stringWithoutModifiers() const { return m_stringWithoutModifiers; }

    bool isSpace() const { return m_keyCode == 49; }
    bool isReturn() const { return m_keyCode == 36; }
    bool isEnter() const { return m_keyCode == 76; }
    bool isTab() const { return m_keyCode == 48; }
    bool isDelete() const { return m_keyCode == 51; }
    bool isForwardDelete() const { return m_keyCode == 117; }
    bool isEscape() const { return m_keyCode == 53; }
    bool isPageUp() const { return m_keyCode == 116; }
    bool isPageDown() const { return m_keyCode == 121; }
    bool isHome() const { return m_keyCode == 115; }

private:
    double m_recordingTimestamp = 0.0;
    std::int64_t m_type = NotFound;
    std::uint64_t m_modifiers = 0;
    std::uint16_t m_keyCode = 0;
    QString m_stringWithModifiers;
    QString m_stringWithoutModifiers;
};
