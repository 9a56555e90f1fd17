#pragma once

// Paints known pictures onto the test X server's root window and moves its pointer, for the capture tests.
// Tests run in parallel processes on one server: each test paints its own part of the screen.

#include "platform/X11Connection.h"

#include <xcb/xcb.h>

#include <QRect>

#include <cstdint>
#include <cstdlib>
#include <vector>

class X11TestScreen
{
public:
    X11TestScreen()
    {
        m_connection = platform::connectToDisplay(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_gc = xcb_generate_id(m_connection);
        xcb_create_gc(m_connection, m_gc, m_root, 0, nullptr);
    }
    ~X11TestScreen() { xcb_disconnect(m_connection); }
    X11TestScreen(const X11TestScreen&) = delete;
    X11TestScreen& operator=(const X11TestScreen&) = delete;

    bool isOpen() const { return xcb_connection_has_error(m_connection) == 0; }
    xcb_connection_t* connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

    // Pixels as 0x00RRGGBB, row by row.
    void putImage(const QRect& rect, const std::vector<std::uint32_t>& pixels)
    {
        const int rowsPerRequest = std::max(1, 60000 / rect.width());
        for (int y = 0; y < rect.height(); y += rowsPerRequest) {
            const int rows = std::min(rowsPerRequest, rect.height() - y);
            xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, m_gc, rect.width(), rows, rect.x(),
                          rect.y() + y, 0, 24, rect.width() * rows * 4,
                          reinterpret_cast<const std::uint8_t*>(pixels.data() + std::size_t(y) * rect.width()));
        }
        sync();
    }
    void fill(const QRect& rect, std::uint32_t rgb)
    {
        putImage(rect, std::vector<std::uint32_t>(std::size_t(rect.width()) * rect.height(), rgb));
    }
    void warpPointer(int x, int y)
    {
        xcb_warp_pointer(m_connection, XCB_NONE, m_root, 0, 0, 0, 0, x, y);
        sync();
    }
    // An 8 × 8 cursor of one colour with the given hot spot, shown over the root window.
    void setSolidCursor(int hotX, int hotY, std::uint16_t red, std::uint16_t green, std::uint16_t blue)
    {
        const xcb_pixmap_t source = xcb_generate_id(m_connection);
        const xcb_pixmap_t mask = xcb_generate_id(m_connection);
        xcb_create_pixmap(m_connection, 1, source, m_root, 8, 8);
        xcb_create_pixmap(m_connection, 1, mask, m_root, 8, 8);
        const xcb_gcontext_t gc = xcb_generate_id(m_connection);
        const std::uint32_t one = 1;
        xcb_create_gc(m_connection, gc, source, XCB_GC_FOREGROUND, &one);
        const xcb_rectangle_t all{0, 0, 8, 8};
        xcb_poly_fill_rectangle(m_connection, source, gc, 1, &all);
        xcb_poly_fill_rectangle(m_connection, mask, gc, 1, &all);
        const xcb_cursor_t cursor = xcb_generate_id(m_connection);
        xcb_create_cursor(m_connection, cursor, source, mask, red, green, blue, 0, 0, 0, hotX, hotY);
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_CURSOR, &cursor);
        xcb_free_cursor(m_connection, cursor);
        xcb_free_gc(m_connection, gc);
        xcb_free_pixmap(m_connection, source);
        xcb_free_pixmap(m_connection, mask);
        sync();
    }
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_gcontext_t m_gc = 0;
};

#define SKIP_WITHOUT_DISPLAY()                                                                                        \
    do {                                                                                                              \
        if (qEnvironmentVariableIsEmpty("DISPLAY"))                                                                   \
            GTEST_SKIP() << "DISPLAY is not set: there is no X server to capture";                                   \
    } while (0)
