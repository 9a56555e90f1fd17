#pragma once

// The desktop the cover is tested on: RandR monitors laid out by hand, a window manager, a compositing manager,
// a root pixmap as the desktop picture, client windows, and the root's pixels read back.

#include "tests/common/EventLoop.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/uio.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

template <class T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

class X11Desktop
{
public:
    X11Desktop()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        EXPECT_EQ(xcb_connection_has_error(m_connection), 0) << "no X server";
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    }
    ~X11Desktop()
    {
        for (auto& process : m_processes) {
            process->kill();
            process->waitForFinished(3000);
        }
        if (m_rootPixmap)
            xcb_free_pixmap(m_connection, m_rootPixmap);
        xcb_disconnect(m_connection);
    }
    xcb_connection_t* connection() const { return m_connection; }
    xcb_window_t root() const { return m_screen->root; }

    xcb_atom_t atom(const char* name) const
    {
        XcbReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // A monitor at `rect` (root coordinates). With `claimsOutput`, it takes over the server's one output, so
    // that the server's own whole-screen monitor goes away.
    testing::AssertionResult setMonitor(const char* name, const QRect& rect, bool primary, bool claimsOutput)
    {
        std::free(xcb_randr_query_version_reply(m_connection, xcb_randr_query_version(m_connection, 1, 5), nullptr));
        std::uint32_t output = 0;
        if (claimsOutput) {
            XcbReply<xcb_randr_get_screen_resources_current_reply_t> resources(
                xcb_randr_get_screen_resources_current_reply(
                    m_connection, xcb_randr_get_screen_resources_current(m_connection, root()), nullptr),
                &std::free);
            if (!resources || xcb_randr_get_screen_resources_current_outputs_length(resources.get()) < 1)
                return testing::AssertionFailure() << "the server has no output";
            output = xcb_randr_get_screen_resources_current_outputs(resources.get())[0];
        }
        // Sent by hand: libxcb's xcb_randr_set_monitor() miscounts the request's length.
        struct Request
        {
            std::uint8_t major = 0, minor = 0;
            std::uint16_t length = 0;
            std::uint32_t window = 0;
            xcb_randr_monitor_info_t info{};
            std::uint32_t outputs[1] = {};
        } request;
        request.window = root();
        request.info.name = atom(name);
        request.info.primary = primary;
        request.info.x = std::int16_t(rect.x()), request.info.y = std::int16_t(rect.y());
        request.info.width = std::uint16_t(rect.width()), request.info.height = std::uint16_t(rect.height());
        request.info.width_in_millimeters = std::uint32_t(rect.width() / 4);
        request.info.height_in_millimeters = std::uint32_t(rect.height() / 4);
        request.info.nOutput = claimsOutput ? 1 : 0;
        if (claimsOutput)
            request.outputs[0] = output;
        iovec parts[3];
        parts[2].iov_base = &request;
        parts[2].iov_len = claimsOutput ? sizeof request : sizeof request - sizeof request.outputs;
        xcb_protocol_request_t protocol{1, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
        const unsigned sequence = xcb_send_request(m_connection, XCB_REQUEST_CHECKED, parts + 2, &protocol);
        XcbReply<xcb_generic_error_t> error(xcb_request_check(m_connection, {sequence}), &std::free);
        if (error)
            return testing::AssertionFailure() << "the server refused the monitor, error " << int(error->error_code);
        return testing::AssertionSuccess();
    }

    // Paints the whole root with `picture` into a pixmap of its own and names it the desktop picture.
    void setRootPixmap(const QImage& picture)
    {
        const QImage image = picture.convertToFormat(QImage::Format_RGB32);
        m_rootPixmap = xcb_generate_id(m_connection);
        xcb_create_pixmap(m_connection, m_screen->root_depth, m_rootPixmap, root(), std::uint16_t(image.width()),
                          std::uint16_t(image.height()));
        const xcb_gcontext_t gc = xcb_generate_id(m_connection);
        xcb_create_gc(m_connection, gc, m_rootPixmap, 0, nullptr);
        // Row by row: one request may not exceed the server's maximum length.
        for (int y = 0; y < image.height(); ++y)
            xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_rootPixmap, gc, std::uint16_t(image.width()), 1,
                          0, std::int16_t(y), 0, m_screen->root_depth, std::uint32_t(image.bytesPerLine()),
                          image.constScanLine(y));
        xcb_free_gc(m_connection, gc);
        // Only named: the root itself keeps its plain background, so the screen shows the picture only where
        // the cover does.
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, root(), atom("_XROOTPMAP_ID"), XCB_ATOM_PIXMAP, 32, 1,
                            &m_rootPixmap);
        xcb_aux_sync();
    }
    void setRootBackground(std::uint32_t color)
    {
        xcb_change_window_attributes(m_connection, root(), XCB_CW_BACK_PIXEL, &color);
        xcb_clear_area(m_connection, 0, root(), 0, 0, 0, 0);
        xcb_aux_sync();
    }

    // A plain client window in `color`, mapped and left to the window manager.
    xcb_window_t createClientWindow(const QRect& rect, std::uint32_t color)
    {
        const xcb_window_t window = xcb_generate_id(m_connection);
        const std::uint32_t values[] = {color};
        const xcb_void_cookie_t created = xcb_create_window_checked(m_connection, XCB_COPY_FROM_PARENT, window, root(), std::int16_t(rect.x()),
                          std::int16_t(rect.y()), std::uint16_t(rect.width()), std::uint16_t(rect.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual, XCB_CW_BACK_PIXEL, values);
        XcbReply<xcb_generic_error_t> error(xcb_request_check(m_connection, created), &std::free);
        EXPECT_FALSE(error) << "the client window was refused, error " << (error ? int(error->error_code) : 0);
        // A position the user asked for, so that the window manager keeps it.
        std::uint32_t hints[18] = {};
        hints[0] = 1 | 2;  // USPosition | USSize
        hints[1] = std::uint32_t(rect.x()), hints[2] = std::uint32_t(rect.y());
        hints[3] = std::uint32_t(rect.width()), hints[4] = std::uint32_t(rect.height());
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        xcb_map_window(m_connection, window);
        xcb_aux_sync();
        return window;
    }

    // A window's rectangle in root coordinates, and that of the top-level window holding it (the window
    // manager's frame, or the window itself when unmanaged).
    QRect rootGeometry(xcb_window_t window) const
    {
        XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr), &std::free);
        XcbReply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(m_connection, xcb_translate_coordinates(m_connection, window, root(), 0, 0),
                                            nullptr),
            &std::free);
        if (!geometry || !origin)
            return {};
        return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    }
    QRect frameGeometry(xcb_window_t window) const { return rootGeometry(frameOf(window)); }
    xcb_window_t frameOf(xcb_window_t window) const
    {
        for (;;) {
            XcbReply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr), &std::free);
            if (!tree || tree->parent == root() || tree->parent == XCB_WINDOW_NONE)
                return window;
            window = tree->parent;
        }
    }

    // The first client window, in a window manager's frame or not, whose WM_NAME is `title`.
    xcb_window_t windowNamed(const QByteArray& title) const
    {
        std::vector<xcb_window_t> level{root()};
        for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
            std::vector<xcb_window_t> next;
            for (const xcb_window_t parent : level) {
                XcbReply<xcb_query_tree_reply_t> tree(
                    xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr), &std::free);
                if (!tree)
                    continue;
                const xcb_window_t* children = xcb_query_tree_children(tree.get());
                for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
                    if (property(children[i], XCB_ATOM_WM_NAME) == title)
                        return children[i];
                    next.push_back(children[i]);
                }
            }
            level = std::move(next);
        }
        return XCB_WINDOW_NONE;
    }
    QByteArray property(xcb_window_t window, xcb_atom_t name) const
    {
        XcbReply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(m_connection, xcb_get_property(m_connection, 0, window, name, XCB_ATOM_ANY, 0, 1024),
                                   nullptr),
            &std::free);
        if (!reply)
            return {};
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }
    // The atoms of a window's _NET_WM_STATE.
    std::vector<xcb_atom_t> windowStates(xcb_window_t window) const
    {
        const QByteArray value = property(window, atom("_NET_WM_STATE"));
        std::vector<xcb_atom_t> states(std::size_t(value.size()) / sizeof(xcb_atom_t));
        std::memcpy(states.data(), value.constData(), states.size() * sizeof(xcb_atom_t));
        return states;
    }

    // Starts a program with this display for the life of the desktop.
    QProcess* startProgram(const QString& program, const QStringList& arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process->start(program, arguments);
        EXPECT_TRUE(process->waitForStarted(5000)) << qPrintable(program);
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }
    // Openbox, once it manages the screen (it then owns WM_S0).
    void startWindowManager()
    {
        startProgram(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        EXPECT_TRUE(waitForSelectionOwner("WM_S0")) << "openbox did not start";
        // It takes the selection before it manages anything; the check window is the last step of its start.
        EXPECT_TRUE(testsupport::spinUntil([&] { return rootProperty("_NET_SUPPORTING_WM_CHECK") != 0; }, 5000));
        QThread::msleep(200);
    }
    void startCompositingManager()
    {
        startProgram(QStringLiteral("xcompmgr"), {});
        EXPECT_TRUE(waitForSelectionOwner("_NET_WM_CM_S0")) << "xcompmgr did not start";
    }
    bool waitForSelectionOwner(const char* selection) const
    {
        const xcb_atom_t name = atom(selection);
        return testsupport::spinUntil(
            [&] {
                XcbReply<xcb_get_selection_owner_reply_t> owner(
                    xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, name), nullptr),
                    &std::free);
                return owner && owner->owner != XCB_WINDOW_NONE;
            },
            5000);
    }

    // What the screen shows in `rect` (root coordinates), as an independent reader sees it.
    QImage grab(const QRect& rect) const
    {
        XcbReply<xcb_get_image_reply_t> reply(
            xcb_get_image_reply(m_connection,
                                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root(), std::int16_t(rect.x()),
                                              std::int16_t(rect.y()), std::uint16_t(rect.width()),
                                              std::uint16_t(rect.height()), ~0u),
                                nullptr),
            &std::free);
        if (!reply)
            return {};
        QImage image(xcb_get_image_data(reply.get()), rect.width(), rect.height(), rect.width() * 4,
                     QImage::Format_RGB32);
        return image.copy();
    }
    QRgb pixel(int x, int y) const { return grab(QRect(x, y, 1, 1)).pixel(0, 0) & 0xffffff; }

    xcb_window_t activeWindow() const { return rootProperty("_NET_ACTIVE_WINDOW"); }
    // The first 32-bit value of a root property; 0 without one.
    std::uint32_t rootProperty(const char* name) const
    {
        XcbReply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(m_connection, xcb_get_property(m_connection, 0, root(), atom(name), XCB_ATOM_ANY, 0, 1),
                                   nullptr),
            &std::free);
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
            return 0;
        return *static_cast<std::uint32_t*>(xcb_get_property_value(reply.get()));
    }

private:
    void xcb_aux_sync() const { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t* m_connection = nullptr;
    xcb_screen_t* m_screen = nullptr;
    xcb_pixmap_t m_rootPixmap = 0;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};
