#include "foundation/ScreenAdditions.h"

#include "foundation/MVGeometry.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace appkit {
namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// The RandR output whose name is the screen's name (Qt's xcb screens are named after their outputs), or 0.
std::uint32_t randrOutputID(const QScreen* screen)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return 0;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const QByteArray wanted = screen->name().toUtf8();
    for (xcb_screen_iterator_t root = xcb_setup_roots_iterator(setup); root.rem; xcb_screen_next(&root)) {
        Reply<xcb_randr_get_screen_resources_current_reply_t> resources(xcb_randr_get_screen_resources_current_reply(
            connection, xcb_randr_get_screen_resources_current(connection, root.data->root), nullptr));
        if (!resources)
            continue;
        const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
        const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
        for (int i = 0; i < count; ++i) {
            Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
                connection, xcb_randr_get_output_info(connection, outputs[i], resources->config_timestamp), nullptr));
            if (!info)
                continue;
            const QByteArray name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                                  xcb_randr_get_output_info_name_length(info.get()));
            if (name == wanted)
                return outputs[i];
        }
    }
    return 0;
}

double menubarScreenHeight()
{
    const QScreen* screen = screenWithMenubar();
    return screen ? screen->geometry().height() : 0.0;
}

QPointF flip(QPointF point, double height)
{
    return QPointF(point.x(), height - point.y());
}

QRectF flip(QRectF rect, double height)
{
    return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

double ownHeight(const QScreen* screen)
{
    return screen ? screen->geometry().height() : 0.0;
}

}  // namespace

QScreen* screenWithMenubar()
{
    return qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
}

QScreen* screenWithPoint(QPointF point)
{
    if (!qGuiApp)
        return nullptr;
    for (QScreen* screen : QGuiApplication::screens())
        if (NSPointInRect(point, screenFrame(screen)))
            return screen;
    return nullptr;
}

QScreen* screenWithDisplayID(std::uint32_t id)
{
    if (!qGuiApp)
        return nullptr;
    for (QScreen* screen : QGuiApplication::screens())
        if (displayID(screen) == id)
            return screen;
    return nullptr;
}

std::uint32_t displayID(const QScreen* screen)
{
    if (!screen)
        return 0;
    if (const std::uint32_t output = randrOutputID(screen))
        return output;
    return std::uint32_t(QGuiApplication::screens().indexOf(const_cast<QScreen*>(screen)) + 1);
}

QRectF screenFrame(const QScreen* screen)
{
    const QRectF geometry = screen->geometry();
    const QScreen* primary = screenWithMenubar();
    const QRectF origin = primary ? QRectF(primary->geometry()) : geometry;
    return QRectF(geometry.x() - origin.x(), origin.y() + origin.height() - (geometry.y() + geometry.height()),
                  geometry.width(), geometry.height());
}

QPointF convertPointFromCGDisplayToNSScreen(QPointF point) { return flip(point, menubarScreenHeight()); }
QPointF convertPointFromNSScreenToCGDisplay(QPointF point) { return flip(point, menubarScreenHeight()); }
QRectF convertRectFromCGDisplayToNSScreen(QRectF rect) { return flip(rect, menubarScreenHeight()); }
QRectF convertRectFromNSScreenToCGDisplay(QRectF rect) { return flip(rect, menubarScreenHeight()); }

QPointF convertPointFromCGDisplayToNSScreen(const QScreen* screen, QPointF point)
{
    return flip(point, ownHeight(screen));
}
QPointF convertPointFromNSScreenToCGDisplay(const QScreen* screen, QPointF point)
{
    return flip(point, ownHeight(screen));
}
QRectF convertRectFromCGDisplayToNSScreen(const QScreen* screen, QRectF rect) { return flip(rect, ownHeight(screen)); }
QRectF convertRectFromNSScreenToCGDisplay(const QScreen* screen, QRectF rect) { return flip(rect, ownHeight(screen)); }

}  // namespace appkit
