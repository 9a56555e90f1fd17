#pragma once

#include "app/store/model/XRCapturedMovieCrop.h"

#include <QRectF>
#include <QSize>

#include <array>
#include <cstdint>

// The cropping view's numbers, all y up: crops are recorded pixels from the lower left, view rectangles are
// points of the view with its origin at the bottom left.
namespace xrcropping {

// The crop on screen; the whole movie rectangle without a crop. Every edge rounded to the nearest point.
QRectF cropRectInView(const XRCapturedMovieCrop& crop, const QRectF& movieRect, QSize fullSize);

struct Dimming {
    QRectF top, bottom, left, right;
    bool topShown, bottomShown, leftShown, rightShown;
};
Dimming dimming(const QRectF& movieRect, const QRectF& cropInView);
// Corner marks show while nothing is cropped: an all-zero rectangle or one of the full size.
bool cornerMarksShown(const XRCropRect& rect, QSize fullSize);

// The eight handles (codes top 1, right 2, bottom 4, left 8 and their corners), each an 8 × 8 square outside
// the rectangle, touching it, in the order mouse-downs test them.
inline constexpr std::array<std::uint32_t, 8> kHandleOrder{9, 1, 3, 2, 6, 4, 12, 8};
QRectF handleRect(std::uint32_t handle, const QRectF& cropInView);

// A change to (x, y, w, h): the full size becomes no crop, anything else a fixed crop of that rectangle.
std::shared_ptr<XRCapturedMovieCrop> cropForRect(const XRCropRect& rect, QSize fullSize);

// "Crop to Area…" on a recording without an area crop: the middle half, quarters rounded down.
XRCropRect areaCropProposal(QSize originalSize);
// "Crop to Follow Cursor…": 1920 × 1080 above 1920 × 1080, 1280 × 720 above 1280 × 720, else the integer halves
// capped at 800 × 600.
QSize followCursorCropProposal(QSize originalSize);

// Moving: the new origin for a total pointer offset (in points) over a movie rectangle of `movieSize` points,
// clamped to [0, full − size].
XRCropRect movedCrop(const XRCropRect& start, QPointF offsetPoints, QSizeF movieSize, QSize fullSize);
// A move begins only after 1 s or a pointer offset beyond 20 points.
bool moveBegins(QPointF offsetPoints, double secondsSinceMouseDown);

// The crop pane's typed fields: a follow-cursor size capped at the recorded size; an area intersected with
// the recorded frame.
QSize typedFollowCursorSize(int width, int height, QSize originalSize);
XRCropRect typedAreaRect(int x, int y, int width, int height, QSize originalSize);

}  // namespace xrcropping
