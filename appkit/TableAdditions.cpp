#include "appkit/TableAdditions.h"

#include "platform/Assert.h"

#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTreeView>

#include <algorithm>
#include <cmath>

namespace appkit {

QList<int> rowIndexesForManipulation(const QTableView* table, int clickedRow)
{
    QList<int> selected;
    if (table && table->selectionModel())
        for (const QModelIndex& index : table->selectionModel()->selectedRows())
            selected.append(index.row());
    std::sort(selected.begin(), selected.end());
    if (clickedRow == -1 || selected.contains(clickedRow))
        return selected;
    return {clickedRow};
}

int centeringOffset(int spanStart, int spanLength, int visibleLength)
{
    return static_cast<int>(std::floor(spanStart + spanLength / 2.0 - visibleLength / 2.0));
}

void mv_scrollRowToTop(QTableView* table, int row)
{
    if (!table || row < 0)
        return;
    const int y = table->verticalHeader()->sectionPosition(row);
    table->verticalScrollBar()->setValue(y);
}

void mv_scrollRowToCenter(QTableView* table, int row)
{
    if (!table || row < 0)
        return;
    QHeaderView* header = table->verticalHeader();
    table->verticalScrollBar()->setValue(
        centeringOffset(header->sectionPosition(row), header->sectionSize(row), table->viewport()->height()));
}

void mv_centerSelectedRowInScrollView(QTableView* table)
{
    if (!table || !table->selectionModel())
        return;
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    mv_scrollRowToCenter(table, rows.isEmpty() ? -1 : rows.first().row());
}

void mv_scrollColumnToCenter(QTableView* table, int column)
{
    if (!table || column < 0)
        return;
    QHeaderView* header = table->horizontalHeader();
    table->horizontalScrollBar()->setValue(
        centeringOffset(header->sectionPosition(column), header->sectionSize(column), table->viewport()->width()));
}

void mv_changeTableColumns(QTableView* table, const QList<int>& columns)
{
    if (!table)
        return;
    QHeaderView* header = table->horizontalHeader();
    for (int logical = 0; logical < header->count(); ++logical)
        header->setSectionHidden(logical, !columns.contains(logical));
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const int logical = columns[i];
        MV_ASSERT(logical >= 0 && logical < header->count());
        MV_ASSERT(columns.indexOf(logical) == i);
        const int from = header->visualIndex(logical);
        MV_ASSERT(from >= i);
        if (from != i)
            header->moveSection(from, static_cast<int>(i));
    }
}

QModelIndexList itemsAtRowIndexes(const QTreeView* view, const QList<int>& rows)
{
    QModelIndexList items;
    if (!view || !view->model())
        return items;
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    // Rows count the visible rows of the outline from the top, as the outline shows them.
    QModelIndex index = view->model()->index(0, 0, view->rootIndex());
    int row = 0;
    qsizetype next = 0;
    while (index.isValid() && next < sorted.size()) {
        if (row == sorted[next]) {
            items.append(index);
            ++next;
        }
        index = view->indexBelow(index);
        ++row;
    }
    return items;
}

QModelIndexList mv_selectedItems(const QTreeView* view)
{
    QModelIndexList items;
    if (!view || !view->selectionModel())
        return items;
    QModelIndex index = view->model() ? view->model()->index(0, 0, view->rootIndex()) : QModelIndex();
    for (; index.isValid(); index = view->indexBelow(index))
        if (view->selectionModel()->isRowSelected(index.row(), index.parent()))
            items.append(index);
    return items;
}

void selectItems(QTreeView* view, const QModelIndexList& items)
{
    if (!view || !view->selectionModel())
        return;
    for (const QModelIndex& item : items)
        if (item.isValid() && item.model() == view->model())
            view->selectionModel()->select(item, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QModelIndexList mv_expandedItems(const QTreeView* view)
{
    QModelIndexList items;
    if (!view || !view->model())
        return items;
    for (QModelIndex index = view->model()->index(0, 0, view->rootIndex()); index.isValid(); index = view->indexBelow(index))
        if (view->isExpanded(index))
            items.append(index);
    return items;
}

namespace {

void collectMatching(QAbstractItemModel* model, const QModelIndex& parent, int role, const QVariantList& keys,
                     QModelIndexList& found)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (keys.contains(index.data(role)))
            found.append(index);
        collectMatching(model, index, role, keys, found);
    }
}

}  // namespace

void reloadDataAndRestoreSelection(QTreeView* view, const std::function<void()>& reload, int keyRole)
{
    if (!view)
        return;
    QVariantList keys;
    for (const QModelIndex& item : mv_selectedItems(view))
        keys.append(item.data(keyRole));
    if (reload)
        reload();
    if (view->selectionModel())
        view->selectionModel()->clearSelection();
    QModelIndexList found;
    if (view->model())
        collectMatching(view->model(), view->rootIndex(), keyRole, keys, found);
    selectItems(view, found);
}

void reloadItemAndRestoreSelection(QTreeView* view, const QModelIndex& item, bool reloadChildren,
                                   const std::function<void(const QModelIndex&, bool)>& reload, int keyRole)
{
    const QPersistentModelIndex kept(item);
    reloadDataAndRestoreSelection(
        view, [&] {
            if (reload)
                reload(kept, reloadChildren);
        },
        keyRole);
}

void selectItemWithRepresentedObject(QComboBox* popUp, const QVariant& object)
{
    if (!popUp)
        return;
    for (int i = 0; i < popUp->count(); ++i) {
        const QVariant carried = popUp->itemData(i);
        if ((object.isNull() && carried.isNull()) || (!object.isNull() && carried == object)) {
            popUp->setCurrentIndex(i);
            return;
        }
    }
    popUp->setCurrentIndex(-1);
}

void removeItemWithTag(QComboBox* popUp, int tag)
{
    if (!popUp)
        return;
    for (int i = 0; i < popUp->count(); ++i) {
        const QVariant carried = popUp->itemData(i, kPopUpTagRole);
        if (carried.isValid() && carried.toInt() == tag) {
            popUp->removeItem(i);
            return;
        }
    }
}

void mv_sizeToFitSelectedItem(QComboBox* popUp)
{
    if (!popUp)
        return;
    if (popUp->currentIndex() < 0) {
        popUp->resize(popUp->sizeHint());
        return;
    }
    QStyleOptionComboBox option;
    option.initFrom(popUp);
    option.currentText = popUp->currentText();
    option.currentIcon = popUp->itemIcon(popUp->currentIndex());
    option.iconSize = popUp->iconSize();
    option.editable = popUp->isEditable();
    const QFontMetrics metrics(popUp->font());
    QSize content(metrics.horizontalAdvance(option.currentText), metrics.height());
    if (!option.currentIcon.isNull())
        content.rwidth() += option.iconSize.width() + 4;
    const QSize size = popUp->style()->sizeFromContents(QStyle::CT_ComboBox, &option, content, popUp);
    popUp->resize(size.expandedTo(QSize(0, popUp->sizeHint().height())));
}

}  // namespace appkit
