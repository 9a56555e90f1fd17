#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// The screen-area selection's rules as pure functions: how a rectangle is normalised, what a press grabs, when a
// drag begins, how an area is drawn to an aspect, where the info box and the handles go, how the stored area is
// restored and what the size presets and the capture-scale items give. All in the engine's points (X pixels on
// X11), y up, each view's origin at its screen's lower-left corner. Thread-safe.

// The smallest area a selection may end with, shared by the view and the controller.
inline constexpr int MIN_SELECTION_WIDTH = 40;
inline constexpr int MIN_SELECTION_HEIGHT = 40;

// How the width and height fields act on the selection.
enum XRSelectionSizing : std::int32_t { XRSelectionSizingFree = 0, XRSelectionSizingAspectRatio = 1 };

enum XRSelectionMode : std::int32_t {
    XRSelectionModeNone = 0,
    XRSelectionModeMove = 1,
    XRSelectionModeDraw = 2,
    XRSelectionModeResize = 3,
};

namespace xrselection {

// A press tries the handles in this order; on a tiny selection the top-left one wins.
inline constexpr std::array<std::uint32_t, 8> kHandleHitOrder = {9, 1, 3, 2, 6, 4, 12, 8};
// The handles' hit squares, and the handles as drawn, in points of the view at scale 1.
inline constexpr double kHandleHitSize = 20.0;
inline constexpr double kHandleSize = 16.0;
// Edges this close to the screen's snap to it.
inline constexpr double kSnapDistance = 6.0;

// The selection as the view keeps it: origin floored, size ceiled, cut to the bounds, shaped to the aspect with
// sizing 1, at least the minimum unless a drag runs, pushed inside the bounds, snapped to them when all four
// edges are within 6 points.
QRectF normalizedSelection(const QRectF& rect, QSizeF aspect, std::int32_t sizing, const QRectF& bounds, bool dragging);

// The square a handle is grabbed by, centred on its point.
QRectF rectForGrabHandle(std::uint32_t handle, const QRectF& selection, double hitSize = kHandleHitSize);

struct PressTarget {
    XRSelectionMode mode = XRSelectionModeNone;
    std::uint32_t handle = 0;
    // Where a drag is measured from: the press, or for a corner the opposite corner.
    QPointF initialPoint;
};
// What a press on the chosen view takes hold of.
PressTarget pressTarget(QPointF point, const QRectF& selection, bool commandHeld, double hitSize = kHandleHitSize);

// A drag begins once the pointer is more than half the minimum size away in either direction, or a second after
// the press.
bool dragHasStarted(QPointF point, QPointF initialPoint, double secondsSincePress);

// The area spanned by a press and the pointer; with sizing 1 shrunk to the aspect, the press's corner fixed.
QRectF drawnSelection(QPointF initialPoint, QPointF pointer, std::int32_t sizing, QSizeF aspect);

// The info box's frame for a selection inside a view of `viewSize`, with the labels' size and the values' width:
// inside, right, left, above or below the selection, the first place with room. A place that would fall under
// `covered` (the control window, in the view's numbers; empty for none) is passed over while another has room.
QRectF infoBoxFrame(const QRectF& selection, QSizeF viewSize, QSizeF labelsSize, double valuesWidth,
                    const QRectF& covered = {});
// Its two texts (labels, values), numbers truncated to whole points.
std::pair<QString, QString> infoStrings(const QRectF& selection, bool isFullScreen);

// The (a, b) anchor values of the handles: inside for the full screen, outside under 100 points high.
QPointF handleAnchorValues(const QRectF& selection, bool isFullScreen);
// Where a handle of `size` is drawn for the selection.
QRectF handleRect(std::uint32_t handle, const QRectF& selection, bool isFullScreen, double size = kHandleSize);

// The stored selection, restored onto the screens (global frames, in order; the main screen's frame apart).
struct RestoredSelection {
    QRectF rect;  // relative to the chosen screen
    QSizeF aspect;
    std::int32_t sizing = 0;
    int screenIndex = 0;
    bool aspectWasReset = false;  // 16 × 9 must be written back to the defaults
};
RestoredSelection restoreSelection(double storedWidth, double storedHeight, const QRectF& storedRect,
                                   std::int32_t storedSizing, const std::vector<QRectF>& screenFrames,
                                   const QRectF& mainScreenFrame);

// A size preset's area centred on a screen of `screenSize`: 100 the screen, 1080 and 720 the HD sizes, any other
// tag a percentage of the screen, floored.
QRectF presetRect(int tag, QSizeF screenSize);
// The capture-scale item to select for a stored `captureScale`.
int captureScaleTag(double captureScale);
// What choosing the item tagged `tag` stores, and the tag then selected.
std::pair<double, int> captureScaleForTag(int tag);
// The pop-up's own title for the selected item.
QString captureScaleTitle(int tag, const QString& itemTitle);

}  // namespace xrselection
