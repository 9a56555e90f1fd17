#pragma once

// Clicks and keys as a user gives them: through the X server's XTest extension, not into Qt's queue.

#include "tests/common/EventLoop.h"

#include <QPoint>
#include <QPointF>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>

namespace xtestinput {

class Input
{
public:
    Input() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection) == 0)
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~Input() { xcb_disconnect(m_connection); }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    void moveTo(QPoint p) { fake(XCB_MOTION_NOTIFY, 0, p); }
    void press() { fake(XCB_BUTTON_PRESS, 1); }
    void release() { fake(XCB_BUTTON_RELEASE, 1); }
    void click(QPoint p)
    {
        moveTo(p);
        pump(20);
        press();
        release();
    }
    // Drags in steps, so the widget sees motion between press and release.
    void drag(QPoint from, QPoint to, int steps = 12, const std::function<void(int)>& between = {})
    {
        moveTo(from);
        press();
        pump();
        for (int i = 1; i <= steps; ++i) {
            moveTo(from + (to - from) * i / steps);
            pump();
            if (between)
                between(i);
        }
        release();
        pump();
    }
    // The centre of a widget, in the server's pixels.
    void click(const QWidget* widget) { click(global(widget, QPointF(widget->width() / 2.0, widget->height() / 2.0))); }
    void keyDown(std::uint32_t keysym) { fake(XCB_KEY_PRESS, keycode(keysym)); }
    void keyUp(std::uint32_t keysym) { fake(XCB_KEY_RELEASE, keycode(keysym)); }
    void key(std::uint32_t keysym)
    {
        const std::uint8_t code = keycode(keysym);
        fake(XCB_KEY_PRESS, code);
        fake(XCB_KEY_RELEASE, code);
    }
    void type(const QString& text)
    {
        for (const QChar c : text)
            key(c.unicode());
    }
    static QPoint global(const QWidget* widget, QPointF local)
    {
        return (QPointF(widget->mapToGlobal(local.toPoint())) * widget->devicePixelRatioF()).toPoint();
    }
    static void pump(int ms = 30) { testsupport::spinUntil([] { return false; }, ms); }

private:
    std::uint8_t keycode(std::uint32_t keysym)
    {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* reply = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr);
        std::uint8_t found = 0;
        if (reply) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
            for (int i = 0; i < count && !found; ++i)
                if (syms[i * reply->keysyms_per_keycode] == keysym)
                    found = std::uint8_t(setup->min_keycode + i);
            free(reply);
        }
        return found;
    }
    void fake(std::uint8_t type, std::uint8_t detail, QPoint p = {})
    {
        xcb_test_fake_input(m_connection, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? m_root : XCB_NONE,
                            std::int16_t(p.x()), std::int16_t(p.y()), 0);
        xcb_flush(m_connection);
    }
    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_NONE;
};

constexpr std::uint32_t kReturn = 0xff0d, kEscape = 0xff1b;

}  // namespace xtestinput
