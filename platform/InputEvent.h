#pragma once

// One mouse or keyboard event of the user's, in the platform's terms, as the input monitors (X11, evdev) report it.

#include <QPointF>
#include <QString>

#include <cstdint>

namespace platform {

// The platform's event type numbers that the monitors produce.
enum InputEventType : std::uint64_t {
    kInputEventLeftMouseDown = 1,
    kInputEventLeftMouseUp = 2,
    kInputEventRightMouseDown = 3,
    kInputEventRightMouseUp = 4,
    kInputEventLeftMouseDragged = 6,
    kInputEventRightMouseDragged = 7,
    kInputEventKeyDown = 10,
    kInputEventKeyUp = 11,
    kInputEventFlagsChanged = 12,
    kInputEventOtherMouseDown = 25,
    kInputEventOtherMouseUp = 26,
    kInputEventOtherMouseDragged = 27,
};

struct InputEvent {
    std::uint64_t type = 0;
    // Host time at which the event happened, from the event's own time stamp.
    std::uint64_t hostTime = 0;
    // Device-independent modifier bits (caps lock, shift, control, option, command) held at the event.
    std::uint64_t modifierFlags = 0;
    // Mouse events: the button counted from 1 (1 left, 2 right, 3 middle, 4 and up further buttons) and the
    // pointer in global coordinates where it was at the event.
    std::uint8_t buttonNumber = 0;
    QPointF location;
    // Key events: the virtual key code (for a flags change, the modifier key's) and, when included, the text.
    std::uint16_t keyCode = 0;
    QString characters;
    QString charactersIgnoringModifiers;

    bool isKeyEvent() const
    {
        return type == kInputEventKeyDown || type == kInputEventKeyUp || type == kInputEventFlagsChanged;
    }
};

// The platform's mouse event types for a button counted from 1.
inline std::uint64_t mouseDownType(std::uint8_t buttonNumber)
{
    return buttonNumber == 1 ? kInputEventLeftMouseDown
                             : buttonNumber == 2 ? kInputEventRightMouseDown : kInputEventOtherMouseDown;
}
inline std::uint64_t mouseUpType(std::uint8_t buttonNumber)
{
    return buttonNumber == 1 ? kInputEventLeftMouseUp
                             : buttonNumber == 2 ? kInputEventRightMouseUp : kInputEventOtherMouseUp;
}
inline std::uint64_t mouseDraggedType(std::uint8_t buttonNumber)
{
    return buttonNumber == 1 ? kInputEventLeftMouseDragged
                             : buttonNumber == 2 ? kInputEventRightMouseDragged : kInputEventOtherMouseDragged;
}

}  // namespace platform
