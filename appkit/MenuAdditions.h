#pragma once

#include <QByteArray>
#include <QKeySequence>
#include <QString>
#include <QVariant>

#include <functional>

class QAction;
class QMenu;
class QObject;
class QPalette;

// Menu additions: tidying separators, finding items, clearing check marks, building submenus, a one-call item
// constructor, and dark menus. Actions are the names the action router sends (ActionRouter). Main thread only.

namespace appkit {

// Removes leading and trailing separators and every separator right after another. Hidden items count like
// any other.
void removeExtraSeparatorItems(QMenu* menu);
// The first top-level item bound to the action, or null; submenus are not searched.
QAction* mv_firstItemWithAction(QMenu* menu, const QByteArray& action);
// Unchecks every top-level item.
void mv_turnOffAllMenuItems(QMenu* menu);
// Appends (or inserts at `index`) an item with that title and a new empty submenu, which `fill` fills.
QAction* mv_addSubmenuWithTitle(QMenu* menu, const QString& title, const std::function<void(QMenu*)>& fill);
QAction* mv_insertSubmenuWithTitle(QMenu* menu, const QString& title, int index,
                                   const std::function<void(QMenu*)>& fill);
// Gives the item a new empty submenu, deleted with the item, and fills it.
QMenu* mv_addSubmenu(QAction* item, const std::function<void(QMenu*)>& fill);

// A new item that the caller owns: title, the action sent to `target` (or along the chain when null), key
// equivalent, represented object (the item's data) and state (0 off, 1 on, −1 mixed, shown as on).
QAction* NSMenuItemWith(const QString& title, QObject* target, const QByteArray& action,
                        const QKeySequence& keyEquivalent, const QVariant& representedObject, int state);

// Dark menus: while set, the menu and its submenus take the dark palette each time the menu opens.
void setDark(QMenu* menu, bool dark);
bool isDark(const QMenu* menu);
void makeDark(QMenu* menu);
QPalette darkMenuPalette();

}  // namespace appkit
