#pragma once

// The pointer and the screen configuration for the recording's controller and session: where the pointer is
// and moving it, in global coordinates, and a call whenever RandR reports that the screens changed.
//
// Lives on the thread that opened it, which must run a Qt event loop for the change calls.

#include "platform/X11Screens.h"

#include <QObject>
#include <QPointF>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform {

class X11ScreenWatcher : public QObject
{
    Q_OBJECT

public:
    // Null, with *error filled, without an X server.
    static std::unique_ptr<X11ScreenWatcher> open(Error* error);
    ~X11ScreenWatcher() override;

    // Called once per batch of RandR events read together: one change of the configuration often sends several.
    void setScreensChangedHandler(std::function<void()> handler) { m_changed = std::move(handler); }

    // Global coordinates (origin at the bottom left of the primary monitor, y up). A failed query answers the
    // last known position.
    QPointF pointerLocation();
    void warpPointer(QPointF globalLocation);

private:
    X11ScreenWatcher() = default;
    void readEvents();

    std::unique_ptr<X11Screens> m_screens;
    QSocketNotifier* m_notifier = nullptr;
    std::function<void()> m_changed;
    QPointF m_lastLocation;
};

}  // namespace platform
