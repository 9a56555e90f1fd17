#pragma once

// One system-wide hot key: a virtual key code with modifier flags and the handler to call when it is used.
// Registered hot keys fire when their key is released, not when it is pressed.
//
// Main thread only: registering, unregistering, destroying a registered hot key and the handler calls.

#include "platform/X11HotKeyGrabber.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

class MVHotKey
{
public:
    // The key event a hot key's handler receives: always a key up.
    struct KeyEvent
    {
        static constexpr int kKeyUp = 11;
        int type = kKeyUp;
        // Where the pointer was, in global coordinates (window number -1 has no window). Left at (0, 0) until the
        // conversion of X11 root positions to global points exists; no caller reads it yet.
        double locationX = 0;
        double locationY = 0;
        // The platform's device-independent modifier bits held at the release.
        quint64 modifierFlags = 0;
        // Seconds of host time (CLOCK_MONOTONIC) when the release was read.
        double timestamp = 0;
        qint64 windowNumber = -1;
        QString characters;
        QString charactersIgnoringModifiers;
        bool isARepeat = false;
        quint16 keyCode = 0;
    };
    using Handler = std::function<void(MVHotKey& hotKey, const KeyEvent& event)>;

    // `modifierFlags` are the platform's modifier bits; command, shift, option and control count, other bits
    // are kept but do not take part in the grab.
    MVHotKey(quint64 keyCode, quint64 modifierFlags, Handler handler);
    // Unregisters a registered hot key.
    ~MVHotKey();
    MVHotKey(const MVHotKey&) = delete;
    MVHotKey& operator=(const MVHotKey&) = delete;

    // Grabs the key system-wide. On success the hot key takes the process's next id (counting from 1) and
    // answers true; when the system refuses (another program or hot key holds the combination, the key code
    // has no key here, there is no X server) it answers false and takes no id.
    bool registerHotKey();
    void unregisterHotKey();
    // Calls the handler, when there is one, with this hot key and the event.
    void invokeWithEvent(const KeyEvent& event);

    quint64 keyCode() const { return m_keyCode; }
    quint64 modifierFlags() const { return m_modifierFlags; }
    const Handler& handler() const { return m_handler; }
    quint32 hotKeyID() const { return m_hotKeyID; }
    void setHotKeyID(quint32 hotKeyID) { m_hotKeyID = hotKeyID; }
    // The grab that registered this hot key; nothing while it is not registered.
    const std::optional<platform::X11HotKeyGrabber::Grab>& hotKeyRef() const { return m_hotKeyRef; }
    void setHotKeyRef(const std::optional<platform::X11HotKeyGrabber::Grab>& hotKeyRef) { m_hotKeyRef = hotKeyRef; }

    // Equal when key code and modifier flags are equal; the hash is their sum.
    bool operator==(const MVHotKey& other) const;
    quint64 hash() const { return m_keyCode + m_modifierFlags; }

    // "<MVHotKey: 0x…>\n\t(key: 12\n\tflags: (NSEventModifierFlagControl | NSEventModifierFlagShift))", with
    // "ERROR: No valid flags" for flags without control, command, shift or option.
    QString description() const;

private:
    const Handler m_handler;
    const quint64 m_keyCode;
    const quint64 m_modifierFlags;
    quint32 m_hotKeyID = 0;
    std::optional<platform::X11HotKeyGrabber::Grab> m_hotKeyRef;
};
