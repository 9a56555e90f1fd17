#pragma once

// Images of a rectangle of the X screen, copied into BGRA pixel buffers. Uses one MIT-SHM segment, grown to the
// largest rectangle asked for; without MIT-SHM (a remote server) it falls back to plain GetImage.
//
// Not thread-safe: one capture thread uses an object.

#include "platform/PixelBuffer.h"
#include "platform/X11Connection.h"

#include <QRect>

namespace platform {

class X11ScreenCapture
{
public:
    // Null, with *error filled, without an X server.
    static std::unique_ptr<X11ScreenCapture> open(Error* error);
    ~X11ScreenCapture();
    X11ScreenCapture(const X11ScreenCapture&) = delete;
    X11ScreenCapture& operator=(const X11ScreenCapture&) = delete;

    // Copies `x11Rect` (root coordinates) into the top-left of `buffer`, a BGRA buffer at least that large;
    // alpha becomes opaque. False, with *error filled, when the rectangle is empty or leaves the root window,
    // the buffer is too small or not BGRA, or the server refuses.
    bool captureRect(const QRect& x11Rect, PixelBuffer& buffer, Error* error);

    bool usesSharedMemory() const { return m_shmAvailable; }
    X11Connection& connection() { return *m_connection; }

private:
    X11ScreenCapture() = default;
    bool ensureSegment(std::size_t bytes, Error* error);
    void releaseSegment();

    std::unique_ptr<X11Connection> m_connection;
    bool m_shmAvailable = false;
    std::uint32_t m_segment = 0;     // the server's id, 0 when none is attached
    std::uint8_t* m_shmBase = nullptr;
    std::size_t m_shmBytes = 0;
};

}  // namespace platform
