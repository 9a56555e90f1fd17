#pragma once

// The pointer's position and the cursor's image through XFixes. The image is fetched again only when the
// server announces a new cursor (its serial changes); between changes the cached image is handed out, shared.
//
// Not thread-safe: one thread (the cursor sampler's, or a capture thread) uses an object.

#include "platform/X11Connection.h"

#include <QImage>
#include <QPoint>

namespace platform {

struct X11CursorState {
    // Premultiplied ARGB32; null when the server gave none.
    QImage image;
    // From the image's top-left corner, in pixels.
    QPoint hotspot;
    // The hot spot's position in root coordinates.
    QPoint position;
    // Whether the pointer is on this X screen.
    bool onScreen = false;
    std::uint32_t serial = 0;
};

class X11Cursor
{
public:
    // Null, with *error filled, without an X server or without XFixes.
    static std::unique_ptr<X11Cursor> open(Error* error);

    // The cursor now. False, with *error filled, when the connection broke.
    bool current(X11CursorState* state, Error* error);
    // The cursor at a pointer another connection read (root coordinates), for a caller that also hears there
    // when the server shows another cursor (`imageChanged`): no round trip unless the image must be fetched.
    // False, with *error filled, when that fetch fails.
    bool currentAt(const QPoint& position, bool onScreen, bool imageChanged, X11CursorState* state, Error* error);

    X11Connection& connection() { return *m_connection; }

private:
    X11Cursor() = default;
    bool fetchImage(Error* error);

    std::unique_ptr<X11Connection> m_connection;
    int m_xfixesFirstEvent = -1;
    bool m_imageStale = true;
    X11CursorState m_cached;
};

}  // namespace platform
