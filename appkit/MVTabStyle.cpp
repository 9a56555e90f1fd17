#include "appkit/MVTabStyle.h"

#include "appkit/MVProgressSpinner.h"
#include "appkit/MVTabBarControl.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace appkit {
namespace {

constexpr double kTitleImageSize = 16.0;
const QString kImageGap = QStringLiteral("  ");

}  // namespace

QSizeF TabTitle::size() const
{
    const QFontMetricsF metrics(font);
    double width = metrics.horizontalAdvance(text);
    double height = metrics.height();
    if (!image.isNull()) {
        width += kTitleImageSize + metrics.horizontalAdvance(kImageGap);
        height = std::max(height, kTitleImageSize);
    }
    return {width, height};
}

void TabTitle::draw(QPainter& painter, const QRectF& rect) const
{
    if (isNull() || rect.width() <= 0.0)
        return;
    painter.save();
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    double imageWidth = image.isNull() ? 0.0 : kTitleImageSize + metrics.horizontalAdvance(kImageGap);
    // Cut at the head, so the end of a long title (a file's name and extension) stays readable.
    const QString shown = metrics.elidedText(text, Qt::ElideLeft, std::max(0.0, rect.width() - imageWidth));
    const double width = std::min(rect.width(), imageWidth + metrics.horizontalAdvance(shown));
    double x = rect.x() + (rect.width() - width) / 2.0;
    if (!image.isNull()) {
        // The picture stands on the text's baseline area, centred on the capitals.
        const double baseline = rect.y() + metrics.ascent();
        const double y = baseline - std::round(metrics.capHeight() + kTitleImageSize) / 2.0;
        painter.drawImage(QRectF(x, y, kTitleImageSize, kTitleImageSize), image);
        x += imageWidth;
    }
    const QRectF textRect(x, rect.y(), rect.right() - x, rect.height());
    if (shadow) {
        painter.setPen(shadow->color);
        painter.drawText(textRect.translated(shadow->offset), Qt::AlignLeft | Qt::AlignTop, shown);
    }
    painter.setPen(foreground);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop, shown);
    painter.restore();
}

namespace tabstyle {

bool isWindowActive(const MVTabBarControl* bar)
{
    return bar && bar->window() && bar->window()->isActiveWindow();
}

void drawStopTemplate(QPainter& painter, const QRectF& rect, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, std::max(1.0, rect.width() / 6.0), Qt::SolidLine, Qt::RoundCap));
    const QRectF inner = rect.adjusted(1, 1, -1, -1);
    painter.drawLine(inner.topLeft(), inner.bottomRight());
    painter.drawLine(inner.topRight(), inner.bottomLeft());
    painter.restore();
}

void drawAddTemplate(QPainter& painter, const QRectF& rect, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, std::max(1.0, rect.width() / 8.0), Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(rect.center().x(), rect.top()), QPointF(rect.center().x(), rect.bottom()));
    painter.drawLine(QPointF(rect.left(), rect.center().y()), QPointF(rect.right(), rect.center().y()));
    painter.restore();
}

QRectF titleRectAt(const QRectF& titleRect, double y, double height)
{
    return QRectF(titleRect.x(), y, titleRect.width(), height);
}

void drawTabCells(MVTabStyle& style, MVTabBarControl* bar, QPainter& painter)
{
    const QRectF bounds = bar->rect();
    MVTabBarCell* selected = nullptr;
    for (const MVTabBarCellPtr& cell : bar->cells()) {
        if (!cell->animatedFrame().intersects(bounds))
            continue;
        if (cell->state())
            selected = cell.get();
        else
            style.drawTabCell(cell.get(), bar, painter);
    }
    if (selected)
        style.drawTabCell(selected, bar, painter);
}

QString titleText(MVTabBarCell* cell, MVTabBarControl* bar)
{
    if (cell->isHighlighted()) {
        const QString alternate = bar->alternateTitleForCell(cell);
        if (!alternate.isNull())
            return alternate;
    }
    return cell->stringValue();
}

void drawProgressIndicator(const MVTabStyle& style, MVTabBarCell* cell, QPainter& painter)
{
    MVProgressSpinner* spinner = cell->progressIndicator();
    if (spinner && !cell->isProgressIndicatorHidden() && !spinner->parentWidget())
        spinner->paintSpinner(painter, style.progressIndicatorRectForTabCell(cell));
}

QImage pulledTabCanvas(const QRectF& frame)
{
    QImage image(std::max(1, static_cast<int>(std::ceil(frame.width()))), std::max(1, static_cast<int>(std::ceil(frame.height()))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

}  // namespace tabstyle

}  // namespace appkit
