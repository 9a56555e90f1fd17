#pragma once

// Input as a person gives it, through the X server (XTest), for the movies window's tests; and the server's own
// pixels of a widget.

#include "tests/common/EventLoop.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPoint>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>
#include <cstdlib>

namespace moviesinput {

class ServerInput
{
public:
    ServerInput() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection) == 0)
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~ServerInput() { xcb_disconnect(m_connection); }
    ServerInput(const ServerInput&) = delete;
    ServerInput& operator=(const ServerInput&) = delete;

    void moveTo(QPoint p) { fake(XCB_MOTION_NOTIFY, 0, p); }
    void press(int button = 1) { fake(XCB_BUTTON_PRESS, std::uint8_t(button)); }
    void release(int button = 1) { fake(XCB_BUTTON_RELEASE, std::uint8_t(button)); }
    void click(QPoint p, int button = 1)
    {
        moveTo(p);
        pump(20);
        press(button);
        release(button);
    }
    // The server's pixel under a widget's point: XTest counts device pixels, Qt points.
    static QPoint global(const QWidget* widget, QPoint local)
    {
        return (QPointF(widget->mapToGlobal(local)) * widget->devicePixelRatioF()).toPoint();
    }
    void click(const QWidget* widget, QPoint local, int button = 1) { click(global(widget, local), button); }
    void click(const QWidget* widget) { click(widget, widget->rect().center()); }
    // Menus and drags run loops of their own inside the event that starts them, so what follows such an event
    // is given here beforehand: the steps run in order from timers, `intervalMs` apart, inside whatever loop
    // runs then. Returns once the last one has run (false if that took longer than `timeoutMs`).
    static bool runSteps(std::vector<std::function<void()>> steps, int intervalMs, int timeoutMs = 10000)
    {
        auto remaining = std::make_shared<std::deque<std::function<void()>>>(steps.begin(), steps.end());
        auto* timer = new QTimer;
        timer->setInterval(intervalMs);
        QObject::connect(timer, &QTimer::timeout, [remaining, timer] {
            if (remaining->empty()) {
                timer->stop();
                return;
            }
            const auto step = std::move(remaining->front());
            remaining->pop_front();
            step();
        });
        timer->start();
        const bool done = testsupport::spinUntil([&] { return remaining->empty(); }, timeoutMs);
        timer->stop();
        timer->deleteLater();
        return done;
    }
    // Right-clicks the widget's point and chooses the pop-up menu's item that reads `text`; false when no menu
    // opened or none of its items reads so.
    bool chooseFromContextMenu(const QWidget* widget, QPoint local, const QString& text)
    {
        bool found = false;
        const bool ran = runSteps({[&] { click(widget, local, 3); },
                                   [] {},
                                   [&] {
                                       auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                                       if (!menu)
                                           return;
                                       for (QAction* action : menu->actions())
                                           if (action->text() == text) {
                                               found = true;
                                               click(menu, menu->actionGeometry(action).center());
                                               return;
                                           }
                                       menu->close();
                                   }},
                                  150);
        pump(100);
        return ran && found;
    }
    static void pump(int ms = 30) { testsupport::spinUntil([] { return false; }, ms); }

private:
    void fake(std::uint8_t type, std::uint8_t detail, QPoint p = {})
    {
        xcb_test_fake_input(m_connection, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? m_root : XCB_NONE,
                            std::int16_t(p.x()), std::int16_t(p.y()), 0);
        xcb_flush(m_connection);
    }
    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_NONE;
};

// A widget's area as the X server holds it (a GetImage of the root window).
inline QImage serverPixels(const QWidget* widget)
{
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return widget->screen()->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height()).toImage();
}

}  // namespace moviesinput
