#include "appkit/Screenshots.h"

#include "foundation/ScreenAdditions.h"

#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/X11Connection.h"
#include "platform/PipeWireStream.h"
#include "platform/PixelBuffer.h"
#include "platform/PortalScreenCast.h"
#include "platform/X11ScreenCapture.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QPainter>
#include <QScreen>

#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace appkit {
namespace {

template <typename T>
using Reply = platform::XcbReply<T>;

struct Disconnect
{
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

bool isWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"))
           || platform::PortalScreenCast::isWaylandSession();
}

// How long a screenshot waits for the portal (and the user's answer in its dialog) and for the first picture.
constexpr int kPortalChoiceTimeoutMs = 60000;
constexpr int kPortalFrameTimeoutMs = 10000;

// One picture of the shared screen through the ScreenCast portal. The handshake runs a local event loop of its
// own, so it goes on a worker thread while the caller's event loop keeps running; the user's choice is kept, so
// later screenshots do not ask again.
QImage portalPicture()
{
    static QString restoreToken;
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable arrived;
        QImage picture;
    };
    auto shared = std::make_shared<Shared>();
    const QString token = restoreToken;
    QString newToken;
    // The caller's thread keeps serving its events meanwhile; the worker ends the wait when it is done.
    QEventLoop loop;
    std::thread worker([shared, token, &newToken, &loop] {
        platform::PortalScreenCast portal;
        platform::Error error;
        platform::PortalScreenCastRequest request;
        request.restoreToken = token;
        request.cursorMode = platform::PortalCursorMode::Hidden;
        request.userChoiceTimeoutMs = kPortalChoiceTimeoutMs;
        if (portal.start(request, &error) && !portal.streams().empty()) {
            newToken = portal.restoreToken();
            platform::PipeWireStream::Callbacks callbacks;
            callbacks.frame = [shared](const platform::PipeWireFrameView& frame) {
                if (!frame.data || frame.width <= 0 || frame.height <= 0)
                    return;
                std::lock_guard lock(shared->mutex);
                if (!shared->picture.isNull())
                    return;
                shared->picture = QImage(frame.data, frame.width, frame.height, static_cast<qsizetype>(frame.bytesPerRow),
                                         QImage::Format_RGB32)
                                      .copy();
                shared->arrived.notify_all();
            };
            std::unique_ptr<platform::PipeWireStream> stream = platform::PipeWireStream::open(
                portal.takePipeWireFd(), portal.streams().front().nodeId, std::move(callbacks), &error);
            if (stream) {
                std::unique_lock lock(shared->mutex);
                shared->arrived.wait_for(lock, std::chrono::milliseconds(kPortalFrameTimeoutMs),
                                         [&] { return !shared->picture.isNull(); });
                lock.unlock();
                stream->stop();
            }
        }
        portal.close();
        // Queued: the loop runs on the caller's thread and lives until this thread is joined.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    if (!newToken.isEmpty())
        restoreToken = newToken;
    std::lock_guard lock(shared->mutex);
    return shared->picture;
}

// The kit's own connection for window lists and window pictures, kept open: the composite redirection it asks
// for lasts as long as the connection, and the windows' pictures need a moment to be drawn after it begins.
struct X11Session
{
    std::unique_ptr<xcb_connection_t, Disconnect> connection;
    xcb_window_t root = 0;
    bool composite = false;
    bool redirected = false;
};

X11Session* session()
{
    static X11Session* shared = [] {
        auto* made = new X11Session;
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (!connection || xcb_connection_has_error(connection)) {
            if (connection)
                xcb_disconnect(connection);
            return made;
        }
        made->connection.reset(connection);
        made->root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        Reply<xcb_composite_query_version_reply_t> version(
            xcb_composite_query_version_reply(connection, xcb_composite_query_version(connection, 0, 2), nullptr));
        made->composite = version && (version->major_version > 0 || version->minor_version >= 2);
        return made;
    }();
    return shared->connection ? shared : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The windows bottom to top.
QList<xcb_window_t> stackingOrder(X11Session& x11)
{
    xcb_connection_t* connection = x11.connection.get();
    QList<xcb_window_t> windows;
    const xcb_atom_t stacking = atom(connection, "_NET_CLIENT_LIST_STACKING");
    if (stacking != XCB_ATOM_NONE) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, x11.root, stacking, XCB_ATOM_WINDOW, 0, 65536), nullptr));
        if (reply && reply->format == 32 && reply->value_len > 0) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
            for (uint32_t i = 0; i < reply->value_len; ++i)
                windows.append(ids[i]);
            return windows;
        }
    }
    // No window manager: the root's children as they are stacked, those that are mapped.
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, x11.root), nullptr));
    if (!tree)
        return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE
            && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
            windows.append(children[i]);
    }
    return windows;
}

