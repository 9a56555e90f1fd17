#include "app/shell/preferences/MVShortcutTableCell.h"

#include <QApplication>
#include <QPainter>

QColor MVShortcutTableCell::textColor(bool highlighted, bool applicationActive, bool viewIsFirstResponder)
{
    return highlighted && applicationActive && viewIsFirstResponder ? Qt::white : Qt::black;
}

void MVShortcutTableCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
    const bool highlighted = option.state & QStyle::State_Selected;
    const bool active = QApplication::applicationState() == Qt::ApplicationActive;
    const bool focused = option.widget && option.widget->hasFocus();
    painter->save();
    // The palette's text colours, which are black and white in the light appearance; the dark one inverts them.
    const bool white = textColor(highlighted, active, focused) == QColor(Qt::white);
    painter->setPen(option.palette.color(white ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(option.widget ? option.widget->font() : option.font);
    painter->drawText(textRect(option.rect), Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
    painter->restore();
}
