#pragma once

#include <QKeyEvent>

#include <functional>

// Offers a view's key presses and key equivalents to its delegate before the view and before the window's
// shortcuts. Qt fires a menu shortcut before the focus widget sees the key, so the delegate is also offered the
// ShortcutOverride that comes first: a key it takes there never reaches a shortcut, and the key press that
// follows is swallowed instead of being offered twice.

namespace appkit {

class KeyDelegation
{
public:
    using Offer = std::function<bool(QKeyEvent*)>;

    // Call from event() for a ShortcutOverride: true when the delegate took the key.
    bool shortcutOverride(QKeyEvent* event, const Offer& keyEquivalent, const Offer& keyDown);
    // Call from keyPressEvent(): true when the key was taken (now or at its override); the view handles it
    // otherwise.
    bool keyPress(QKeyEvent* event, const Offer& keyDown);

private:
    struct Seen
    {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        quint64 timestamp = 0;
        bool taken = false;
        bool valid = false;
    };
    bool matches(const QKeyEvent* event) const;

    Seen m_seen;
};

}  // namespace appkit
