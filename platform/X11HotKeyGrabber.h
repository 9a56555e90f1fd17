#pragma once

// System-wide hot keys on X11: passive key grabs on the root window, read from the X connection's socket on the
// main thread's event loop.
//
// A hot key is one X11 key code with exactly one set of held modifiers (Shift, Control, Mod1, Mod4). Caps Lock,
// Num Lock and Scroll Lock do not count: each hot key is grabbed in every combination of them, so it works
// whichever lock lights are on. A hot key reports its press (once) and its release; the server is asked for detectable
// auto-repeat, so holding the key down does not fire it again and again.
//
// Main thread only (the thread of the QCoreApplication, whose event loop delivers the key events). Wayland
// sessions offer no global grabs: there every grab fails.

#include "platform/Error.h"

#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QSocketNotifier;
struct xcb_connection_t;

namespace platform {

class X11HotKeyGrabber
{
public:
    // What a registered hot key holds: the key and the held modifiers it was grabbed with.
    struct Grab
    {
        quint8 keycode = 0;
        quint16 modifiers = 0;
        friend bool operator==(const Grab&, const Grab&) = default;
    };

    // A hot key was released. `state` is the X11 modifier state at the release (locks included).
    struct Release
    {
        quint32 hotKeyID = 0;
        quint8 keycode = 0;
        quint16 state = 0;
    };
    using ReleaseHandler = std::function<void(const Release& release)>;

    // The process's grabber, created on first use with its own X connection. It lives until the process ends.
    static X11HotKeyGrabber& shared();

    X11HotKeyGrabber(const X11HotKeyGrabber&) = delete;
    X11HotKeyGrabber& operator=(const X11HotKeyGrabber&) = delete;

    // Grabs the key in every lock combination and reports its releases with `hotKeyID`. False, with *error
    // filled and nothing grabbed, when there is no X server, the combination is already grabbed by this process
    // or another client holds it.
    bool grab(const Grab& grab, quint32 hotKeyID, Error* error);
    // Releases a grab of this process; nothing when it holds none. A press seen before does not fire any more.
    void ungrab(const Grab& grab);
    bool isGrabbed(const Grab& grab) const;

    // Called on the main thread for each release of a grabbed hot key. Releases are dropped while none is set.
    void setReleaseHandler(ReleaseHandler handler);
    // Called on the main thread when a grabbed hot key goes down, once per press: the presses that auto-repeat
    // sends while the key is held do not call it again. `state` is the modifier state at the press.
    void setPressHandler(ReleaseHandler handler);

private:
    X11HotKeyGrabber();
    ~X11HotKeyGrabber();

    void findLockMasks();
    void requestDetectableAutoRepeat();
    std::vector<quint16> lockCombinations() const;
    void ungrabCombinations(const Grab& grab);
    void readEvents();
    void readEventsLater();
    void handleKeyPress(quint8 keycode, quint16 state);
    void handleKeyRelease(quint8 keycode, quint16 state);

    xcb_connection_t* m_connection = nullptr;
    quint32 m_root = 0;
    quint16 m_numLockMask = 0;
    quint16 m_scrollLockMask = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;

    // The grabs of this process, by (key code, modifiers), with their hot-key ids.
    std::map<std::pair<quint8, quint16>, quint32> m_grabs;
    // Hot keys whose key went down and has not come up yet, by key code: a release fires the hot key that the
    // press matched, even when the modifiers were let go first.
    std::map<quint8, quint32> m_pressed;
    ReleaseHandler m_releaseHandler;
    ReleaseHandler m_pressHandler;
};

}  // namespace platform
