#include "platform/X11ScreenCapture.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

namespace platform {

namespace {

// How many images back a reused buffer may be and still be brought up to date by copying what changed: the
// buffers in use at once are a handful (the stream's previous image, the pacer's, the encoder's queue), but one of
// them is the last key frame's, held by the compressor until the next one, seconds and many images later; when it
// comes back it may be the only free buffer. A remembered image costs its few rectangles.
constexpr std::size_t kImagesRemembered = 256;

// A buffer unused this long is freed, as the platform's pools do, except the few released last: the buffers in
// use at once rise by one or two for a moment (a key frame still being compressed) and by one more at every key
// frame (the compressor lets the last one go only when it holds the next), and a buffer made anew costs a page
// fault for every page and a whole copy the first time it is filled.
constexpr std::chrono::seconds kMaximumIdleAge(1);
constexpr std::size_t kIdleBuffersKept = 3;

// At most this many bands of changed rows are told apart after a whole read; more are joined.
constexpr std::size_t kMaximumChangedBands = 16;

// The rectangle `rect` (image coordinates) of `source` into the same place of `target`.
void copyRect(const PixelBuffer& source, PixelBuffer& target, const QRect& rect)
{
    const std::size_t rowBytes = std::size_t(rect.width()) * 4;
    const std::uint8_t* from = source.baseAddress() + source.bytesPerRow() * std::size_t(rect.y()) + std::size_t(rect.x()) * 4;
    std::uint8_t* to = target.baseAddress() + target.bytesPerRow() * std::size_t(rect.y()) + std::size_t(rect.x()) * 4;
    for (int y = 0; y < rect.height(); ++y)
        std::memcpy(to + target.bytesPerRow() * std::size_t(y), from + source.bytesPerRow() * std::size_t(y), rowBytes);
}

// Rows of the server's image, packed, into the buffer's rows. The fourth byte of each pixel goes as the server
// sent it.
void copyRows(const std::uint8_t* source, std::size_t sourceRowBytes, int height, PixelBuffer& buffer)
{
    if (buffer.bytesPerRow() == sourceRowBytes) {
        std::memcpy(buffer.baseAddress(), source, sourceRowBytes * std::size_t(height));
        return;
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(buffer.baseAddress() + buffer.bytesPerRow() * y, source + sourceRowBytes * y, sourceRowBytes);
}

// Full-width bands (image coordinates) of the rows where the packed image `rows` differs from `image`, at most
// kMaximumChangedBands of them: beyond that, the nearest are joined.
std::vector<QRect> differingRows(const std::uint8_t* rows, std::size_t rowBytes, const PixelBuffer& image, int height)
{
    std::vector<QRect> bands;
    const int width = int(rowBytes / 4);
    for (int y = 0; y < height; ++y) {
        if (std::memcmp(rows + rowBytes * std::size_t(y), image.baseAddress() + image.bytesPerRow() * std::size_t(y),
                        rowBytes) == 0)
            continue;
        if (!bands.empty() && bands.back().bottom() == y - 1)
            bands.back().setBottom(y);
        else
            bands.push_back(QRect(0, y, width, 1));
    }
    // Bands less than `gap` rows apart are joined, the gap doubled until few enough are left.
    for (int gap = 2; bands.size() > kMaximumChangedBands; gap *= 2) {
        std::vector<QRect> joined{bands.front()};
        for (std::size_t i = 1; i < bands.size(); ++i) {
            if (bands[i].top() - joined.back().bottom() <= gap)
                joined.back().setBottom(bands[i].bottom());
            else
                joined.push_back(bands[i]);
        }
        bands = std::move(joined);
    }
    return bands;
}

}  // namespace

std::unique_ptr<X11ScreenCapture> X11ScreenCapture::open(Error* error)
{
    std::unique_ptr<X11Connection> connection = X11Connection::open(error);
    if (!connection)
        return nullptr;
    std::unique_ptr<X11ScreenCapture> capture(new X11ScreenCapture);
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection->handle(), &xcb_shm_id);
    if (shm && shm->present) {
        xcb_connection_t* c = connection->handle();
        capture->m_shmAvailable =
            XcbReply<xcb_shm_query_version_reply_t>(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr))
            != nullptr;
    }
    capture->m_connection = std::move(connection);
    return capture;
}

