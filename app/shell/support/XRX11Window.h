#pragma once

// Window-manager hints that Qt does not offer, through the window's _NET_WM_STATE: sticky (shown on every
// workspace) and skip-taskbar. Nothing happens off X11. Main thread only.

#include <QRect>

#include <optional>

class QWidget;

namespace x11window {

void setSticky(QWidget* window, bool sticky);
void setSkipTaskbar(QWidget* window, bool skip);
// Asks the window manager to give the window the focus and raise it (_NET_ACTIVE_WINDOW), as a pager does, so
// that it comes forward even when another program has the focus.
void activate(QWidget* window);
// The window's frame as the X server has it, in the root's device pixels: where the client really is, less the
// frame's extents (_NET_FRAME_EXTENTS) the window manager declares; `client`, when given, gets the client area.
// None off X11 or before the window exists.
std::optional<QRect> frameOnServer(QWidget* window, QRect* client = nullptr);

}  // namespace x11window
