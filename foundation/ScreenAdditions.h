#pragma once

#include <QPointF>
#include <QRectF>

#include <cstdint>

class QScreen;

// Screen look-ups and the flip between the two global coordinate systems (the user-interface kit's screen
// additions), over QGuiApplication's screens; a QGuiApplication must exist. QtGui only.
//
// Screen coordinates: origin at the bottom left of the menu-bar (primary) screen, y up; a screen's frame in
// them is screenFrame(). Display coordinates: origin at the top left of the menu-bar screen, y down. Qt's own
// geometry counts from the top left of the whole desktop; it is converted in screenFrame() and nowhere else.
//
// Nothing is cached. Call from the thread of the QGuiApplication.

namespace appkit {

// The primary screen (the one the system calls the main display), or null.
QScreen* screenWithMenubar();
// The first screen, in Qt's order, whose frame contains the point: the left and bottom edges belong to a frame,
// the right and top edges do not. Null if none.
QScreen* screenWithPoint(QPointF point);
// The first screen whose display id equals `displayID`, or null.
QScreen* screenWithDisplayID(std::uint32_t displayID);
// On X11 the RandR output id of the screen; elsewhere its place in Qt's screen list, counted from 1. The id of
// a monitor can change when monitors are plugged in or out.
std::uint32_t displayID(const QScreen* screen);

// The screen's rectangle in screen coordinates (points).
QRectF screenFrame(const QScreen* screen);
// The part of the screen's frame that panels and docks leave free, in the same coordinates. Both auxiliary
// programs and the application compare frames, so all of them convert here.
QRectF visibleFrame(const QScreen* screen);

// (x, H − y) and (x, H − y − height, width, height) with H the height of the menu-bar screen's frame (0 when
// there is none). Each is its own inverse, so both directions share the formula.
QPointF convertPointFromCGDisplayToNSScreen(QPointF point);
QPointF convertPointFromNSScreenToCGDisplay(QPointF point);
QRectF convertRectFromCGDisplayToNSScreen(QRectF rect);
QRectF convertRectFromNSScreenToCGDisplay(QRectF rect);
// The same with H the height of the given screen's own frame.
QPointF convertPointFromCGDisplayToNSScreen(const QScreen* screen, QPointF point);
QPointF convertPointFromNSScreenToCGDisplay(const QScreen* screen, QPointF point);
QRectF convertRectFromCGDisplayToNSScreen(const QScreen* screen, QRectF rect);
QRectF convertRectFromNSScreenToCGDisplay(const QScreen* screen, QRectF rect);

}  // namespace appkit
