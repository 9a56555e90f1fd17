#pragma once

// Window-manager hints that Qt does not offer, through the window's _NET_WM_STATE: sticky (shown on every
// workspace) and skip-taskbar. Nothing happens off X11. Main thread only.

class QWidget;

namespace x11window {

void setSticky(QWidget* window, bool sticky);
void setSkipTaskbar(QWidget* window, bool skip);
// Asks the window manager to give the window the focus and raise it (_NET_ACTIVE_WINDOW), as a pager does, so
// that it comes forward even when another program has the focus.
void activate(QWidget* window);

}  // namespace x11window
