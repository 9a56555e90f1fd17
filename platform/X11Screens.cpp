#include "platform/X11Screens.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdlib>

namespace platform {

std::unique_ptr<X11Screens> X11Screens::open(Error* error)
{
    std::unique_ptr<X11Connection> connection = X11Connection::open(error);
    if (!connection)
        return nullptr;
    std::unique_ptr<X11Screens> screens(new X11Screens);
    screens->m_randrFirstEvent = connection->firstEvent(&xcb_randr_id);
    if (screens->m_randrFirstEvent >= 0) {
        xcb_connection_t* c = connection->handle();
        XcbReply<xcb_randr_query_version_reply_t>(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        xcb_randr_select_input(c, connection->root(),
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE);
        xcb_flush(c);
    }
    screens->m_connection = std::move(connection);
    return screens;
}

namespace {

// The monitors of a reply, in the server's order; named only with `names` (a round trip each).
std::vector<X11Monitor> monitorsOf(xcb_connection_t* c, const xcb_randr_get_monitors_reply_t* reply, bool names)
{
    std::vector<X11Monitor> result;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* info = it.data;
        X11Monitor monitor;
        if (xcb_randr_monitor_info_outputs_length(info) > 0)
            monitor.displayID = xcb_randr_monitor_info_outputs(info)[0];
        else
            monitor.displayID = info->name;
        if (names) {
            if (const XcbReply<xcb_get_atom_name_reply_t> name{
                    xcb_get_atom_name_reply(c, xcb_get_atom_name(c, info->name), nullptr)}) {
                monitor.name = QString::fromUtf8(xcb_get_atom_name_name(name.get()),
                                                 xcb_get_atom_name_name_length(name.get()));
            }
        }
        monitor.geometry = QRect(info->x, info->y, info->width, info->height);
        monitor.primary = info->primary;
        result.push_back(monitor);
    }
    return result;
}

// The server marks at most one primary; with none, the first monitor stands in for it. It goes first.
void putPrimaryFirst(std::vector<X11Monitor>& monitors)
{
    auto primary = std::find_if(monitors.begin(), monitors.end(), [](const X11Monitor& m) { return m.primary; });
    if (primary == monitors.end())
        primary = monitors.begin();
    primary->primary = true;
    std::rotate(monitors.begin(), primary, primary + 1);
}

}  // namespace

std::vector<X11Monitor> X11Screens::monitors() const
{
    std::vector<X11Monitor> result;
    xcb_connection_t* c = m_connection->handle();
    // An answer still on its way is older than this reading: nobody may take it after it.
    if (m_monitorsRequested) {
        xcb_discard_reply(c, m_monitorsRequest);
        m_monitorsRequested = false;
    }
    if (m_randrFirstEvent >= 0) {
        const XcbReply<xcb_randr_get_monitors_reply_t> reply(
            xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, m_connection->root(), 1), nullptr));
        if (reply)
            result = monitorsOf(c, reply.get(), true);
    }
    if (result.empty()) {
        const QSize size = m_connection->rootSize();
        result.push_back({1, QStringLiteral("root"), QRect(QPoint(0, 0), size), true});
    }
    putPrimaryFirst(result);
    return result;
}

void X11Screens::requestMonitors()
{
    if (m_randrFirstEvent < 0 || m_monitorsRequested)
        return;
    xcb_connection_t* c = m_connection->handle();
    m_monitorsRequest = xcb_randr_get_monitors(c, m_connection->root(), 1).sequence;
    m_monitorsRequested = true;
    xcb_flush(c);
}

std::optional<std::vector<X11Monitor>> X11Screens::takeRequestedMonitors()
{
    if (!m_monitorsRequested)
        return std::nullopt;
    xcb_connection_t* c = m_connection->handle();
    void* answer = nullptr;
    xcb_generic_error_t* failure = nullptr;
    if (!xcb_poll_for_reply(c, m_monitorsRequest, &answer, &failure))
        return std::nullopt;
    m_monitorsRequested = false;
    const XcbReply<xcb_randr_get_monitors_reply_t> reply(static_cast<xcb_randr_get_monitors_reply_t*>(answer));
    const XcbReply<xcb_generic_error_t> error(failure);
    std::vector<X11Monitor> result = reply ? monitorsOf(c, reply.get(), false) : std::vector<X11Monitor>();
    if (result.empty())
        return monitors();
    putPrimaryFirst(result);
    return result;
}

QRect X11Screens::primaryGeometry() const
{
    return monitors().front().geometry;
}

bool X11Screens::takeConfigurationChanged()
{
    bool changed = false;
    while (const XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(m_connection->handle())}) {
        const int type = event->response_type & 0x7f;
        if (m_randrFirstEvent >= 0 &&
            (type == m_randrFirstEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == m_randrFirstEvent + XCB_RANDR_NOTIFY))
            changed = true;
    }
    return changed;
}

QRectF X11Screens::flippedRect(const QRectF& rect, double height)
{
    return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

QPointF X11Screens::flippedPoint(const QPointF& point, double height)
{
    return QPointF(point.x(), height - point.y());
}

QRectF X11Screens::globalRectFromDisplay(const QRectF& displayRect, double primaryHeight)
{
    return flippedRect(displayRect, primaryHeight);
}

QRectF X11Screens::globalRectFromX11(const QRectF& x11Rect, const QRect& primaryGeometry)
{
    return globalRectFromDisplay(x11Rect.translated(-primaryGeometry.x(), -primaryGeometry.y()),
                                 primaryGeometry.height());
}

QRectF X11Screens::x11RectFromGlobal(const QRectF& globalRect, const QRect& primaryGeometry)
{
    return globalRectFromDisplay(globalRect, primaryGeometry.height())
        .translated(primaryGeometry.x(), primaryGeometry.y());
}

QPointF X11Screens::displayPointFromX11(const QPointF& x11Point, const QRect& primaryGeometry)
{
    return x11Point - QPointF(primaryGeometry.topLeft());
}

std::uint32_t X11Screens::displayIDOfMonitorNamed(const QString& name)
{
    const std::unique_ptr<X11Screens> screens = open(nullptr);
    if (!screens)
        return 0;
    for (const X11Monitor& monitor : screens->monitors())
        if (monitor.name == name)
            return monitor.displayID;
    return 0;
}

}  // namespace platform
