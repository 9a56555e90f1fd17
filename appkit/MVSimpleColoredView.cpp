#include "appkit/MVSimpleColoredView.h"

#include <QPainter>

namespace appkit {

MVSimpleColoredView::MVSimpleColoredView(QWidget* parent) : QWidget(parent)
{
    // The whole view is painted every time; the parent's background needs no drawing below it.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

std::vector<QRect> MVSimpleColoredView::borderRects(QSize size, unsigned sides)
{
    const int w = size.width();
    const int h = size.height();
    std::vector<QRect> rects;
    if (sides & kBorderSideLeft)
        rects.emplace_back(0, 0, 1, h);
    if (sides & kBorderSideRight)
        rects.emplace_back(w - 1, 0, 1, h);
    // The bottom edge (minimum y, y up) is Qt's last row; the top edge its first.
    if (sides & kBorderSideBottom)
        rects.emplace_back(0, h - 1, w, 1);
    if (sides & kBorderSideTop)
        rects.emplace_back(0, 0, w, 1);
    return rects;
}

void MVSimpleColoredView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_drawsBackground) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), m_backgroundColor);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (m_drawsBorder)
        for (const QRect& strip : borderRects(size(), m_borderSides))
            painter.fillRect(strip, m_borderColor);
}

}  // namespace appkit
