#pragma once

// What the desktop cover asks of the X server directly: the desktop picture, whether a compositing manager
// runs, and the window-manager states Qt has no flag for. Each answers "none" off X11 (XWayland included when it
// has no root pixmap). Main thread.

#include <QImage>
#include <QRect>
#include <QString>
#include <QWindow>

namespace XRDesktopX11 {

// The screen's rectangle in root pixels, found by the screen's name among the RandR monitors; empty off X11.
QRect physicalGeometry(const QString& screenName);
// The part `rect` (root pixels) of the root window's desktop picture, the pixmap named by _XROOTPMAP_ID; null
// when there is none. Parts outside the pixmap are black.
QImage rootPixmapImage(const QRect& rect);
// A compositing manager owns _NET_WM_CM_S<screen>: only then does a window's opacity show.
bool hasCompositingManager();
// Keeps the window out of the task bar and the pager, on every desktop. Call before the window is first shown.
void setCoverStates(QWindow* window);

// Sends what Qt has queued for the X server.
void flush();

}  // namespace XRDesktopX11
