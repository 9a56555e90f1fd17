#include "painter/PickerViews.h"

#include <QMouseEvent>
#include <QPainter>

PickerView::PickerView(QSize size, QWidget* parent) : QWidget(parent)
{
    setFixedSize(size);
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

int PickerView::itemAt(QPointF point) const
{
    int found = -1;
    for (int i = 0; i < itemCount(); ++i) {
        const QRectF f = itemFrame(i);
        // Half-open, like every containment test of the suite.
        if (point.x() >= f.left() && point.x() < f.right() && point.y() >= f.top() && point.y() < f.bottom())
            found = i;
    }
    return found;
}

void PickerView::hover(QPointF qtPosition)
{
    update();
    m_hilightedIndex = itemAt(modelPoint(qtPosition));
}

void PickerView::mousePressEvent(QMouseEvent* event)
{
    // Taken here, so a press on a picker never starts moving the window.
    event->accept();
    hover(event->position());
}

void PickerView::mouseMoveEvent(QMouseEvent* event)
{
    hover(event->position());
}

void PickerView::enterEvent(QEnterEvent* event)
{
    hover(event->position());
}

void PickerView::leaveEvent(QEvent*)
{
    update();
    m_hilightedIndex = -1;
}

void PickerView::mouseReleaseEvent(QMouseEvent* event)
{
    update();
    // A release outside every item selects the first.
    setSelectedIndex(std::max(0, itemAt(modelPoint(event->position()))));
    if (m_action)
        m_action();
}

void PickerView::drawRing(QPainter& painter, int index, const QRectF& qtFrame)
{
    double alpha = 0;
    if (index == selectedIndex())
        alpha = 0.9;
    else if (index == m_hilightedIndex)
        alpha = 0.5;
    if (alpha == 0)
        return;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, float(alpha)), 2));
    painter.drawEllipse(qtFrame);
}

void PickerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < itemCount(); ++i) {
        const QRectF f = itemFrame(i);
        const QRectF qtFrame(f.x(), height() - f.y() - f.height(), f.width(), f.height());
        drawItem(painter, i, qtFrame);
        drawRing(painter, i, qtFrame);
    }
}

BrushSizePickerView::BrushSizePickerView(QWidget* parent) : PickerView(QSize(50, 18), parent) {}

void BrushSizePickerView::setSelectedSizeIndex(int index)
{
    m_selectedSizeIndex = index;
    update();
}

void BrushSizePickerView::drawItem(QPainter& painter, int index, const QRectF& qtFrame)
{
    const double s = sizes[std::size_t(index)];
    const QPointF c = qtFrame.center();
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.7f));
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.5f), 1));
    painter.drawEllipse(QRectF(c.x() - s / 2, c.y() - s / 2, s, s));
}

const std::array<QColor, ColorPickerView::numberOfColors>& ColorPickerView::colors()
{
    static const std::array<QColor, numberOfColors> list{
        QColor::fromRgbF(0.98f, 0.38f, 0.34f), QColor::fromRgbF(0.97f, 0.64f, 0.29f),
        QColor::fromRgbF(0.97f, 0.81f, 0.32f), QColor::fromRgbF(0.37f, 0.81f, 0.40f),
        QColor::fromRgbF(0.27f, 0.56f, 0.97f), QColor::fromRgbF(0.70f, 0.44f, 0.84f),
        QColor::fromRgbF(0, 0, 0),             QColor::fromRgbF(1, 1, 1)};
    return list;
}

ColorPickerView::ColorPickerView(QWidget* parent) : PickerView(QSize(144, 18), parent) {}

void ColorPickerView::setSelectedColorIndex(int index)
{
    m_selectedColorIndex = index;
    update();
}

void ColorPickerView::drawItem(QPainter& painter, int index, const QRectF& qtFrame)
{
    painter.setBrush(colors()[std::size_t(index)]);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.5f), 1));
    painter.drawEllipse(qtFrame.adjusted(1, 1, -1, -1));
}
