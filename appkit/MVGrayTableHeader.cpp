#include "appkit/MVGrayTableHeader.h"

#include "appkit/KitPainting.h"
#include "appkit/ResourceBundle.h"
#include "foundation/GradientAdditions.h"

#include <QIcon>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace appkit {

MVGrayTableHeaderView::MVGrayTableHeaderView(Qt::Orientation orientation, QWidget* parent) : QHeaderView(orientation, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
}

void MVGrayTableHeaderView::setSortDescriptors(const QList<SortDescriptor>& descriptors)
{
    m_sortDescriptors = descriptors;
    viewport()->update();
}

QString MVGrayTableHeaderView::columnIdentifier(int logicalIndex) const
{
    const QVariant identifier = model() ? model()->headerData(logicalIndex, orientation(), Qt::UserRole) : QVariant();
    return identifier.isValid() ? identifier.toString() : QString::number(logicalIndex);
}

MVGrayTableHeaderView::SortIndicator MVGrayTableHeaderView::sortIndicatorFor(const QRect& sectionRect) const
{
    SortIndicator indicator;
    const int column = logicalIndexAt(sectionRect.topLeft() + QPoint(1, 1));
    if (column < 0)
        return indicator;
    const QString identifier = columnIdentifier(column);
    const bool primary = !m_sortDescriptors.isEmpty() && m_sortDescriptors.first().key == identifier;
    for (const SortDescriptor& descriptor : m_sortDescriptors) {
        if (descriptor.key == identifier) {
            indicator.priority = 0;
            indicator.ascending = descriptor.ascending;
            break;
        }
    }
    const bool selected = selectionModel() && model() && selectionModel()->isColumnSelected(column, rootIndex());
    indicator.needed = selected || primary;
    return indicator;
}

QRectF MVGrayTableHeaderView::sortIndicatorRectForBounds(const QRectF& bounds)
{
    return QRectF(bounds.x() + bounds.width() - 13, bounds.y() + std::floor(bounds.height() / 2.0 - 4.5), 9, 9);
}

void MVGrayTableHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    painter->save();
    const bool pressed = logicalIndex == m_pressedSection;
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    const Gradient fill = pressed ? Gradient(QColor::fromRgbF(0.49f, 0.576f, 0.7f), QColor::fromRgbF(0.76f, 0.81f, 0.86f))
                                  : Gradient(kit::grey(0.72), kit::grey(0.91));
    fill.drawInRect(*painter, QRectF(rect), 270);
    if (h > 16)
        painter->fillRect(QRectF(x, 0, w, 1), kit::grey(0.5));
    painter->fillRect(QRectF(x, y + h - 1, w, 1), kit::grey(0.5));
    // A column as wide as the whole header has no separator, except in the pressed look.
    if (pressed) {
        Gradient(QColor::fromRgbF(0.39f, 0.46f, 0.56f), QColor::fromRgbF(0.61f, 0.65f, 0.7f)).drawInRect(*painter, QRectF(x + w - 1, 1, 1, h - 2), 270);
    } else if (width() > w) {
        Gradient(kit::grey(0.56), kit::grey(0.65)).drawInRect(*painter, QRectF(x + w - 1, 1, 1, h - 2), 270);
    }
    drawInterior(*painter, rect, logicalIndex);
    painter->restore();
}

void MVGrayTableHeaderView::drawInterior(QPainter& painter, const QRect& frame, int logicalIndex) const
{
    const SortIndicator indicator = sortIndicatorFor(frame);
    const QRectF content(frame.x() + 4, frame.y() + 1, frame.width() - 4, frame.height() - 1);
    const QVariant decoration = model() ? model()->headerData(logicalIndex, orientation(), Qt::DecorationRole) : QVariant();
    QImage image;
    if (decoration.canConvert<QIcon>() && !decoration.value<QIcon>().isNull())
        image = decoration.value<QIcon>().pixmap(16, 16).toImage();
    else if (decoration.canConvert<QImage>())
        image = decoration.value<QImage>();
    if (!image.isNull()) {
        const QSizeF size(std::round(image.deviceIndependentSize().width()), std::round(image.deviceIndependentSize().height()));
        const QPointF origin(std::round(content.center().x() - std::floor(size.width() / 2.0)) - 3,
                             std::round(content.center().y() - std::floor(size.height() / 2.0)) - 1);
        painter.drawImage(QRectF(origin, size), image);
    } else {
        const QString title = model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString() : QString();
        if (!title.isEmpty()) {
            QRectF text = content;
            if (indicator.needed)
                text.setRight(sortIndicatorRectForBounds(QRectF(frame)).right() - 6);
            QFont bold = font();
            bold.setBold(true);
            const QFontMetricsF metrics(bold);
            const QString shown = metrics.elidedText(title, Qt::ElideRight, text.width());
            painter.setFont(bold);
            painter.setPen(kit::grey(0.9));
            painter.drawText(text.translated(1, 1), Qt::AlignLeft | Qt::AlignTop, shown);
            painter.setPen(kit::grey(0.16));
            painter.drawText(text, Qt::AlignLeft | Qt::AlignTop, shown);
        }
    }
    // Only the priority-0 indicator is drawn; a selected column that is not sorted only makes room.
    if (indicator.needed && indicator.priority == 0) {
        const platform::Image arrow = kitImageNamed(indicator.ascending ? QStringLiteral("MVGrayTableHeaderCellSortIndicatorAscending")
                                                                        : QStringLiteral("MVGrayTableHeaderCellSortIndicatorDescending"));
        if (!arrow.isNull())
            painter.drawImage(sortIndicatorRectForBounds(QRectF(frame)), arrow.representations().constLast());
    }
}

void MVGrayTableHeaderView::paintEvent(QPaintEvent* event)
{
    if (count() > 0) {
        QHeaderView::paintEvent(event);
        return;
    }
    QPainter painter(viewport());
    const QRectF bounds(viewport()->rect());
    Gradient(kit::grey(0.72), kit::grey(0.91)).drawInRect(painter, bounds, 270);
    painter.fillRect(QRectF(bounds.x(), bounds.y() + bounds.height() - 1, bounds.width(), 1), kit::grey(0.33));
    if (bounds.height() > 16)
        painter.fillRect(QRectF(bounds.x(), bounds.y(), bounds.width(), 1), kit::grey(0.4));
}

void MVGrayTableHeaderView::mousePressEvent(QMouseEvent* event)
{
    m_pressedSection = logicalIndexAt(event->position().toPoint());
    viewport()->update();
    QHeaderView::mousePressEvent(event);
}

void MVGrayTableHeaderView::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressedSection = -1;
    viewport()->update();
    QHeaderView::mouseReleaseEvent(event);
}

void MVGrayTableCornerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    kit::flipPainter(painter, height());
    const double w = width(), h = height();
    Gradient(kit::grey(0.73), kit::grey(0.86)).drawInRect(painter, QRectF(0, 0, w, h), 90);
    painter.fillRect(QRectF(0, h - 1, w, 1), kit::grey(0.33));
    painter.fillRect(QRectF(0, 0, w, 1), kit::grey(0.33));
    Gradient(kit::grey(0.56), kit::grey(0.65)).drawInRect(painter, QRectF(0, 1, 1, h - 2), 90);
}

}  // namespace appkit
