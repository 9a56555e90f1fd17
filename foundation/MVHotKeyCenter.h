#pragma once

// The process's registry of system-wide hot keys. It refuses a second hot key with the same key code and
// modifier flags, and calls a hot key's handler when its key is released.
//
// Main thread only: the centre, its hot keys and their handlers belong to the thread of the QCoreApplication,
// whose event loop delivers the key events.

#include "foundation/MVHotKey.h"

#include <memory>
#include <vector>

class MVHotKeyCenter
{
public:
    // The shared centre, created on first use; it lives until the process ends.
    static MVHotKeyCenter& sharedHotKeyCenter();

    MVHotKeyCenter(const MVHotKeyCenter&) = delete;
    MVHotKeyCenter& operator=(const MVHotKeyCenter&) = delete;

    // The new, registered hot key; null when one with the same key code and modifier flags is already
    // registered here or the system refuses the registration.
    std::shared_ptr<MVHotKey> registerHotKeyWithKeyCode(quint64 keyCode, quint64 modifierFlags,
                                                        MVHotKey::Handler handler);
    bool hasRegisteredHotKeyWithKeyCode(quint64 keyCode, quint64 modifierFlags) const;
    // Removes the hot key from the centre and unregisters it.
    void unregisterHotKey(const std::shared_ptr<MVHotKey>& hotKey);
    // Unregisters the first registered hot key with this key code and these flags; nothing when none matches.
    void unregisterHotKeyWithKeyCode(quint64 keyCode, quint64 modifierFlags);
    std::vector<std::shared_ptr<MVHotKey>> registeredHotKeys() const;

    // A registered hot key was released: builds its key-up event and calls the hot key's handler.
    void hotKeyHandler(const platform::X11HotKeyGrabber::Release& release);

private:
    MVHotKeyCenter();
    // Unregisters every hot key and stops listening; the shared centre is never destroyed.
    ~MVHotKeyCenter();

    std::vector<std::shared_ptr<MVHotKey>> m_hotKeys;
};
