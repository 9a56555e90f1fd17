#include "platform/X11ScreenCapture.h"

#include "platform/PixelBufferPool.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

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

PixelBufferRef X11ScreenCapture::bufferFor(const QSize& size, Error* error)
{
    const std::shared_ptr<PixelBufferPool>& pool = PixelBufferPool::poolOfSize(m_pool, size.width(), size.height());
    PixelBufferRef buffer = pool ? pool->createPixelBuffer() : nullptr;
    if (!buffer)
        fail(error, X11Connection::makeError(kX11ErrorSharedMemory, QStringLiteral("No image buffer is free.")));
    return buffer;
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
    // Past half the area, one read of the whole costs less than the pieces and the copy of the rest.
    if (!m_shmAvailable || previous.width() != x11Rect.width() || previous.height() != x11Rect.height() ||
        previous.pixelFormat() != PixelFormat::BGRA32 || bytes > wholeBytes / 2 || !ensureSegment(bytes, nullptr))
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

    PixelBufferRef buffer = bufferFor(x11Rect.size(), error);
    if (!buffer)
        return nullptr;
    const std::size_t rowBytes = std::size_t(x11Rect.width()) * 4;
    for (int y = 0; y < x11Rect.height(); ++y)
        std::memcpy(buffer->baseAddress() + buffer->bytesPerRow() * std::size_t(y),
                    previous.baseAddress() + previous.bytesPerRow() * std::size_t(y), rowBytes);
    offset = 0;
    for (const QRect& part : parts) {
        const std::size_t partRowBytes = std::size_t(part.width()) * 4;
        std::uint8_t* target = buffer->baseAddress() + buffer->bytesPerRow() * std::size_t(part.y() - x11Rect.y()) +
                               std::size_t(part.x() - x11Rect.x()) * 4;
        for (int y = 0; y < part.height(); ++y)
            std::memcpy(target + buffer->bytesPerRow() * std::size_t(y), m_shmBase + offset + partRowBytes * y,
                        partRowBytes);
        offset += partRowBytes * std::size_t(part.height());
    }
    return buffer;
}

PixelBufferRef X11ScreenCapture::captureImage(const QRect& x11Rect, Error* error)
{
    if (!insideRoot(x11Rect, error))
        return nullptr;
    xcb_connection_t* c = m_connection->handle();
    const std::size_t rowBytes = std::size_t(x11Rect.width()) * 4;
    if (m_shmAvailable && ensureSegment(rowBytes * x11Rect.height(), nullptr)) {
        xcb_generic_error_t* requestError = nullptr;
        const XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, m_connection->root(), x11Rect.x(), x11Rect.y(), x11Rect.width(), x11Rect.height(),
                              ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment, 0),
            &requestError));
        const XcbReply<xcb_generic_error_t> requestErrorOwner(requestError);
        // The reply comes after the server wrote the image: the segment holds it whole.
        if (reply && reply->depth >= 24) {
            PixelBufferRef buffer = bufferFor(x11Rect.size(), error);
            if (buffer)
                copyRows(m_shmBase, rowBytes, x11Rect.height(), *buffer);
            return buffer;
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
    PixelBufferRef buffer = bufferFor(x11Rect.size(), error);
    if (buffer)
        copyRows(xcb_get_image_data(reply.get()), rowBytes, x11Rect.height(), *buffer);
    return buffer;
}

}  // namespace platform
