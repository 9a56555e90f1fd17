#pragma once

// Draws a shortcut's text in a table row: black, white while the row is selected in the focused table of the
// active window, moved 4 points right and 4 points narrower.

#include <QStyledItemDelegate>

class MVShortcutTableCell : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QColor textColor(bool highlighted, bool applicationActive, bool viewIsFirstResponder);
    static QRect textRect(const QRect& frame) { return frame.adjusted(4, 0, 0, 0); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
