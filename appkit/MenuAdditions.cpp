#include "appkit/MenuAdditions.h"

#include "appkit/ActionRouter.h"

#include <QAction>
#include <QMenu>
#include <QPalette>
#include <QPointer>

namespace appkit {
namespace {

constexpr char kDarkMakerName[] = "NSMenuDarkMaker";

// Attached to a dark menu; owned by it, so it never outlives the menu it serves.
class NSMenuDarkMaker : public QObject
{
public:
    explicit NSMenuDarkMaker(QMenu* menu) : QObject(menu)
    {
        setObjectName(QString::fromLatin1(kDarkMakerName));
        connect(menu, &QMenu::aboutToShow, this, [menu] { makeDark(menu); });
    }
};

NSMenuDarkMaker* darkMaker(const QMenu* menu)
{
    return menu ? menu->findChild<NSMenuDarkMaker*>(QString::fromLatin1(kDarkMakerName), Qt::FindDirectChildrenOnly)
                : nullptr;
}

}  // namespace

void removeExtraSeparatorItems(QMenu* menu)
{
    if (!menu)
        return;
    auto items = [menu] { return menu->actions(); };
    while (!items().isEmpty() && items().first()->isSeparator())
        menu->removeAction(items().first());
    while (!items().isEmpty() && items().last()->isSeparator())
        menu->removeAction(items().last());
    bool previousWasSeparator = false;
    for (qsizetype index = 0; index < items().size();) {
        QAction* item = items().at(index);
        if (!item->isSeparator()) {
            previousWasSeparator = false;
            ++index;
        } else if (!previousWasSeparator) {
            previousWasSeparator = true;
            ++index;
        } else {
            menu->removeAction(item);
        }
    }
}

QAction* mv_firstItemWithAction(QMenu* menu, const QByteArray& action)
{
    if (!menu)
        return nullptr;
    for (QAction* item : menu->actions())
        if (ActionRouter::boundAction(item) == action)
            return item;
    return nullptr;
}

void mv_turnOffAllMenuItems(QMenu* menu)
{
    if (!menu)
        return;
    for (QAction* item : menu->actions())
        item->setChecked(false);
}

QAction* mv_insertSubmenuWithTitle(QMenu* menu, const QString& title, int index,
                                   const std::function<void(QMenu*)>& fill)
{
    if (!menu)
        return nullptr;
    auto* submenu = new QMenu(title, menu);
    QAction* item = submenu->menuAction();
    const QList<QAction*> items = menu->actions();
    if (index >= 0 && index < items.size())
        menu->insertAction(items.at(index), item);
    else
        menu->addAction(item);
    if (fill)
        fill(submenu);
    return item;
}

QAction* mv_addSubmenuWithTitle(QMenu* menu, const QString& title, const std::function<void(QMenu*)>& fill)
{
    return mv_insertSubmenuWithTitle(menu, title, -1, fill);
}

QMenu* mv_addSubmenu(QAction* item, const std::function<void(QMenu*)>& fill)
{
    if (!item)
        return nullptr;
    auto* submenu = new QMenu();
    QObject::connect(item, &QObject::destroyed, submenu, &QObject::deleteLater);
    item->setMenu(submenu);
    if (fill)
        fill(submenu);
    return submenu;
}

QAction* NSMenuItemWith(const QString& title, QObject* target, const QByteArray& action,
                        const QKeySequence& keyEquivalent, const QVariant& representedObject, int state)
{
    auto* item = new QAction(title);
    if (!action.isEmpty())
        ActionRouter::bindAction(item, action, target);
    item->setShortcut(keyEquivalent);
    item->setData(representedObject);
    item->setCheckable(state != 0);
    item->setChecked(state != 0);
    return item;
}

void setDark(QMenu* menu, bool dark)
{
    if (!menu)
        return;
    delete darkMaker(menu);
    if (dark)
        new NSMenuDarkMaker(menu);
}

bool isDark(const QMenu* menu)
{
    return darkMaker(menu) != nullptr;
}

void makeDark(QMenu* menu)
{
    if (!menu)
        return;
    menu->setPalette(darkMenuPalette());
    for (QAction* item : menu->actions())
        if (QMenu* submenu = item->menu())
            makeDark(submenu);
}

QPalette darkMenuPalette()
{
    QPalette palette(QColor(0x2d, 0x2d, 0x2d));
    palette.setColor(QPalette::Window, QColor(0x2d, 0x2d, 0x2d));
    palette.setColor(QPalette::Base, QColor(0x2d, 0x2d, 0x2d));
    palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Highlight, QColor(0x2a, 0x62, 0xc9));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

}  // namespace appkit
