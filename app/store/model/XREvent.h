#pragma once

#include <QPointF>
#include <QString>

#include <cstdint>

// The platform's event type numbers that the event files carry.
enum : std::uint64_t {
    XREventTypeLeftMouseDown = 1,
    XREventTypeLeftMouseUp = 2,
    XREventTypeRightMouseDown = 3,
    XREventTypeRightMouseUp = 4,
    XREventTypeMouseMoved = 5,
    XREventTypeLeftMouseDragged = 6,
    XREventTypeRightMouseDragged = 7,
    XREventTypeKeyDown = 10,
    XREventTypeKeyUp = 11,
    XREventTypeFlagsChanged = 12,
    XREventTypeScrollWheel = 22,
    XREventTypeOtherMouseDown = 25,
    XREventTypeOtherMouseUp = 26,
    XREventTypeOtherMouseDragged = 27,
};

// Device-independent modifier flags, the platform's bits.
enum : std::uint32_t {
    XREventModifierCapsLock = 0x10000,
    XREventModifierShift = 0x20000,
    XREventModifierControl = 0x40000,
    XREventModifierOption = 0x80000,
    XREventModifierCommand = 0x100000,
    XREventModifierFunction = 0x800000,
};

// One recorded mouse or key event: a plain value, every field zero or empty when new.
struct XREvent {
    // Host time of the event; not stored in the files, so it reads back as 0.
    std::uint64_t hostTimestamp = 0;
    // Recording time in seconds: since the recording started, pauses left out.
    double timestamp = 0.0;
    std::uint64_t type = 0;
    std::uint32_t modifierFlags = 0;
    // Global screen coordinates, origin at the bottom left of the main screen, y up.
    QPointF absoluteLocation;
    // From 1: 1 left, 2 right, 3 and up other buttons.
    std::uint8_t buttonNumber = 0;
    std::uint8_t clickCount = 0;
    // The platform's virtual key code.
    std::uint16_t keyCode = 0;
    bool isARepeat = false;
    QString characters;
    QString charactersIgnoringModifiers;

    static bool isMouseEventType(std::uint64_t type);
    static bool isKeyEventType(std::uint64_t type);

    // The multi-line form for logs, for mouse events; other events give only the address.
    QString description() const;
};
