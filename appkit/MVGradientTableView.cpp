#include "appkit/MVGradientTableView.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace appkit {
namespace {

// Cells draw no selection background of their own over the gradient.
class NoSelectionBackgroundDelegate : public QStyledItemDelegate
{
public:
    NoSelectionBackgroundDelegate(MVGradientTableView* table) : QStyledItemDelegate(table), m_table(table) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem plain(option);
        if (m_table->drawsGradientSelection() && (plain.state & QStyle::State_Selected)) {
            plain.state &= ~QStyle::State_Selected;
            plain.palette.setColor(QPalette::Text, option.palette.color(QPalette::HighlightedText));
        }
        QStyledItemDelegate::paint(painter, plain, index);
    }

private:
    MVGradientTableView* m_table;
};

}  // namespace

MVGradientTableView::MVGradientTableView(QWidget* parent) : QTableView(parent)
{
    setItemDelegate(new NoSelectionBackgroundDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setFocusPolicy(Qt::TabFocus);
}

void MVGradientTableView::setActiveRowSelectionGradient(const std::optional<Gradient>& gradient)
{
    m_active = gradient;
    updateSelectionLook();
}

void MVGradientTableView::setInactiveRowSelectionGradient(const std::optional<Gradient>& gradient)
{
    m_inactive = gradient;
    updateSelectionLook();
}

void MVGradientTableView::updateSelectionLook()
{
    // The style paints a selected row's background in the highlight colour before the cell; under a gradient
    // that colour is clear.
    QPalette look = palette();
    if (drawsGradientSelection()) {
        if (!m_savedHighlight) {
            m_savedHighlight = std::pair{look.brush(QPalette::Active, QPalette::Highlight),
                                         look.brush(QPalette::Inactive, QPalette::Highlight)};
        }
        look.setBrush(QPalette::Active, QPalette::Highlight, Qt::transparent);
        look.setBrush(QPalette::Inactive, QPalette::Highlight, Qt::transparent);
        setPalette(look);
    } else if (m_savedHighlight) {
        look.setBrush(QPalette::Active, QPalette::Highlight, m_savedHighlight->first);
        look.setBrush(QPalette::Inactive, QPalette::Highlight, m_savedHighlight->second);
        m_savedHighlight.reset();
        setPalette(look);
    }
    viewport()->update();
}

void MVGradientTableView::setAcceptsFirstResponderByMouse(bool accepts)
{
    m_acceptsFirstResponderByMouse = accepts;
    setFocusPolicy(accepts ? Qt::StrongFocus : Qt::TabFocus);
}

std::vector<std::pair<int, int>> MVGradientTableView::selectionRuns(std::vector<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<std::pair<int, int>> runs;
    for (int row : rows) {
        if (!runs.empty() && runs.back().second + 1 == row)
            runs.back().second = row;
        else
            runs.emplace_back(row, row);
    }
    return runs;
}

void MVGradientTableView::paintEvent(QPaintEvent* event)
{
    if (drawsGradientSelection() && selectionModel()) {
        const bool focused = hasFocus() && window()->isActiveWindow();
        const Gradient& gradient = focused ? *m_active : *m_inactive;
        std::vector<int> rows;
        for (const QModelIndex& index : selectionModel()->selectedRows())
            rows.push_back(index.row());
        QPainter painter(viewport());
        const int width = viewport()->width();
        for (const auto& [first, last] : selectionRuns(rows)) {
            const int top = rowViewportPosition(first);
            const int bottom = rowViewportPosition(last) + rowHeight(last);
            QRect run(0, top, width, bottom - top);
            if (first != 0) {
                painter.fillRect(QRect(0, top, width, 1), gradient.startingColor());
                run.setTop(top + 1);
            }
            // 270° in this flipped view runs from the bottom of the run up to its top.
            gradient.drawInRect(painter, run, 270);
        }
    }
    QTableView::paintEvent(event);
}

void MVGradientTableView::mousePressEvent(QMouseEvent* event)
{
    // The click that activates an inactive application is not acted on.
    if (m_acceptsFirstMouse && QApplication::applicationState() != Qt::ApplicationActive) {
        event->ignore();
        return;
    }
    QTableView::mousePressEvent(event);
}

}  // namespace appkit
