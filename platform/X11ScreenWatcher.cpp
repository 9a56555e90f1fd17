#include "platform/X11ScreenWatcher.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>

namespace platform {

std::unique_ptr<X11ScreenWatcher> X11ScreenWatcher::open(Error* error)
{
    std::unique_ptr<X11Screens> screens = X11Screens::open(error);
    if (!screens)
        return nullptr;
    std::unique_ptr<X11ScreenWatcher> watcher(new X11ScreenWatcher);
    watcher->m_screens = std::move(screens);
    watcher->m_notifier = new QSocketNotifier(watcher->m_screens->connection().fileDescriptor(),
                                              QSocketNotifier::Read, watcher.get());
    connect(watcher->m_notifier, &QSocketNotifier::activated, watcher.get(), [w = watcher.get()] { w->readEvents(); });
    return watcher;
}

X11ScreenWatcher::~X11ScreenWatcher() = default;

void X11ScreenWatcher::readEvents()
{
    if (m_screens->connection().hasError()) {
        // The server went away: nothing more will come, and the socket would keep waking us.
        m_notifier->setEnabled(false);
        return;
    }
    // Later, not inside whatever asked for the pointer: the handler may stop the recording.
    if (m_screens->takeConfigurationChanged())
        QMetaObject::invokeMethod(
            this, [this] {
                if (m_changed)
                    m_changed();
            },
            Qt::QueuedConnection);
}

QPointF X11ScreenWatcher::pointerLocation()
{
    X11Connection& connection = m_screens->connection();
    xcb_connection_t* c = connection.handle();
    const XcbReply<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(c, xcb_query_pointer(c, connection.root()), nullptr));
    if (!reply)
        return m_lastLocation;
    const QRectF point = X11Screens::globalRectFromX11(QRectF(reply->root_x, reply->root_y, 0, 0),
                                                       m_screens->primaryGeometry());
    m_lastLocation = point.topLeft();
    // Requests on this connection may have queued RandR events without waking the notifier.
    readEvents();
    return m_lastLocation;
}

void X11ScreenWatcher::warpPointer(QPointF globalLocation)
{
    X11Connection& connection = m_screens->connection();
    const QRectF x11 = X11Screens::x11RectFromGlobal(QRectF(globalLocation, QSizeF(0, 0)), m_screens->primaryGeometry());
    // Waited for, so that whoever reads the pointer next (on any connection) finds it moved.
    const xcb_void_cookie_t cookie = xcb_warp_pointer_checked(
        connection.handle(), XCB_NONE, connection.root(), 0, 0, 0, 0,
        static_cast<std::int16_t>(std::lround(x11.x())), static_cast<std::int16_t>(std::lround(x11.y())));
    XcbReply<xcb_generic_error_t>(xcb_request_check(connection.handle(), cookie));
}

}  // namespace platform
