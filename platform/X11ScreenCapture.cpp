#include "platform/X11ScreenCapture.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Segments nobody used for this long are given back to the system on the next capture, as pooled buffers are.
constexpr auto kUnusedSegmentLifetime = std::chrono::seconds(1);

}  // namespace

struct X11ScreenCapture::Segment {
    std::uint32_t id = 0;  // the server's id
    std::uint8_t* base = nullptr;
    std::size_t bytes = 0;
    Clock::time_point releasedAt;
};

// The segments whose buffers were let go, waiting for reuse. Shared with the buffers' release callbacks, which
// may run on any thread and after the capture is gone.
struct X11ScreenCapture::SegmentStore {
    std::mutex mutex;
    std::vector<Segment> unused;
    bool closed = false;  // the capture is gone: a segment let go now is simply unmapped
};

std::unique_ptr<X11ScreenCapture> X11ScreenCapture::open(Error* error)
{
    std::unique_ptr<X11Connection> connection = X11Connection::open(error);
    if (!connection)
        return nullptr;
    std::unique_ptr<X11ScreenCapture> capture(new X11ScreenCapture);
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection->handle(), &xcb_shm_id);
    if (shm && shm->present) {
        xcb_connection_t* c = connection->handle();
        if (xcb_shm_query_version_reply_t* v = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr)) {
            capture->m_shmAvailable = true;
            std::free(v);
        }
    }
    capture->m_connection = std::move(connection);
    capture->m_store = std::make_shared<SegmentStore>();
    return capture;
}

X11ScreenCapture::~X11ScreenCapture()
{
    std::vector<Segment> unused;
    {
        std::lock_guard<std::mutex> lock(m_store->mutex);
        m_store->closed = true;
        unused.swap(m_store->unused);
    }
    for (const Segment& segment : unused)
        destroySegment(segment);
    // Segments still held by buffers are detached by the server when our connection closes, right after this.
}

void X11ScreenCapture::destroySegment(const Segment& segment)
{
    xcb_shm_detach(m_connection->handle(), segment.id);
    xcb_flush(m_connection->handle());
    shmdt(segment.base);
}

bool X11ScreenCapture::takeSegment(std::size_t bytes, Segment* segment, Error* error)
{
    std::vector<Segment> expired;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(m_store->mutex);
        const Clock::time_point now = Clock::now();
        for (auto it = m_store->unused.begin(); it != m_store->unused.end();) {
            // Segments of another size belong to an earlier capture rectangle: they are not wanted any more.
            if (it->bytes != bytes || now - it->releasedAt > kUnusedSegmentLifetime) {
                expired.push_back(*it);
                it = m_store->unused.erase(it);
            } else if (!found) {
                *segment = *it;
                found = true;
                it = m_store->unused.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const Segment& old : expired)
        destroySegment(old);
    if (found)
        return true;

    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return fail(error, Error::posix(errno, QStringLiteral("The screen image memory could not be made.")));
    void* base = shmat(id, nullptr, 0);
    if (base == reinterpret_cast<void*>(-1)) {
        const int code = errno;
        shmctl(id, IPC_RMID, nullptr);
        return fail(error, Error::posix(code, QStringLiteral("The screen image memory could not be mapped.")));
    }
    xcb_connection_t* c = m_connection->handle();
    const std::uint32_t segmentID = xcb_generate_id(c);
    xcb_generic_error_t* attachError = xcb_request_check(c, xcb_shm_attach_checked(c, segmentID, id, 0));
    // Once the server has attached (or refused), nobody else needs the id: the segment goes when both detach.
    shmctl(id, IPC_RMID, nullptr);
    if (attachError) {
        std::free(attachError);
        shmdt(base);
        return fail(error, X11Connection::makeError(kX11ErrorSharedMemory,
                                                    QStringLiteral("The X server could not attach shared memory.")));
    }
    segment->id = segmentID;
    segment->base = static_cast<std::uint8_t*>(base);
    segment->bytes = bytes;
    return true;
}

PixelBufferRef X11ScreenCapture::wrapSegment(const Segment& segment, const QRect& x11Rect)
{
    std::shared_ptr<SegmentStore> store = m_store;
    return PixelBuffer::createWithBytes(
        x11Rect.width(), x11Rect.height(), PixelFormat::BGRA32, segment.base, std::size_t(x11Rect.width()) * 4,
        [store, segment](void*) {
            std::lock_guard<std::mutex> lock(store->mutex);
            if (store->closed) {
                shmdt(segment.base);
                return;
            }
            Segment released = segment;
            released.releasedAt = Clock::now();
            store->unused.push_back(released);
        });
}

PixelBufferRef X11ScreenCapture::captureImage(const QRect& x11Rect, Error* error)
{
    const QSize root = m_connection->rootSize();
    if (x11Rect.isEmpty() || !QRect(QPoint(0, 0), root).contains(x11Rect)) {
        fail(error, X11Connection::makeError(kX11ErrorRectangleOutsideScreen,
                                             QStringLiteral("The rectangle %1,%2 %3x%4 is not inside the %5x%6 screen.")
                                                 .arg(x11Rect.x()).arg(x11Rect.y()).arg(x11Rect.width())
                                                 .arg(x11Rect.height()).arg(root.width()).arg(root.height())));
        return nullptr;
    }
    xcb_connection_t* c = m_connection->handle();
    const std::size_t rowBytes = std::size_t(x11Rect.width()) * 4;
    Segment segment;
    if (m_shmAvailable && takeSegment(rowBytes * x11Rect.height(), &segment, nullptr)) {
        xcb_generic_error_t* requestError = nullptr;
        xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, m_connection->root(), x11Rect.x(), x11Rect.y(), x11Rect.width(), x11Rect.height(),
                              ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment.id, 0),
            &requestError);
        std::free(requestError);
        // The reply comes after the server wrote the image: the segment holds it whole.
        const bool ok = reply && reply->depth >= 24;
        std::free(reply);
        if (ok) {
            if (PixelBufferRef buffer = wrapSegment(segment, x11Rect))
                return buffer;
        }
        destroySegment(segment);
    }
    xcb_generic_error_t* requestError = nullptr;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_connection->root(), x11Rect.x(), x11Rect.y(), x11Rect.width(),
                      x11Rect.height(), ~0u),
        &requestError);
    std::free(requestError);
    if (!reply || reply->depth < 24 || std::size_t(xcb_get_image_data_length(reply)) < rowBytes * x11Rect.height()) {
        std::free(reply);
        fail(error, X11Connection::makeError(kX11ErrorRequestFailed,
                                             QStringLiteral("The X server did not send the screen image.")));
        return nullptr;
    }
    PixelBufferRef buffer = PixelBuffer::create(x11Rect.width(), x11Rect.height(), PixelFormat::BGRA32);
    if (buffer) {
        const std::uint8_t* source = xcb_get_image_data(reply);
        for (int y = 0; y < x11Rect.height(); ++y) {
            std::uint8_t* row = buffer->baseAddress() + buffer->bytesPerRow() * y;
            std::memcpy(row, source + rowBytes * y, rowBytes);
        }
    } else {
        fail(error, X11Connection::makeError(kX11ErrorSharedMemory, QStringLiteral("No image buffer is free.")));
    }
    std::free(reply);
    return buffer;
}

}  // namespace platform
