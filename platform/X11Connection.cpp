#include "platform/X11Connection.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <mutex>

namespace platform {

xcb_connection_t* connectToDisplay(const char* displayName, int* screenNumber)
{
    static std::mutex connecting;
    std::lock_guard lock(connecting);
    return xcb_connect(displayName, screenNumber);
}

std::unique_ptr<X11Connection> X11Connection::open(Error* error)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        fail(error, makeError(kX11ErrorNoDisplay, QStringLiteral("No X display is set (DISPLAY is empty).")));
        return nullptr;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = connectToDisplay(display, &screenNumber);
    if (const int code = xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        fail(error, makeError(code, QStringLiteral("No X server answers on the display \"%1\".")
                                        .arg(QString::fromLocal8Bit(display))));
        return nullptr;
    }
    std::unique_ptr<X11Connection> result(new X11Connection);
    result->m_connection = connection;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem && i < screenNumber; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        fail(error, makeError(6, QStringLiteral("The X server has no screen %1.").arg(screenNumber)));
        return nullptr;
    }
    result->m_root = it.data->root;
    result->m_rootDepth = it.data->root_depth;
    return result;
}

X11Connection::~X11Connection()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

QSize X11Connection::rootSize() const
{
    const XcbReply<xcb_get_geometry_reply_t> reply(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_root), nullptr));
    if (!reply)
        return {};
    return QSize(reply->width, reply->height);
}

bool X11Connection::hasError() const
{
    return xcb_connection_has_error(m_connection) != 0;
}

int X11Connection::firstEvent(xcb_extension_t* extension) const
{
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(m_connection, extension);
    return data && data->present ? data->first_event : -1;
}

int X11Connection::fileDescriptor() const
{
    return xcb_get_file_descriptor(m_connection);
}

Error X11Connection::makeError(qint64 code, const QString& reason)
{
    return Error(X11ErrorDomain, code,
                 {{NSLocalizedDescriptionKey, QStringLiteral("The screen could not be read.")},
                  {NSLocalizedFailureReasonErrorKey, reason}});
}

}  // namespace platform
