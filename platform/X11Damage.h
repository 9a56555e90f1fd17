#pragma once

// Which parts of the X screen were drawn on, through the DAMAGE extension: a capture asks, before each image,
// whether anything was drawn in its area since it last asked, and repeats its previous image when nothing was.
//
// Not thread-safe: one thread, or one serial queue, uses an object.

#include "platform/X11Connection.h"

#include <QRect>

#include <utility>
#include <vector>

namespace platform {

class X11Damage
{
public:
    // What a capture may also learn from the round trip of each takeDamage(), instead of asking on connections
    // of its own: one request and one wait a frame for all of it.
    struct Watches {
        bool pointer = false;       // the round trip is a pointer query: pointer() gives its answer
        bool cursorImage = false;   // takeCursorImageChanged() says when the server shows another cursor
        bool screenLayout = false;  // takeScreenLayoutChanged() says when the screen configuration changed
    };
    struct Pointer {
        QPoint position;  // root coordinates
        bool onScreen = false;
        bool known = false;  // false until a pointer query was answered
    };

    // Null, with *error filled, without an X server or without the DAMAGE extension. A watch the server cannot
    // serve (no XFixes, no RandR) is left off: its question then never reports a change.
    static std::unique_ptr<X11Damage> open(Error* error, const Watches& watches);
    static std::unique_ptr<X11Damage> open(Error* error) { return open(error, Watches()); }
    ~X11Damage();
    X11Damage(const X11Damage&) = delete;
    X11Damage& operator=(const X11Damage&) = delete;

    // Whether the server has DAMAGE, asked on a connection of its own.
    static bool isAvailable();

    // At most this many rectangles come back from takeDamage(); more drawings are merged into their bounds.
    static constexpr std::size_t kMaxChangedRects = 16;

    // True when something was drawn inside `x11Rect` (root coordinates) since the last call, or when the
    // connection broke (nothing can be known then). Waits for the server to have reported everything it drew
    // before the call, so a drawing that precedes the call is never missed. Forgets the damage it reads.
    // With `changed`, it also says where: the drawn rectangles within `x11Rect`, in root coordinates, or the
    // whole of `x11Rect` when nothing can be known.
    bool takeDamage(const QRect& x11Rect, std::vector<QRect>* changed = nullptr);

    // With Watches::pointer: the pointer as the server answered the last takeDamage()'s round trip.
    const Pointer& pointer() const { return m_pointer; }
    // Whether the server showed another cursor, or changed its screen configuration, before the last
    // takeDamage()'s round trip and after the one before the last call. A broken connection reports both.
    bool takeCursorImageChanged() { return std::exchange(m_cursorImageChanged, false); }
    bool takeScreenLayoutChanged() { return std::exchange(m_screenLayoutChanged, false); }

    X11Connection& connection() { return *m_connection; }

private:
    X11Damage() = default;

    std::unique_ptr<X11Connection> m_connection;
    int m_damageFirstEvent = -1;
    int m_xfixesFirstEvent = -1;  // -1 unless the cursor image is watched
    int m_randrFirstEvent = -1;   // -1 unless the screen layout is watched
    bool m_watchesPointer = false;
    std::uint32_t m_damage = 0;
    Pointer m_pointer;
    bool m_cursorImageChanged = false;
    bool m_screenLayoutChanged = false;
};

}  // namespace platform
