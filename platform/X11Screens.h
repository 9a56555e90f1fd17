#pragma once

// The monitors of the X screen through RandR, their changes, and the one conversion between X11's coordinates
// and the global coordinates the rest of the suite uses.
//
// X11 counts from the top left of the root window, y down. Global coordinates have their origin at the bottom
// left of the primary monitor, y up; display coordinates have it at the top left of the primary monitor, y down.
// Every X11 position goes through globalRectFromX11()/x11RectFromGlobal() here, so callers never flip.
//
// Not thread-safe: one thread uses an object (the events of its connection are read in takeConfigurationChanged).

#include "platform/X11Connection.h"

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace platform {

struct X11Monitor {
    // The RandR output of the monitor (its first one), the id the suite calls a display id.
    std::uint32_t displayID = 0;
    QString name;
    // In X11 root coordinates.
    QRect geometry;
    bool primary = false;
};

class X11Screens
{
public:
    // Null, with *error filled, without an X server. Listens for screen changes from the start.
    static std::unique_ptr<X11Screens> open(Error* error);

    // The monitors now, primary first. Without RandR monitors (an old server), the whole root as one primary
    // monitor with display id 1.
    std::vector<X11Monitor> monitors() const;
    // The primary monitor's geometry now (root coordinates).
    QRect primaryGeometry() const;
    // Asks for the monitors without waiting; takeRequestedMonitors() takes the answer once the server sent it,
    // for a caller that looks again now and then and must not wait for it. Those monitors carry no names.
    void requestMonitors();
    // The monitors asked for, primary first, once answered; nothing while the answer is on its way, nothing when
    // none was asked (or without RandR, which has nothing to ask).
    std::optional<std::vector<X11Monitor>> takeRequestedMonitors();
    // Reads the pending events: true when the screen configuration changed since the last call.
    bool takeConfigurationChanged();

    X11Connection& connection() { return *m_connection; }

    // The one flip between counting y down from the top of an area `height` tall and counting it up from its
    // bottom; every conversion here and in the screen additions is built on it. Its own inverse.
    static QRectF flippedRect(const QRectF& rect, double height);
    static QPointF flippedPoint(const QPointF& point, double height);
    // Display (top-left of the primary monitor, y down) to global (bottom-left, y up): the flip by the primary
    // monitor's height. Its own inverse.
    static QRectF globalRectFromDisplay(const QRectF& displayRect, double primaryHeight);
    static QRectF globalRectFromX11(const QRectF& x11Rect, const QRect& primaryGeometry);
    static QRectF x11RectFromGlobal(const QRectF& globalRect, const QRect& primaryGeometry);
    // A root position relative to the primary monitor's top left.
    static QPointF displayPointFromX11(const QPointF& x11Point, const QRect& primaryGeometry);
    // The display id of the monitor with this name (RandR names monitors after their outputs), or 0 without an
    // X server or such a monitor. Opens a connection of its own.
    static std::uint32_t displayIDOfMonitorNamed(const QString& name);

private:
    X11Screens() = default;

    std::unique_ptr<X11Connection> m_connection;
    int m_randrFirstEvent = -1;
    // Dropped by monitors(), whose reading is newer.
    mutable bool m_monitorsRequested = false;
    unsigned int m_monitorsRequest = 0;  // the request's sequence, while m_monitorsRequested
};

}  // namespace platform
