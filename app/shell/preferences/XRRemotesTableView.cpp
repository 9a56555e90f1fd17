#include "app/shell/preferences/XRRemotesTableView.h"

#include <QPainter>

namespace {

constexpr int kMargin = 16;

}  // namespace

XRRemotesTableView::XRRemotesTableView(QWidget* parent) : QTableView(parent) {}

void XRRemotesTableView::setPlaceholderText(const QString& text)
{
    if (text == m_placeholderText)
        return;
    m_placeholderText = text;
    viewport()->update();
}

QRect XRRemotesTableView::placeholderRect() const
{
    if (m_placeholderText.isEmpty() || !model() || model()->rowCount() > 1)
        return {};
    const int top = model()->rowCount() == 1 ? rowViewportPosition(0) + rowHeight(0) : 0;
    const QRect area = viewport()->rect().adjusted(kMargin, top + kMargin, -kMargin, -kMargin);
    return area.isValid() ? area : QRect();
}

void XRRemotesTableView::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    const QRect area = placeholderRect();
    if (area.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.setFont(font());
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_placeholderText);
}