// The process of a window: its own _NET_WM_PID, or that of the first child that has one (a window manager's
// frame holds the client window).
std::optional<std::int64_t> windowPid(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t pidAtom, int depth = 0)
{
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (reply && reply->format == 32 && reply->value_len == 1)
        return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    if (depth > 1)
        return std::nullopt;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        if (auto pid = windowPid(connection, children[i], pidAtom, depth + 1))
            return pid;
    return std::nullopt;
}

QImage imageFromPixelBuffer(const platform::PixelBuffer& buffer)
{
    QImage view(buffer.baseAddress(), buffer.width(), buffer.height(), static_cast<qsizetype>(buffer.bytesPerRow()),
                QImage::Format_RGB32);
    return view.copy();
}

}  // namespace

platform::Image screenshot(const QScreen* screen)
{
    if (!screen)
        return {};
    if (isWayland()) {
        const QImage picture = portalPicture();
        if (picture.isNull()) {
            MVLog(kMVLogLevelWarning, "screenshot: the ScreenCast portal gave no picture");
            return {};
        }
        platform::Image image(QSizeF(nativeScreenGeometry(screen).size()));
        image.addRepresentation(picture);
        return image;
    }
    platform::Error error;
    std::unique_ptr<platform::X11ScreenCapture> capture = platform::X11ScreenCapture::open(&error);
    if (!capture)
        return {};
    platform::PixelBufferRef pixels = capture->captureImage(nativeScreenGeometry(screen), &error);
    if (!pixels)
        return {};
    platform::Image image(QSizeF(nativeScreenGeometry(screen).size()));
    image.addRepresentation(imageFromPixelBuffer(*pixels));
    return image;
}

namespace {

std::vector<xcb_atom_t> atomList(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    std::vector<xcb_atom_t> atoms;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (reply && reply->format == 32) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        atoms.assign(values, values + reply->value_len);
    }
    return atoms;
}

// The layer the platform would give the window: 0 for ordinary windows only.
int windowLayer(xcb_connection_t* connection, xcb_window_t window, bool overrideRedirect)
{
    static const xcb_atom_t type = atom(connection, "_NET_WM_WINDOW_TYPE");
    static const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    static const xcb_atom_t normal = atom(connection, "_NET_WM_WINDOW_TYPE_NORMAL");
    static const xcb_atom_t dialog = atom(connection, "_NET_WM_WINDOW_TYPE_DIALOG");
    static const xcb_atom_t desktop = atom(connection, "_NET_WM_WINDOW_TYPE_DESKTOP");
    static const xcb_atom_t dock = atom(connection, "_NET_WM_WINDOW_TYPE_DOCK");
    static const xcb_atom_t above = atom(connection, "_NET_WM_STATE_ABOVE");
    const std::vector<xcb_atom_t> types = atomList(connection, window, type);
    const xcb_atom_t first = types.empty() ? (overrideRedirect ? xcb_atom_t(XCB_ATOM_NONE) : normal) : types.front();
    if (first == desktop)
        return kDesktopWindowLayer;
    if (first == dock)
        return 20;
    if (first != normal && first != dialog)
        return 101;
    const std::vector<xcb_atom_t> states = atomList(connection, window, state);
    if (std::find(states.begin(), states.end(), above) != states.end())
        return 3;
    return 0;
}

// The frame's rectangle in root coordinates: the client's area grown by the window manager's frame extents.
std::optional<QRect> frameBounds(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window)
{
    static const xcb_atom_t extentsAtom = atom(connection, "_NET_FRAME_EXTENTS");
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr));
    if (!geometry || !origin)
        return std::nullopt;
    QRect bounds(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    Reply<xcb_get_property_reply_t> extents(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, extentsAtom, XCB_ATOM_CARDINAL, 0, 4), nullptr));
    if (extents && extents->format == 32 && extents->value_len == 4) {
        const auto* e = static_cast<const std::uint32_t*>(xcb_get_property_value(extents.get()));
        bounds.adjust(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));  // left, right, top, bottom
    }
    return bounds;
}

}  // namespace