X11ScreenCapture::~X11ScreenCapture()
{
    releaseSegment();
}

void X11ScreenCapture::releaseSegment()
{
    if (m_segment) {
        xcb_shm_detach(m_connection->handle(), m_segment);
        xcb_flush(m_connection->handle());
        m_segment = 0;
    }
    if (m_shmBase) {
        shmdt(m_shmBase);
        m_shmBase = nullptr;
    }
    m_shmBytes = 0;
}

bool X11ScreenCapture::ensureSegment(std::size_t bytes, Error* error)
{
    if (m_segment && bytes <= m_shmBytes)
        return true;
    releaseSegment();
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
    const std::uint32_t segment = xcb_generate_id(c);
    const XcbReply<xcb_generic_error_t> attachError(xcb_request_check(c, xcb_shm_attach_checked(c, segment, id, 0)));
    // Once the server has attached (or refused), nobody else needs the id: the segment goes when both detach.
    shmctl(id, IPC_RMID, nullptr);
    if (attachError) {
        shmdt(base);
        return fail(error, X11Connection::makeError(kX11ErrorSharedMemory,
                                                    QStringLiteral("The X server could not attach shared memory.")));
    }
    m_segment = segment;
    m_shmBase = static_cast<std::uint8_t*>(base);
    m_shmBytes = bytes;
    return true;
}

// The released buffers waiting for reuse, each with the number of the image it holds. Buffers are released on
// any thread, also after the capture is gone.
struct X11ScreenCapture::Recycler {
    using Clock = std::chrono::steady_clock;
    struct Idle {
        std::shared_ptr<PixelBuffer> buffer;
        std::uint32_t segment = 0;
        std::uint64_t image = 0;
        Clock::time_point released;
    };
    std::mutex mutex;  // guards size and idle
    QSize size;
    std::vector<Idle> idle;
    // The server's ids of the segments whose buffers are gone, to be detached on the capture's thread. A lock of
    // its own: buffers are destroyed also while `mutex` is held.
    std::mutex detachMutex;
    std::vector<std::uint32_t> toDetach;
};

X11ScreenCapture::Slot X11ScreenCapture::slotFor(const QSize& size, Error* error)
{
    if (!m_recycler)
        m_recycler = std::make_shared<Recycler>();
    Slot slot;
    std::vector<Recycler::Idle> expired;  // destroyed after the lock: their segments queue a detach
    {
        std::lock_guard lock(m_recycler->mutex);
        if (m_recycler->size != size) {
            // Images of another size are no base for these: forget them and what changed between them.
            m_recycler->size = size;
            expired = std::move(m_recycler->idle);
            m_recycler->idle.clear();
            m_history.clear();
            m_lastImage.reset();
        }
        const Recycler::Clock::time_point now = Recycler::Clock::now();
        std::vector<Recycler::Idle>& idle = m_recycler->idle;
        if (idle.size() > kIdleBuffersKept) {
            std::sort(idle.begin(), idle.end(), [](const auto& a, const auto& b) { return a.released > b.released; });
            const auto kept = std::stable_partition(idle.begin() + std::ptrdiff_t(kIdleBuffersKept), idle.end(),
                                                    [&](const Recycler::Idle& entry) {
                                                        return now - entry.released <= kMaximumIdleAge;
                                                    });
            std::move(kept, idle.end(), std::back_inserter(expired));
            idle.erase(kept, idle.end());
        }
        // The most recently released buffer holds the newest image, so the least is left to copy into it.
        if (!m_recycler->idle.empty()) {
            const auto newest = std::max_element(m_recycler->idle.begin(), m_recycler->idle.end(),
                                                 [](const auto& a, const auto& b) { return a.image < b.image; });
            slot.buffer = std::move(newest->buffer);
            slot.segment = newest->segment;
            slot.heldImage = newest->image;
            m_recycler->idle.erase(newest);
        }
    }
    expired.clear();
    detachReleasedSegments();
    if (slot.buffer) {
        slot.buffer->removeAllAttachments();
        slot.buffer->setColorSpace(nullptr);
        return slot;
    }
    if (m_shmAvailable && (slot.buffer = createSegmentBuffer(size, &slot.segment)))
        return slot;
    std::int32_t status = 0;
    slot.buffer = PixelBuffer::create(size.width(), size.height(), PixelFormat::BGRA32, &status);
    if (!slot.buffer)
        fail(error, X11Connection::makeError(kX11ErrorSharedMemory, QStringLiteral("No image buffer is free.")));
    return slot;
}

