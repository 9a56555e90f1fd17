#pragma once

// Images of a rectangle of the X screen as BGRA pixel buffers. With MIT-SHM the server writes each image into
// one shared segment, kept from image to image, and it is copied into a pooled buffer: a segment per image would
// spare that copy, but every new segment costs the server a page fault per page the first time it writes it,
// which at 4K is longer than a frame. Without MIT-SHM (a remote server) the images come by plain GetImage.
//
// Not thread-safe: one capture thread uses an object. The buffers it hands out may be held and released on any
// thread, also after the object is gone.

#include "platform/PixelBuffer.h"
#include "platform/X11Connection.h"

#include <QRect>

#include <vector>

namespace platform {

class PixelBufferPool;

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

    // The pixels of `x11Rect` as captureImage() gives them, made from `previous` (an earlier image of the same
    // rectangle) with only the `changed` rectangles (root coordinates) read from the server: the rest of the
    // screen is known not to have changed since. Reads the whole rectangle when that is cheaper or the only way:
    // without MIT-SHM, for a previous image of another size, or when most of it changed.
    PixelBufferRef captureChanges(const QRect& x11Rect, const PixelBuffer& previous, const std::vector<QRect>& changed,
                                  Error* error);

    bool usesSharedMemory() const { return m_shmAvailable; }
    X11Connection& connection() { return *m_connection; }

private:
    X11ScreenCapture() = default;
    bool ensureSegment(std::size_t bytes, Error* error);
    void releaseSegment();
    PixelBufferRef bufferFor(const QSize& size, Error* error);
    bool insideRoot(const QRect& x11Rect, Error* error) const;

    std::unique_ptr<X11Connection> m_connection;
    bool m_shmAvailable = false;
    std::uint32_t m_segment = 0;  // the server's id, 0 when none is attached
    std::uint8_t* m_shmBase = nullptr;
    std::size_t m_shmBytes = 0;
    std::shared_ptr<PixelBufferPool> m_pool;  // made anew when the size changes
};

}  // namespace platform
