#include "app/shell/support/XRX11Window.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return value;
}

xcb_window_t rootOf(xcb_connection_t* c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

void sendClientMessage(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, const uint32_t data[5])
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::memcpy(event.data.data32, data, 5 * sizeof(uint32_t));
    xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// Mapped windows change their state through the window manager; before mapping the property itself is read.
void setState(QWidget* window, const char* stateName, bool on)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    const xcb_window_t id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t netState = atom(c, "_NET_WM_STATE");
    const xcb_atom_t state = atom(c, stateName);
    if (window->isVisible()) {
        const uint32_t data[5] = {on ? 1u : 0u, state, 0, 1, 0};
        sendClientMessage(c, id, netState, data);
    } else if (on) {
        xcb_change_property(c, XCB_PROP_MODE_APPEND, id, netState, XCB_ATOM_ATOM, 32, 1, &state);
    }
    xcb_flush(c);
}

}  // namespace

namespace x11window {

void setSticky(QWidget* window, bool sticky)
{
    setState(window, "_NET_WM_STATE_STICKY", sticky);
    // Workspace "all" for window managers that read only the desktop number.
    xcb_connection_t* c = connection();
    if (c && window && window->isVisible()) {
        const uint32_t data[5] = {sticky ? 0xFFFFFFFFu : 0u, 1, 0, 0, 0};
        sendClientMessage(c, static_cast<xcb_window_t>(window->winId()), atom(c, "_NET_WM_DESKTOP"), data);
        xcb_flush(c);
    }
}

void setSkipTaskbar(QWidget* window, bool skip)
{
    setState(window, "_NET_WM_STATE_SKIP_TASKBAR", skip);
}

void activate(QWidget* window)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    const uint32_t data[5] = {2, XCB_CURRENT_TIME, 0, 0, 0};  // source 2: a pager, which window managers obey
    sendClientMessage(c, static_cast<xcb_window_t>(window->winId()), atom(c, "_NET_ACTIVE_WINDOW"), data);
    xcb_flush(c);
}

std::optional<QRect> frameOnServer(QWidget* window, QRect* client)
{
    xcb_connection_t* c = connection();
    if (!c || !window || !window->windowHandle())
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window->winId());
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    auto* at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, rootOf(c), 0, 0), nullptr);
    auto* extents = xcb_get_property_reply(
        c, xcb_get_property(c, 0, id, atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4), nullptr);
    std::optional<QRect> frame;
    if (geometry && at) {
        uint32_t left = 0, right = 0, top = 0, bottom = 0;
        if (extents && extents->format == 32 && xcb_get_property_value_length(extents) >= 16) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(extents));
            left = v[0], right = v[1], top = v[2], bottom = v[3];
        }
        frame = QRect(at->dst_x - int(left), at->dst_y - int(top), geometry->width + int(left + right),
                      geometry->height + int(top + bottom));
        if (client)
            *client = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
    }
    std::free(geometry);
    std::free(at);
    std::free(extents);
    return frame;
}

}  // namespace x11window
