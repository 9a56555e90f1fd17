#pragma once

// Which parts of the X screen were drawn on, through the DAMAGE extension: a capture asks, before each image,
// whether anything was drawn in its area since it last asked, and repeats its previous image when nothing was.
//
// Not thread-safe: one thread, or one serial queue, uses an object.

#include "platform/X11Connection.h"

#include <QRect>

#include <vector>

namespace platform {

class X11Damage
{
public:
    // Null, with *error filled, without an X server or without the DAMAGE extension.
    static std::unique_ptr<X11Damage> open(Error* error);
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

    X11Connection& connection() { return *m_connection; }

private:
    X11Damage() = default;

    std::unique_ptr<X11Connection> m_connection;
    int m_damageFirstEvent = -1;
    std::uint32_t m_damage = 0;
};

}  // namespace platform