std::shared_ptr<PixelBuffer> X11ScreenCapture::createSegmentBuffer(const QSize& size, std::uint32_t* segment)
{
    // The server writes rows packed; a buffer's rows are 64-byte aligned. Where the two differ, the images go
    // through the kept segment.
    const std::size_t rowBytes = std::size_t(size.width()) * 4;
    if (rowBytes % 64 != 0)
        return nullptr;
    const std::size_t bytes = rowBytes * std::size_t(size.height());
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return nullptr;
    void* base = shmat(id, nullptr, 0);
    if (base == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    xcb_connection_t* c = m_connection->handle();
    const std::uint32_t server = xcb_generate_id(c);
    const XcbReply<xcb_generic_error_t> attachError(xcb_request_check(c, xcb_shm_attach_checked(c, server, id, 0)));
    shmctl(id, IPC_RMID, nullptr);
    if (attachError) {
        shmdt(base);
        return nullptr;
    }
    // The pages are made here, once, rather than by the server at its first write into them: a server busy with
    // that misses the next grid point at 4K.
    madvise(base, bytes, MADV_POPULATE_WRITE);
    std::weak_ptr<Recycler> weakRecycler = m_recycler;
    std::shared_ptr<PixelBuffer> buffer = PixelBuffer::createWithBytes(
        size.width(), size.height(), PixelFormat::BGRA32, base, rowBytes, [weakRecycler, server](void* memory) {
            shmdt(memory);
            // Once the capture is gone its connection is closed, and the server has let go of every segment.
            if (const std::shared_ptr<Recycler> recycler = weakRecycler.lock()) {
                std::lock_guard lock(recycler->detachMutex);
                recycler->toDetach.push_back(server);
            }
        });
    if (!buffer) {
        xcb_shm_detach(c, server);
        shmdt(base);
        return nullptr;
    }
    *segment = server;
    return buffer;
}

void X11ScreenCapture::detachReleasedSegments()
{
    std::vector<std::uint32_t> segments;
    {
        std::lock_guard lock(m_recycler->detachMutex);
        segments.swap(m_recycler->toDetach);
    }
    for (const std::uint32_t segment : segments)
        xcb_shm_detach(m_connection->handle(), segment);
}

PixelBufferRef X11ScreenCapture::handOut(Slot slot, const std::vector<QRect>* changes)
{
    const std::uint64_t image = ++m_lastImageNumber;
    m_history.push_back(ImageChanges{image, changes == nullptr, changes ? *changes : std::vector<QRect>()});
    while (m_history.size() > kImagesRemembered)
        m_history.pop_front();
    PixelBuffer* const raw = slot.buffer.get();
    std::weak_ptr<Recycler> weakRecycler = m_recycler;
    PixelBufferRef handedOut(raw, [owner = std::move(slot.buffer), segment = slot.segment, weakRecycler,
                                   image](PixelBuffer*) mutable {
        const std::shared_ptr<Recycler> recycler = weakRecycler.lock();
        if (!recycler)
            return;
        std::lock_guard lock(recycler->mutex);
        if (recycler->size == QSize(owner->width(), owner->height()))
            recycler->idle.push_back(Recycler::Idle{std::move(owner), segment, image, Recycler::Clock::now()});
    });
    m_lastImage = handedOut;
    return handedOut;
}

bool X11ScreenCapture::changedSince(std::uint64_t image, std::vector<QRect>* rects) const
{
    rects->clear();
    if (image == 0 || image >= m_lastImageNumber || m_history.empty() || m_history.front().image > image + 1)
        return false;
    for (const ImageChanges& changes : m_history) {
        if (changes.image <= image)
            continue;
        if (changes.whole)
            return false;
        rects->insert(rects->end(), changes.rects.begin(), changes.rects.end());
    }
    return true;
}

bool X11ScreenCapture::insideRoot(const QRect& x11Rect, Error* error) const
{
    const QSize root = m_connection->rootSize();
    if (!x11Rect.isEmpty() && QRect(QPoint(0, 0), root).contains(x11Rect))
        return true;
    return fail(error, X11Connection::makeError(kX11ErrorRectangleOutsideScreen,
                                                QStringLiteral("The rectangle %1,%2 %3x%4 is not inside the %5x%6 screen.")
                                                    .arg(x11Rect.x()).arg(x11Rect.y()).arg(x11Rect.width())
                                                    .arg(x11Rect.height()).arg(root.width()).arg(root.height())));
}

PixelBufferRef X11ScreenCapture::captureChanges(const QRect& x11Rect, const PixelBuffer& previous,
                                                const std::vector<QRect>& changed, Error* error)
{
    if (!insideRoot(x11Rect, error))
        return nullptr;
    std::vector<QRect> parts;
    std::size_t bytes = 0;
    for (const QRect& rect : changed)
        if (const QRect part = rect & x11Rect; !part.isEmpty()) {
            parts.push_back(part);
            bytes += std::size_t(part.width()) * 4 * std::size_t(part.height());
        }
    const std::size_t wholeBytes = std::size_t(x11Rect.width()) * 4 * std::size_t(x11Rect.height());
    if (!m_shmAvailable || previous.width() != x11Rect.width() || previous.height() != x11Rect.height() ||
        previous.pixelFormat() != PixelFormat::BGRA32)
        return captureImage(x11Rect, error);
    // Past half the area, one read of the whole costs less than the pieces and the copy of the rest.
    if (bytes > wholeBytes / 2)
        return captureWhole(x11Rect, &previous, error);
    if (bytes > 0 && !ensureSegment(bytes, nullptr))
        return captureImage(x11Rect, error);

    // Every piece is asked for before the first answer is awaited: one round trip for them all.
    xcb_connection_t* c = m_connection->handle();
    std::vector<xcb_shm_get_image_cookie_t> cookies;
    cookies.reserve(parts.size());
    std::size_t offset = 0;
    for (const QRect& part : parts) {
        cookies.push_back(xcb_shm_get_image(c, m_connection->root(), part.x(), part.y(), part.width(), part.height(),
                                            ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment, std::uint32_t(offset)));
        offset += std::size_t(part.width()) * 4 * std::size_t(part.height());
    }
    bool allRead = true;
    for (const xcb_shm_get_image_cookie_t& cookie : cookies) {
        xcb_generic_error_t* requestError = nullptr;
        const XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, cookie, &requestError));
        const XcbReply<xcb_generic_error_t> requestErrorOwner(requestError);
        allRead = allRead && reply && reply->depth >= 24;
    }
    if (!allRead)
        return captureImage(x11Rect, error);

    // The previous image is the last one handed out when nobody painted into another in between: then a reused
    // buffer differs from it only where the images since the buffer's own changed.
    const bool followsLastImage = m_lastImage.lock().get() == &previous;
    Slot slot = slotFor(x11Rect.size(), error);
    if (!slot.buffer)
        return nullptr;
    PixelBuffer& buffer = *slot.buffer;
    std::vector<QRect> stale;
    std::size_t staleBytes = 0;
    bool copyWhole = !followsLastImage || !changedSince(slot.heldImage, &stale);
    for (auto it = stale.begin(); !copyWhole && it != stale.end(); ++it) {
        staleBytes += std::size_t(it->width()) * 4 * std::size_t(it->height());
        copyWhole = staleBytes >= wholeBytes;
    }
    if (copyWhole)
        copyRect(previous, buffer, QRect(QPoint(0, 0), x11Rect.size()));
    else
        for (const QRect& rect : stale)
            copyRect(previous, buffer, rect);
    std::vector<QRect> changes;
    changes.reserve(parts.size());
    offset = 0;
    for (const QRect& part : parts) {
        const std::size_t partRowBytes = std::size_t(part.width()) * 4;
        const QRect inImage = part.translated(-x11Rect.topLeft());
        std::uint8_t* target =
            buffer.baseAddress() + buffer.bytesPerRow() * std::size_t(inImage.y()) + std::size_t(inImage.x()) * 4;
        for (int y = 0; y < part.height(); ++y)
            std::memcpy(target + buffer.bytesPerRow() * std::size_t(y), m_shmBase + offset + partRowBytes * y,
                        partRowBytes);
        offset += partRowBytes * std::size_t(part.height());
        changes.push_back(inImage);
    }
    // Made from an older image, it may differ from the last one anywhere that one changed since.
    return handOut(std::move(slot), followsLastImage ? &changes : nullptr);
}

