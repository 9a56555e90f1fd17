#pragma once

#include <QList>
#include <QRectF>

// The tab bar's geometry as pure functions, in the bar's own coordinates (origin at the top left, as Qt's).
// Thread-safe.

namespace appkit {

struct TabBarWidthChoice
{
    // The width left for tabs, less the overflow button's when tabs overflow.
    double availableWidth = 0.0;
    // Every visible tab's width (whole points); the last one also takes the remainder unless capped.
    double suggestedWidth = 0.0;
    int visibleCount = 0;
    bool overflows() const { return overflowCount > 0; }
    int overflowCount = 0;
    // The width of the last visible tab: suggestedWidth, plus the rounding remainder when below the cap.
    double lastVisibleWidth(double cellMaxWidth) const;
};

// Which of `cellCount` tabs fit into `availableCellWidth` and how wide they are. The tabs that do not fit are the
// last ones. Never loops for ever: with a minimum above the maximum, or no room at all, it stops once no tab is
// left visible.
TabBarWidthChoice chooseTabWidths(double availableCellWidth, int cellCount, double cellMinWidth, double cellMaxWidth,
                                  double overflowButtonWidth);

// The frames of the visible tabs side by side from `genericFrame`, the last one widened by the remainder.
QList<QRectF> visibleTabFrames(const QRectF& genericFrame, const TabBarWidthChoice& choice, double cellMaxWidth);

// Index of the slot that holds `point` when slots of `widths` lie side by side from `areaRect`'s left edge, or −1;
// a point outside the area hits nothing.
int tabSlotAtPoint(const QRectF& areaRect, const QList<double>& widths, QPointF point, QRectF* slot = nullptr);

// Where a dragged tab of width `width` is shown when the pointer is at `pointerX` and was pressed `grabX` points
// from the tab's left edge: kept between the left margin and the end of the available width.
double draggedTabX(double pointerX, double grabX, double width, double leftMargin, double availableWidth);

}  // namespace appkit
