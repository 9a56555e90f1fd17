#pragma once

#include <QRect>

#include <cstdint>
#include <optional>

class QWidget;

// What our overlay windows ask of the X server and its window manager, on Qt's own connection so requests keep
// their order with Qt's. Every function does nothing (or answers false) outside X11. Main thread only.
namespace xrx11 {

bool isX11();
// A compositing manager owns _NET_WM_CM_S<screen>: without one, translucent windows show opaque.
bool hasCompositingManager();
// The window takes no pointer input: its input region becomes empty (XFixes).
void setEmptyInputRegion(QWidget* window);
// Asks the window manager to keep the mapped window above others and on every desktop.
void setAboveAndSticky(QWidget* window);
// Waits until the server has handled every request sent so far (windows unmapped before a capture begins).
void sync();
// Moves and resizes another client's window so its frame covers `frame` (root coordinates): through the window
// manager, less its frame extents, when one runs; configured directly otherwise.
bool moveResizeWindowFrame(std::uint32_t window, const QRect& frame);
// The root position of the last pointer event Qt received, in device pixels: under a fractional Qt scale the
// events' own positions are rounded to logical pixels. Nothing before the first event or outside X11.
std::optional<QPoint> lastPointerRootPosition();
// Starts noting them; the selection views call it when they are made.
void watchPointerPositions();

}  // namespace xrx11
