#pragma once

// A keyboard layout (an XKB keymap through xkbcommon) that turns the platform's virtual key codes into the
// text the layout shows for them.
//
// Virtual key codes name key positions (platform/KeyCodes.h), so on a French layout the key code of the U.S. "a"
// shows "q". The layout is a snapshot: a later change of the user's layout is not followed.

#include "platform/Error.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace platform {

class X11KeyboardLayout
{
public:
    ~X11KeyboardLayout();
    X11KeyboardLayout(const X11KeyboardLayout&) = delete;
    X11KeyboardLayout& operator=(const X11KeyboardLayout&) = delete;

    // The layout the X server on $DISPLAY uses now (its current group). Null, with *error filled, when there is
    // no X server or it lacks the keyboard extension.
    static std::shared_ptr<X11KeyboardLayout> fromServer(Error* error);
    // A layout by its XKB names ("us", "de" with variant "nodeadkeys"), exactly as named. An empty layout name
    // takes the system's default layout (the XKB_DEFAULT_* environment variables, else "us"). Null, with
    // *error filled, when the names do not compile.
    static std::shared_ptr<X11KeyboardLayout> fromNames(const QString& layout, const QString& variant,
                                                        Error* error);
    // The user's current layout: the X server's when one answers, otherwise the default names, so that a
    // program without a display (the export process) still shows keys as the user's keyboard would. Null only
    // when neither can be had.
    static std::shared_ptr<X11KeyboardLayout> captureCurrent(Error* error);

    // The layout's display name, such as "English (US)".
    QString name() const;

    // What the key shows under a modifier-key state in the layout-translation form (command 0x01, shift 0x02,
    // caps lock 0x04, option 0x08, control 0x10). Dead keys give their spacing accent, without waiting for a
    // second key; keypad keys give their digits, as on a keypad without Num Lock; control does not turn letters
    // into control characters. Keys that show nothing (arrows, function keys) give an empty string; a key code
    // with no place on a Linux keyboard gives nothing.
    // Thread-safe: translations are serialised on one lock, held only while translating.
    std::optional<QString> translate(quint64 virtualKeyCode, quint32 keyTranslationState) const;

private:
    // Takes ownership of the context and the keymap.
    X11KeyboardLayout(xkb_context* context, xkb_keymap* keymap, quint32 group);
    static std::shared_ptr<X11KeyboardLayout> make(xkb_context* context, xkb_keymap* keymap, quint32 group,
                                                   Error* error);

    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    quint32 m_group = 0;
    // Real-modifier masks of this keymap, looked up by name once.
    quint32 m_shiftMask = 0;
    quint32 m_lockMask = 0;
    quint32 m_controlMask = 0;
    quint32 m_mod1Mask = 0;
    quint32 m_mod2Mask = 0;
    quint32 m_mod4Mask = 0;

    // The "Key Translate Lock". Guards m_state, which each translation sets to its modifiers.
    mutable std::mutex m_translateLock;
    xkb_state* m_state = nullptr;
};

}  // namespace platform
