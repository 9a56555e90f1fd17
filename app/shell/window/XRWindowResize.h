#pragma once

// How the main window changes its size for a view, worked out in y-up coordinates (the origin of a frame is its
// lower-left corner), so that growing keeps the top edge and the horizontal centre. The window never grows past
// the visible frame, neither by its frame nor by its minimum: on a small screen (or a large scale) a view gets
// less than its minimum and its own layout gives way. Pure.

#include <QRectF>
#include <QSizeF>

struct XRWindowResizeInput
{
    QSizeF contentSize;   // the content view's size now (cw, ch)
    QRectF frame;         // the window's frame, title bar included (x, y, w, h)
    QRectF visibleFrame;  // the visible frame of the window's screen; empty when it has none
    double titleBarHeight = 0;
    QSizeF minimumSize;   // the view's
    QSizeF desiredSize;
    bool resizable = false;
    double borderWidth = 0;  // what the frame adds across the content (the window manager's borders)
};

struct XRWindowResizeResult
{
    enum class Kind { Keep, Grow, Shrink };
    Kind kind = Kind::Keep;
    QSizeF viewSize;     // the new content size (new width, new height), within the visible frame
    QRectF targetFrame;  // for Grow and Shrink: the window's new frame, inside the visible frame
    QSizeF contentMinimumSize;
    QSizeF contentMaximumSize;  // unbounded (the largest double) for a resizable view
};

XRWindowResizeResult resizeWindowFrameForView(const XRWindowResizeInput& input);
