#pragma once

#include <QList>
#include <QModelIndex>
#include <QVariant>

#include <functional>

class QComboBox;
class QHeaderView;
class QTableView;
class QTreeView;

// Table, outline and pop-up additions. Main thread only.

namespace appkit {

// The rows an action applies to: the selected rows when no row was clicked (−1) or the clicked row is selected,
// otherwise only the clicked row. Ascending.
QList<int> rowIndexesForManipulation(const QTableView* table, int clickedRow);
// Scroll so the row's top is at the top of the visible area / its middle in the middle (the target rounded down),
// keeping the other direction; −1 does nothing.
void mv_scrollRowToTop(QTableView* table, int row);
void mv_scrollRowToCenter(QTableView* table, int row);
void mv_centerSelectedRowInScrollView(QTableView* table);
void mv_scrollColumnToCenter(QTableView* table, int column);
// Shows exactly the logical columns of `columns`, in that order, hiding the others. Each column must appear once.
void mv_changeTableColumns(QTableView* table, const QList<int>& columns);
// The target scroll offset that puts a span's middle in the middle of the visible span (rounded down).
int centeringOffset(int spanStart, int spanLength, int visibleLength);

// Outline views: items are the model's indexes (column 0), in ascending row (visual) order.
QModelIndexList itemsAtRowIndexes(const QTreeView* view, const QList<int>& rows);
QModelIndexList mv_selectedItems(const QTreeView* view);
void selectItems(QTreeView* view, const QModelIndexList& items);
QModelIndexList mv_expandedItems(const QTreeView* view);
// Remembers the selected items by the value of `keyRole`, runs `reload`, and selects the items with those values
// again.
void reloadDataAndRestoreSelection(QTreeView* view, const std::function<void()>& reload, int keyRole = Qt::DisplayRole);
// The same around reloading one item (and its children when asked): `reload` is given the item and the flag.
void reloadItemAndRestoreSelection(QTreeView* view, const QModelIndex& item, bool reloadChildren,
                                   const std::function<void(const QModelIndex&, bool)>& reload,
                                   int keyRole = Qt::DisplayRole);

// Pop-up buttons: the represented object is the item's data (Qt::UserRole), the tag the data of kPopUpTagRole.
inline constexpr int kPopUpTagRole = Qt::UserRole + 1;
// The first item whose object equals `object` (a null object matches an item without one); none selects nothing.
void selectItemWithRepresentedObject(QComboBox* popUp, const QVariant& object);
void removeItemWithTag(QComboBox* popUp, int tag);
// Resizes the pop-up to what its selected item alone needs.
void mv_sizeToFitSelectedItem(QComboBox* popUp);

}  // namespace appkit