QList<WindowDescription> CGWindowListCopyWindowInfo(bool excludeDesktopElements)
{
    QList<WindowDescription> windows;
    X11Session* x11 = isWayland() ? nullptr : session();
    if (!x11)
        return windows;
    xcb_connection_t* connection = x11->connection.get();
    const xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");
    const QScreen* primary = screenWithMenubar();
    const QPoint displayOrigin = primary ? nativeScreenGeometry(primary).topLeft() : QPoint();
    const QList<xcb_window_t> bottomToTop = stackingOrder(*x11);
    for (auto it = bottomToTop.crbegin(); it != bottomToTop.crend(); ++it) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, *it), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const std::optional<QRect> bounds = frameBounds(connection, x11->root, *it);
        if (!bounds)
            continue;
        WindowDescription description;
        description.number = *it;
        description.layer = windowLayer(connection, *it, attributes->override_redirect);
        if (excludeDesktopElements && description.layer == kDesktopWindowLayer)
            continue;
        description.bounds = QRectF(bounds->translated(-displayOrigin));
        description.ownerPID = windowPid(connection, *it, pidAtom).value_or(0);
        windows.append(description);
    }
    return windows;
}

QList<std::uint32_t> CGWindowListExcludingPID(std::int64_t pid)
{
    QList<std::uint32_t> kept;
    X11Session* x11 = isWayland() ? nullptr : session();
    if (!x11)
        return kept;
    xcb_connection_t* connection = x11->connection.get();
    const xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");
    const QList<xcb_window_t> bottomToTop = stackingOrder(*x11);
    for (auto it = bottomToTop.crbegin(); it != bottomToTop.crend(); ++it) {
        const std::optional<std::int64_t> owner = windowPid(connection, *it, pidAtom);
        if (!owner || *owner != pid)
            kept.append(*it);
    }
    return kept;
}

platform::Image screenshotExcludingPID(const QScreen* screen, std::int64_t pid)
{
    if (!screen)
        return {};
    X11Session* x11 = isWayland() ? nullptr : session();
    if (!x11 || !x11->composite) {
        MVLog(kMVLogLevelWarning,
                        "screenshotExcludingPID: this session cannot image windows one by one");
        return {};
    }
    xcb_connection_t* connection = x11->connection.get();
    if (!x11->redirected) {
        xcb_composite_redirect_subwindows(connection, x11->root, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        xcb_flush(connection);
        x11->redirected = true;
    }
    const QRect area = nativeScreenGeometry(screen);
    QImage composed(area.size(), QImage::Format_RGB32);
    composed.fill(Qt::black);
    QPainter painter(&composed);
    const QList<std::uint32_t> frontToBack = CGWindowListExcludingPID(pid);
    for (auto it = frontToBack.crbegin(); it != frontToBack.crend(); ++it) {
        const xcb_window_t window = *it;
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
        if (!geometry || geometry->width == 0 || geometry->height == 0)
            continue;
        const int border = geometry->border_width;
        const int width = geometry->width + 2 * border;
        const int height = geometry->height + 2 * border;
        const QRect placed(geometry->x, geometry->y, width, height);
        if (!placed.intersects(area))
            continue;
        const xcb_pixmap_t pixmap = xcb_generate_id(connection);
        xcb_void_cookie_t named = xcb_composite_name_window_pixmap_checked(connection, window, pixmap);
        if (Reply<xcb_generic_error_t> failed(xcb_request_check(connection, named)); failed)
            continue;
        Reply<xcb_get_image_reply_t> picture(xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0, static_cast<uint16_t>(width),
                          static_cast<uint16_t>(height), ~0u),
            nullptr));
        xcb_free_pixmap(connection, pixmap);
        if (!picture || (picture->depth != 24 && picture->depth != 32))
            continue;
        const int length = xcb_get_image_data_length(picture.get());
        if (length < width * height * 4)
            continue;
        const QImage picturePixels(xcb_get_image_data(picture.get()), width, height, width * 4, QImage::Format_RGB32);
        painter.drawImage(placed.topLeft() - area.topLeft(), picturePixels);
    }
    painter.end();
    platform::Image image(QSizeF(area.size()));
    image.addRepresentation(composed);
    return image;
}

}  // namespace appkit
