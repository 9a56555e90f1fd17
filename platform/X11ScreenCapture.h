#pragma once

// Images of a rectangle of the X screen as BGRA pixel buffers. With MIT-SHM the buffers handed out are the shared
// segments the server wrote into, so no image is copied on our side: a segment goes back to the capture when the
// last holder of its buffer lets go, and is reused for a later image of the same size. Without MIT-SHM (a remote
// server) the images come by plain GetImage into ordinary buffers.
//
// Not thread-safe: one capture thread uses an object. The buffers it hands out may be held and released on any
// thread, also after the object is gone.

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

    // The pixels of `x11Rect` (root coordinates) in a BGRA buffer of exactly its size. The fourth byte is the
    // server's padding of its 24-bit pixels, left as the server has it: making it opaque would cost a second
    // pass over every image, and nothing that reads screen images uses it. Null, with *error filled, when the
    // rectangle is empty or leaves the root window, or the server refuses.
    PixelBufferRef captureImage(const QRect& x11Rect, Error* error);

    bool usesSharedMemory() const { return m_shmAvailable; }
    X11Connection& connection() { return *m_connection; }

private:
    struct Segment;
    struct SegmentStore;
    X11ScreenCapture() = default;
    bool takeSegment(std::size_t bytes, Segment* segment, Error* error);
    void destroySegment(const Segment& segment);
    PixelBufferRef wrapSegment(const Segment& segment, const QRect& x11Rect);

    std::unique_ptr<X11Connection> m_connection;
    bool m_shmAvailable = false;
    std::shared_ptr<SegmentStore> m_store;
};

}  // namespace platform
