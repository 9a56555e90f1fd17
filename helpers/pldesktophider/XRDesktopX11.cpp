#include "helpers/pldesktophider/XRDesktopX11.h"

#include "platform/X11Screens.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace XRDesktopX11 {
namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_connection_t* connection()
{
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        return x11->connection();
    return nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

}  // namespace

QRect physicalGeometry(const QString& screenName)
{
    platform::Error error;
    const std::unique_ptr<platform::X11Screens> screens = platform::X11Screens::open(&error);
    if (!screens)
        return {};
    for (const platform::X11Monitor& monitor : screens->monitors()) {
        if (monitor.name == screenName)
            return monitor.geometry;
    }
    return {};
}

QImage rootPixmapImage(const QRect& rect)
{
    xcb_connection_t* c = connection();
    if (!c || rect.isEmpty())
        return {};
    const xcb_window_t root = rootWindow(c);
    Reply<xcb_get_property_reply_t> property(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom(c, "_XROOTPMAP_ID"), XCB_ATOM_PIXMAP, 0, 1),
                               nullptr),
        &std::free);
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 4)
        return {};
    const xcb_pixmap_t pixmap = *static_cast<const xcb_pixmap_t*>(xcb_get_property_value(property.get()));
    // The pixmap may have gone or be smaller than the screen: read only what it holds.
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), nullptr),
                                             &std::free);
    if (!geometry || (geometry->depth != 24 && geometry->depth != 32))
        return {};
    const QRect inside = rect.intersected(QRect(0, 0, geometry->width, geometry->height));
    QImage picture(rect.size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    if (inside.isEmpty())
        return picture;
    Reply<xcb_get_image_reply_t> image(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, std::int16_t(inside.x()),
                                          std::int16_t(inside.y()), std::uint16_t(inside.width()),
                                          std::uint16_t(inside.height()), ~0u),
                            nullptr),
        &std::free);
    if (!image || xcb_get_image_data_length(image.get()) < inside.width() * inside.height() * 4)
        return {};
    const QImage part(xcb_get_image_data(image.get()), inside.width(), inside.height(), inside.width() * 4,
                      QImage::Format_RGB32);
    const QPoint offset = inside.topLeft() - rect.topLeft();
    for (int y = 0; y < part.height(); ++y)
        std::memcpy(picture.scanLine(y + offset.y()) + offset.x() * 4, part.constScanLine(y), std::size_t(part.width()) * 4);
    return picture;
}

bool hasCompositingManager()
{
    xcb_connection_t* c = connection();
    if (!c)
        return false;
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen))
        std::free(host);
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(c, name.constData())), nullptr), &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

void setCoverStates(QWindow* window)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    const xcb_window_t id = xcb_window_t(window->winId());
    // Qt adds its own states (below, from the window's flags) to these when it maps the window.
    const xcb_atom_t states[] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER"),
                                 atom(c, "_NET_WM_STATE_STICKY")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 3, states);
    const std::uint32_t allDesktops = 0xFFFFFFFFu;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    xcb_flush(c);
}

void flush()
{
    if (xcb_connection_t* c = connection())
        xcb_flush(c);
}

}  // namespace XRDesktopX11
