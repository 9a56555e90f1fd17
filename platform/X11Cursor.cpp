#include "platform/X11Cursor.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>

namespace platform {

std::unique_ptr<X11Cursor> X11Cursor::open(Error* error)
{
    std::unique_ptr<X11Connection> connection = X11Connection::open(error);
    if (!connection)
        return nullptr;
    std::unique_ptr<X11Cursor> cursor(new X11Cursor);
    cursor->m_xfixesFirstEvent = connection->firstEvent(&xcb_xfixes_id);
    if (cursor->m_xfixesFirstEvent < 0) {
        fail(error, X11Connection::makeError(kX11ErrorExtensionMissing,
                                             QStringLiteral("The X server has no XFixes extension.")));
        return nullptr;
    }
    xcb_connection_t* c = connection->handle();
    XcbReply<xcb_xfixes_query_version_reply_t>(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    xcb_xfixes_select_cursor_input(c, connection->root(), XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
    xcb_flush(c);
    cursor->m_connection = std::move(connection);
    return cursor;
}

bool X11Cursor::fetchImage(Error* error)
{
    xcb_connection_t* c = m_connection->handle();
    const XcbReply<xcb_xfixes_get_cursor_image_reply_t> reply(
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
    if (!reply)
        return fail(error, X11Connection::makeError(kX11ErrorRequestFailed,
                                                    QStringLiteral("The X server did not send the cursor image.")));
    const int width = reply->width;
    const int height = reply->height;
    const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
    if (width > 0 && height > 0 && xcb_xfixes_get_cursor_image_cursor_image_length(reply.get()) >= width * height) {
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), pixels + std::size_t(y) * width, std::size_t(width) * 4);
        m_cached.image = image;
    } else {
        m_cached.image = QImage();
    }
    m_cached.hotspot = QPoint(reply->xhot, reply->yhot);
    m_cached.serial = reply->cursor_serial;
    m_imageStale = false;
    return true;
}

bool X11Cursor::currentAt(const QPoint& position, bool onScreen, bool imageChanged, X11CursorState* state,
                         Error* error)
{
    if (imageChanged)
        m_imageStale = true;
    if (m_imageStale) {
        if (!fetchImage(error))
            return false;
        // This connection's own notices of the change, read with the image: the caller heard of it elsewhere.
        while (const XcbReply<xcb_generic_event_t> event{xcb_poll_for_queued_event(m_connection->handle())}) {
        }
    }
    m_cached.position = position;
    m_cached.onScreen = onScreen;
    *state = m_cached;
    return true;
}

bool X11Cursor::current(X11CursorState* state, Error* error)
{
    xcb_connection_t* c = m_connection->handle();
    while (const XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
        if ((event->response_type & 0x7f) == m_xfixesFirstEvent + XCB_XFIXES_CURSOR_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_xfixes_cursor_notify_event_t*>(event.get());
            if (notify->cursor_serial != m_cached.serial)
                m_imageStale = true;
        }
    }
    const xcb_query_pointer_cookie_t cookie = xcb_query_pointer(c, m_connection->root());
    if (m_imageStale && !fetchImage(error)) {
        XcbReply<xcb_query_pointer_reply_t>(xcb_query_pointer_reply(c, cookie, nullptr));
        return false;
    }
    const XcbReply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(c, cookie, nullptr));
    if (!pointer)
        return fail(error, X11Connection::makeError(kX11ErrorRequestFailed,
                                                    QStringLiteral("The X server did not answer the pointer query.")));
    m_cached.position = QPoint(pointer->root_x, pointer->root_y);
    m_cached.onScreen = pointer->same_screen;
    *state = m_cached;
    return true;
}

}  // namespace platform