PixelBufferRef X11ScreenCapture::captureImage(const QRect& x11Rect, Error* error)
{
    if (!insideRoot(x11Rect, error))
        return nullptr;
    return captureWhole(x11Rect, nullptr, error);
}

PixelBufferRef X11ScreenCapture::captureWhole(const QRect& x11Rect, const PixelBuffer* previous, Error* error)
{
    xcb_connection_t* c = m_connection->handle();
    const std::size_t rowBytes = std::size_t(x11Rect.width()) * 4;
    // Made after the last image handed out, it says where it differs from that one, so that the buffers reused
    // after it and the comparison downstream need not go over the whole of it again.
    const bool compared = previous && m_lastImage.lock().get() == previous;
    Slot slot;
    if (m_shmAvailable) {
        slot = slotFor(x11Rect.size(), error);
        if (!slot.buffer)
            return nullptr;
    }
    // Straight into the buffer's own segment when it has one, else into the kept segment and copied from there.
    if (slot.buffer && (slot.segment || ensureSegment(rowBytes * x11Rect.height(), nullptr))) {
        xcb_generic_error_t* requestError = nullptr;
        const XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, m_connection->root(), x11Rect.x(), x11Rect.y(), x11Rect.width(), x11Rect.height(),
                              ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, slot.segment ? slot.segment : m_segment, 0),
            &requestError));
        const XcbReply<xcb_generic_error_t> requestErrorOwner(requestError);
        // The reply comes after the server wrote the image: the segment holds it whole.
        if (reply && reply->depth >= 24) {
            const std::uint8_t* rows = slot.segment ? slot.buffer->baseAddress() : m_shmBase;
            std::vector<QRect> changes;
            if (compared)
                changes = differingRows(rows, rowBytes, *previous, x11Rect.height());
            if (!slot.segment)
                copyRows(m_shmBase, rowBytes, x11Rect.height(), *slot.buffer);
            return handOut(std::move(slot), compared ? &changes : nullptr);
        }
    }
    xcb_generic_error_t* requestError = nullptr;
    const XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_connection->root(), x11Rect.x(), x11Rect.y(), x11Rect.width(),
                      x11Rect.height(), ~0u),
        &requestError));
    const XcbReply<xcb_generic_error_t> requestErrorOwner(requestError);
    if (!reply || reply->depth < 24 || std::size_t(xcb_get_image_data_length(reply.get())) < rowBytes * x11Rect.height()) {
        fail(error, X11Connection::makeError(kX11ErrorRequestFailed,
                                             QStringLiteral("The X server did not send the screen image.")));
        return nullptr;
    }
    if (!slot.buffer)
        slot = slotFor(x11Rect.size(), error);
    if (!slot.buffer)
        return nullptr;
    copyRows(xcb_get_image_data(reply.get()), rowBytes, x11Rect.height(), *slot.buffer);
    return handOut(std::move(slot), nullptr);
}

}  // namespace platform
