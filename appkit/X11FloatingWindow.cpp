#include "appkit/X11FloatingWindow.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace appkit::x11 {
namespace {

struct FreeReply
{
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_connection_t* connection()
{
    if (!qGuiApp)
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t windowOf(QWidget* window)
{
    return window ? xcb_window_t(window->winId()) : xcb_window_t(XCB_NONE);
}

bool ensureXFixes(xcb_connection_t* c)
{
    static bool checked = false;
    static bool present = false;
    if (!checked) {
        checked = true;
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xfixes_id);
        if (extension && extension->present) {
            // Regions need XFixes 2; the server answers requests of a version only after it was asked for.
            Reply<xcb_xfixes_query_version_reply_t> version(
                xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
            present = version && version->major_version >= 2;
        }
    }
    return present;
}

std::vector<xcb_rectangle_t> deviceRectangles(QWidget* window, const QRegion& region)
{
    const qreal ratio = window->devicePixelRatioF();
    std::vector<xcb_rectangle_t> rectangles;
    rectangles.reserve(std::size_t(region.rectCount()));
    for (const QRect& r : region) {
        const int x0 = int(std::floor(r.x() * ratio)), y0 = int(std::floor(r.y() * ratio));
        const int x1 = int(std::ceil((r.x() + r.width()) * ratio)), y1 = int(std::ceil((r.y() + r.height()) * ratio));
        rectangles.push_back({std::int16_t(x0), std::int16_t(y0), std::uint16_t(x1 - x0), std::uint16_t(y1 - y0)});
    }
    return rectangles;
}

}  // namespace

bool isAvailable()
{
    return connection() != nullptr;
}

void prepareFloatingWindow(QWidget* window, bool sticky)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    const xcb_window_t id = windowOf(window);
    std::vector<xcb_atom_t> states{atom(c, "_NET_WM_STATE_ABOVE"), atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                   atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    if (sticky)
        states.push_back(atom(c, "_NET_WM_STATE_STICKY"));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        std::uint32_t(states.size()), states.data());
    if (sticky) {
        const std::uint32_t allDesktops = 0xFFFFFFFFu;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                            &allDesktops);
    }
    xcb_flush(c);
}

void setTransientFor(QWidget* window, QWidget* parent)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    // Set on the window itself: Qt passes a transient parent to the server only when it maps a window.
    if (parent) {
        const xcb_window_t id = windowOf(parent);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, windowOf(window), XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW,
                            32, 1, &id);
    } else {
        xcb_delete_property(c, windowOf(window), XCB_ATOM_WM_TRANSIENT_FOR);
    }
    xcb_flush(c);
}

void setInputPassthrough(QWidget* window, bool passthrough)
{
    xcb_connection_t* c = connection();
    if (!c || !window || !ensureXFixes(c))
        return;
    const xcb_window_t id = windowOf(window);
    if (passthrough) {
        const xcb_xfixes_region_t region = xcb_generate_id(c);
        xcb_xfixes_create_region(c, region, 0, nullptr);
        xcb_xfixes_set_window_shape_region(c, id, XCB_SHAPE_SK_INPUT, 0, 0, region);
        xcb_xfixes_destroy_region(c, region);
    } else {
        xcb_xfixes_set_window_shape_region(c, id, XCB_SHAPE_SK_INPUT, 0, 0, XCB_NONE);
    }
    xcb_flush(c);
}

void setBoundingShape(QWidget* window, const QRegion& region)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    const std::vector<xcb_rectangle_t> rectangles = deviceRectangles(window, region);
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, windowOf(window), 0,
                         0, std::uint32_t(rectangles.size()), rectangles.data());
    xcb_flush(c);
}

void clearBoundingShape(QWidget* window)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, windowOf(window), 0, 0, XCB_NONE);
    xcb_flush(c);
}

bool grabPointer(QWidget* window)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return false;
    // Owner events on: a press on the palette (ours) still goes to the palette.
    const std::uint16_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                               XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                               XCB_EVENT_MASK_LEAVE_WINDOW;
    Reply<xcb_grab_pointer_reply_t> reply(xcb_grab_pointer_reply(
        c,
        xcb_grab_pointer(c, 1, windowOf(window), mask, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                         XCB_CURRENT_TIME),
        nullptr));
    return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
}

void ungrabPointer()
{
    if (xcb_connection_t* c = connection()) {
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
}

CompositorWatch& CompositorWatch::shared()
{
    static CompositorWatch* watch = new CompositorWatch;
    return *watch;
}

CompositorWatch::CompositorWatch()
{
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const QByteArray name = "_NET_WM_CM_S0";
    m_selectionAtom = atom(c, name.constData());
    m_compositing = queryOwner();
    if (!ensureXFixes(c))
        return;
    m_xfixesFirstEvent = xcb_get_extension_data(c, &xcb_xfixes_id)->first_event;
    xcb_xfixes_select_selection_input(c, screen->root, m_selectionAtom,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(c);
    qGuiApp->installNativeEventFilter(this);
}

bool CompositorWatch::queryOwner() const
{
    xcb_connection_t* c = connection();
    if (!c || m_selectionAtom == XCB_ATOM_NONE)
        return false;
    Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_selectionAtom), nullptr));
    return reply && reply->owner != XCB_NONE;
}

bool CompositorWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (m_xfixesFirstEvent < 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != m_xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY)
        return false;
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    if (notify->selection != m_selectionAtom)
        return false;
    const bool compositing = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && notify->owner != 0;
    if (compositing != m_compositing) {
        m_compositing = compositing;
        emit compositingChanged(compositing);
    }
    return false;
}

QRegion roundedRectRegion(QSize size, int radius)
{
    QRegion region;
    const int w = size.width(), h = size.height();
    if (w <= 0 || h <= 0)
        return region;
    const int r = std::min({radius, w / 2, h / 2});
    region += QRect(0, r, w, h - 2 * r);
    for (int row = 0; row < r; ++row) {
        // The inset of the row whose centre lies (r - row - 0.5) above the corner circles' centres.
        const double dy = r - row - 0.5;
        const int inset = int(std::ceil(r - std::sqrt(std::max(0.0, double(r) * r - dy * dy)) - 0.5));
        region += QRect(inset, row, w - 2 * inset, 1);
        region += QRect(inset, h - 1 - row, w - 2 * inset, 1);
    }
    return region;
}

void updateRoundedOutline(QWidget* window, int radius)
{
    if (isAvailable() && !CompositorWatch::shared().isCompositing())
        window->setMask(roundedRectRegion(window->size(), radius));
    else
        window->clearMask();
}

}  // namespace appkit::x11
