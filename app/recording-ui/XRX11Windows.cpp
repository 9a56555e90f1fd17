#include "app/recording-ui/XRX11Windows.h"

#include "platform/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstring>

namespace xrx11 {
namespace {

template<typename T>
using Reply = platform::XcbReply<T>;

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootOf(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

void sendToRoot(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, const std::uint32_t (&data)[5])
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::memcpy(event.data.data32, data, sizeof data);
    xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

bool windowManagerRuns(xcb_connection_t* c)
{
    const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, rootOf(c), check, XCB_ATOM_WINDOW, 0, 1), nullptr));
    return reply && reply->value_len == 1;
}

// Notes where each pointer event happened before Qt scales it.
class PointerPositions final : public QAbstractNativeEventFilter
{
public:
    explicit PointerPositions(xcb_connection_t* c)
    {
        const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(c, &xcb_input_id);
        m_xinputOpcode = xinput && xinput->present ? xinput->major_opcode : 0;
    }
    std::optional<QPoint> last;
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // Qt takes the pointer through XInput 2, whose events carry the root position in 16.16 fixed point.
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
            auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
            if (generic->extension != m_xinputOpcode)
                return false;
            if (generic->event_type == XCB_INPUT_MOTION || generic->event_type == XCB_INPUT_BUTTON_PRESS
                || generic->event_type == XCB_INPUT_BUTTON_RELEASE) {
                auto* pointer = reinterpret_cast<xcb_input_button_press_event_t*>(event);
                last = QPoint(int(std::lround(pointer->root_x / 65536.0)), int(std::lround(pointer->root_y / 65536.0)));
            }
            return false;
        }
        switch (event->response_type & 0x7f) {
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            auto* button = reinterpret_cast<xcb_button_press_event_t*>(event);
            last = QPoint(button->root_x, button->root_y);
            break;
        }
        case XCB_MOTION_NOTIFY: {
            auto* motion = reinterpret_cast<xcb_motion_notify_event_t*>(event);
            last = QPoint(motion->root_x, motion->root_y);
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    std::uint8_t m_xinputOpcode = 0;
};

PointerPositions* pointerPositions()
{
    static PointerPositions* filter = [] {
        auto* made = new PointerPositions(connection());
        if (QCoreApplication* app = QCoreApplication::instance())
            app->installNativeEventFilter(made);
        return made;
    }();
    return filter;
}

}  // namespace

std::optional<QPoint> lastPointerRootPosition()
{
    return connection() ? pointerPositions()->last : std::nullopt;
}

void watchPointerPositions()
{
    if (connection())
        pointerPositions();
}

bool isX11() { return connection() != nullptr; }

bool hasCompositingManager()
{
    xcb_connection_t* c = connection();
    if (!c)
        return false;
    int screen = 0;
    if (const char* display = std::getenv("DISPLAY")) {
        if (const char* dot = std::strrchr(display, '.'); dot && std::strchr(display, ':') < dot)
            screen = std::atoi(dot + 1);
    }
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(c, name.constData())), nullptr));
    return owner && owner->owner != XCB_NONE;
}

void setEmptyInputRegion(QWidget* window)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    const xcb_window_t id = xcb_window_t(window->winId());
    Reply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 2, 0), nullptr));
    if (!version || version->major_version < 2)
        return;
    const xcb_xfixes_region_t region = xcb_generate_id(c);
    xcb_xfixes_create_region(c, region, 0, nullptr);
    xcb_xfixes_set_window_shape_region(c, id, XCB_SHAPE_SK_INPUT, 0, 0, region);
    xcb_xfixes_destroy_region(c, region);
    xcb_flush(c);
}

void setAboveAndSticky(QWidget* window)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    const xcb_window_t id = xcb_window_t(window->winId());
    const std::uint32_t allDesktops = 0xFFFFFFFF;
    const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    sendToRoot(c, id, desktop, {allDesktops, 1, 0, 0, 0});
    // 1: add; 1 as source: a normal application.
    sendToRoot(c, id, atom(c, "_NET_WM_STATE"),
               {1, atom(c, "_NET_WM_STATE_ABOVE"), atom(c, "_NET_WM_STATE_STICKY"), 1, 0});
    xcb_flush(c);
}

void sync()
{
    if (xcb_connection_t* c = connection())
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

bool moveResizeWindowFrame(std::uint32_t window, const QRect& frame)
{
    xcb_connection_t* c = connection();
    if (!c || frame.isEmpty())
        return false;
    if (!windowManagerRuns(c)) {
        const std::uint32_t values[] = {std::uint32_t(frame.x()), std::uint32_t(frame.y()), std::uint32_t(frame.width()),
                                        std::uint32_t(frame.height())};
        xcb_configure_window(c, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        xcb_flush(c);
        return true;
    }
    std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
    Reply<xcb_get_property_reply_t> extents(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4), nullptr));
    if (extents && extents->format == 32 && extents->value_len == 4) {
        const auto* e = static_cast<const std::uint32_t*>(xcb_get_property_value(extents.get()));
        left = e[0], right = e[1], top = e[2], bottom = e[3];
    }
    const int width = std::max(1, frame.width() - int(left + right));
    const int height = std::max(1, frame.height() - int(top + bottom));
    // Static gravity: x and y name the client's own corner, inside the frame. Flags: x, y, width, height given;
    // source 2, a tool acting for the user.
    const std::uint32_t flags = 10u | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 11) | (2u << 12);
    sendToRoot(c, window, atom(c, "_NET_MOVERESIZE_WINDOW"),
               {flags, std::uint32_t(frame.x() + int(left)), std::uint32_t(frame.y() + int(top)), std::uint32_t(width),
                std::uint32_t(height)});
    xcb_flush(c);
    return true;
}

}  // namespace xrx11
