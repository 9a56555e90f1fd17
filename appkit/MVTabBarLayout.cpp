#include "appkit/MVTabBarLayout.h"

#include <algorithm>
#include <cmath>

namespace appkit {
namespace {

double suggestedWidthFor(double availableWidth, int visibleCount, double cellMaxWidth)
{
    // With no tab the width is the cap, as the division would give no finite width.
    if (visibleCount <= 0)
        return cellMaxWidth;
    double width = availableWidth / visibleCount;
    if (!(width < cellMaxWidth))
        width = cellMaxWidth;
    return std::floor(width);
}

}  // namespace

double TabBarWidthChoice::lastVisibleWidth(double cellMaxWidth) const
{
    if (suggestedWidth < cellMaxWidth)
        return suggestedWidth + (availableWidth - visibleCount * suggestedWidth);
    return suggestedWidth;
}

TabBarWidthChoice chooseTabWidths(double availableCellWidth, int cellCount, double cellMinWidth, double cellMaxWidth,
                                  double overflowButtonWidth)
{
    TabBarWidthChoice choice;
    choice.availableWidth = availableCellWidth;
    choice.visibleCount = std::max(0, cellCount);
    choice.suggestedWidth = suggestedWidthFor(choice.availableWidth, choice.visibleCount, cellMaxWidth);
    if (choice.suggestedWidth < cellMinWidth)
        choice.availableWidth -= overflowButtonWidth;
    while (choice.suggestedWidth < cellMinWidth && choice.visibleCount > 0) {
        --choice.visibleCount;
        ++choice.overflowCount;
        choice.suggestedWidth = suggestedWidthFor(choice.availableWidth, choice.visibleCount, cellMaxWidth);
    }
    return choice;
}

QList<QRectF> visibleTabFrames(const QRectF& genericFrame, const TabBarWidthChoice& choice, double cellMaxWidth)
{
    QList<QRectF> frames;
    QRectF frame = genericFrame;
    for (int i = 0; i < choice.visibleCount; ++i) {
        frame.setWidth(i + 1 == choice.visibleCount ? choice.lastVisibleWidth(cellMaxWidth) : choice.suggestedWidth);
        frames.append(frame);
        frame.moveLeft(frame.x() + frame.width());
    }
    return frames;
}

int tabSlotAtPoint(const QRectF& areaRect, const QList<double>& widths, QPointF point, QRectF* slot)
{
    // Half-open on the far edges, as the platform's point-in-rectangle test of a flipped view.
    auto contains = [](const QRectF& rect, QPointF p) {
        return p.x() >= rect.left() && p.x() < rect.right() && p.y() >= rect.top() && p.y() < rect.bottom();
    };
    if (!contains(areaRect, point))
        return -1;
    QRectF frame = areaRect;
    for (qsizetype i = 0; i < widths.size(); ++i) {
        frame.setWidth(widths[i]);
        if (contains(frame, point)) {
            if (slot)
                *slot = frame;
            return static_cast<int>(i);
        }
        frame.moveLeft(frame.x() + widths[i]);
    }
    return -1;
}

double draggedTabX(double pointerX, double grabX, double width, double leftMargin, double availableWidth)
{
    return std::min(std::max(pointerX - grabX, leftMargin), leftMargin + availableWidth - width);
}

}  // namespace appkit
