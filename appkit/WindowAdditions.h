#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <cstdint>

class QMainWindow;
class QMouseEvent;
class QWidget;

// Window, view, layer and event additions. Frames here are in screen coordinates (origin at the bottom left of
// the menu-bar screen, y up) unless a name says Qt; the conversion to Qt's global geometry is done in
// qtRectFromScreenRect() and nowhere else. Main thread only; the pure functions are thread-safe.

namespace appkit {

// Screen coordinates (y up) to and from Qt's global geometry (y down from the desktop's top left).
QRect qtRectFromScreenRect(const QRectF& rect);
QRectF screenRectFromQtRect(const QRect& rect);
// A window's frame in screen coordinates; all zeros for none.
QRectF windowFrame(const QWidget* window);
void setWindowFrame(QWidget* window, const QRectF& frame);

// The height of the window's visible tool bars at the top, 0 without any.
int toolbarHeight(const QMainWindow* window);
// Resizes the window so its content area gets `size`, keeping its top edge in place and its tool bars.
void resizeForContentSize(QWidget* window, QSize size);
// Adds / subtracts the window frame's origin; a null window leaves the point unchanged.
QPointF mv_convertPointToScreen(const QWidget* window, QPointF point);
QPointF mv_convertPointFromScreen(const QWidget* window, QPointF point);
// The origin that keeps `anchor` (a fraction of the size, (0, 0) bottom left, (1, 1) top right) in place when a
// frame of `oldSize` at `origin` takes `newSize`, rounded down to whole points.
QPointF anchoredOrigin(QPointF origin, QSizeF oldSize, QSizeF newSize, QPointF anchor);
void mv_setFrameSize(QWidget* window, QSizeF size, QPointF anchor);

// Ends text editing in the window: the edited field gives up the focus (committing its text) to the window;
// mode 1 gives it back afterwards. True when nothing was being edited or editing ended.
bool mv_endTextEditing(QWidget* window, int mode = 0);

// Views.
void mv_removeAllSubviews(QWidget* view);
QSize mv_sizeSoSubview(const QWidget* view, const QWidget* subview, QSize wanted);
void mv_resizeSoSubview(QWidget* view, const QWidget* subview, QSize wanted);
void mv_resizeToWidth(QWidget* view, int width);
void mv_moveOriginTo(QWidget* view, QPoint origin);

// Layers act on widget trees: whether `other` is `widget` or lies below it; whether `widget` lies below `other`
// (itself not counted); the deepest child at a point of `widget`'s own coordinates.
bool mv_layerTreeContainsLayer(const QWidget* widget, const QWidget* other);
bool mv_isDescendantOfLayer(const QWidget* widget, const QWidget* other);
QWidget* mv_hitTest(QWidget* widget, QPoint point);

// A left-mouse-up (type 2) with exactly option among shift, control, option, command and function; caps lock and
// the rest are ignored. Option is Alt, through the one modifier map of the key codes.
bool mv_isOptionLeftClick(int eventType, quint64 modifierFlags);
bool mv_isOptionLeftClick(const QMouseEvent* event);

}  // namespace appkit
