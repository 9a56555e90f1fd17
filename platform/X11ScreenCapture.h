#pragma once

// Images of a rectangle of the X screen as BGRA pixel buffers. With MIT-SHM each pooled buffer is a shared
// segment of its own, so the server writes a whole image straight into the buffer it is handed out in; the
// changed parts of an image come through one kept segment and are copied from there. A new segment's pages are
// made by us before the server first writes it: faulting them in would hold the server up longer than a frame at
// 4K. Without MIT-SHM (a remote server) the images come by plain GetImage.
//
// Not thread-safe: one capture thread uses an object. The buffers it hands out may be held and released on any
// thread, also after the object is gone.
//
// A buffer released comes back for a later image still holding the one it had: every image remembers where it
// differs from the one before it, so that an image made from the previous one copies into a reused buffer only
// what changed since that buffer's own image, not the whole screen again.

#include "platform/PixelBuffer.h"
#include "platform/X11Connection.h"

#include <QRect>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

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

    // The pixels of `x11Rect` as captureImage() gives them, made from `previous` (an earlier image of the same
    // rectangle) with only the `changed` rectangles (root coordinates) read from the server: the rest of the
    // screen is known not to have changed since. Reads the whole rectangle when that is cheaper or the only way:
    // without MIT-SHM, for a previous image of another size, or when most of it changed (pass the whole rectangle
    // as `changed` for a fresh read of all of it); a whole read made from the last image handed out still says
    // where it differs from it.
    PixelBufferRef captureChanges(const QRect& x11Rect, const PixelBuffer& previous, const std::vector<QRect>& changed,
                                  Error* error);

    // Where the last image handed out differs from the one it was made from (image coordinates), or null when it
    // may differ anywhere (a whole read not compared with the last image, or one made from an older image).
    const std::vector<QRect>* changesOfLastImage() const
    {
        return m_history.empty() || m_history.back().whole ? nullptr : &m_history.back().rects;
    }

    bool usesSharedMemory() const { return m_shmAvailable; }
    X11Connection& connection() { return *m_connection; }

private:
    X11ScreenCapture() = default;
    bool ensureSegment(std::size_t bytes, Error* error);
    void releaseSegment();
    struct Recycler;
    // A buffer to fill and the number of the image it still holds (0: none known).
    struct Slot {
        std::shared_ptr<PixelBuffer> buffer;
        std::uint32_t segment = 0;  // the server's id of the buffer's own memory, 0 when it has none
        std::uint64_t heldImage = 0;
    };
    Slot slotFor(const QSize& size, Error* error);
    // A buffer in a segment of its own, attached to the server, so that a whole read needs no copy; null where
    // that cannot be.
    std::shared_ptr<PixelBuffer> createSegmentBuffer(const QSize& size, std::uint32_t* segment);
    void detachReleasedSegments();
    // A whole read of the rectangle (inside the root), compared with `previous` when that is the last image.
    PixelBufferRef captureWhole(const QRect& x11Rect, const PixelBuffer* previous, Error* error);
    // The slot's buffer as the next image; `changes` (image coordinates) are where it differs from the image before,
    // null when it may differ anywhere.
    PixelBufferRef handOut(Slot slot, const std::vector<QRect>* changes);
    // Where the images after `image` up to the last one differ from it, or false when that is not known.
    bool changedSince(std::uint64_t image, std::vector<QRect>* rects) const;
    bool insideRoot(const QRect& x11Rect, Error* error) const;

    std::unique_ptr<X11Connection> m_connection;
    bool m_shmAvailable = false;
    std::uint32_t m_segment = 0;  // the server's id, 0 when none is attached
    std::uint8_t* m_shmBase = nullptr;
    std::size_t m_shmBytes = 0;
    std::shared_ptr<Recycler> m_recycler;  // emptied when the size changes
    struct ImageChanges {
        std::uint64_t image = 0;
        bool whole = true;
        std::vector<QRect> rects;
    };
    std::deque<ImageChanges> m_history;  // of the last few images, oldest first
    std::uint64_t m_lastImageNumber = 0;
    std::weak_ptr<PixelBuffer> m_lastImage;
};

}  // namespace platform
