#include "AppKitTestSupport.h"

#include "appkit/ActionRouter.h"
#include "appkit/MenuAdditions.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

using namespace appkit;

namespace {

// "-" is a separator, "h" a hidden item, anything else an item of that name.
QMenu* menuOf(const QStringList& layout)
{
    auto* menu = new QMenu();
    for (const QString& entry : layout) {
        if (entry == QLatin1String("-"))
            menu->addSeparator();
        else
            menu->addAction(entry)->setVisible(entry != QLatin1String("h"));
    }
    return menu;
}

QStringList layoutOf(QMenu* menu)
{
    QStringList layout;
    for (QAction* item : menu->actions())
        layout << (item->isSeparator() ? QStringLiteral("-") : item->text());
    return layout;
}

struct SeparatorCase
{
    const char* name;
    QStringList before;
    QStringList after;
};
class ExtraSeparators : public testing::TestWithParam<SeparatorCase> {};

TEST_P(ExtraSeparators, AreRemoved)
{
    test::application();
    std::unique_ptr<QMenu> menu(menuOf(GetParam().before));
    removeExtraSeparatorItems(menu.get());
    EXPECT_EQ(layoutOf(menu.get()), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ExtraSeparators,
    testing::Values(SeparatorCase{"OnlySeparators", {"-", "-", "-"}, {}},
                    SeparatorCase{"Mixed", {"-", "a", "-", "-", "b", "-"}, {"a", "-", "b"}},
                    SeparatorCase{"HiddenItemsCount", {"a", "-", "h", "-", "b"}, {"a", "-", "h", "-", "b"}},
                    SeparatorCase{"Untouched", {"a", "-", "b"}, {"a", "-", "b"}}),
    [](const testing::TestParamInfo<SeparatorCase>& info) { return std::string(info.param.name); });

}  // namespace

TEST(MenuAdditions, FindsTopLevelItemsByActionAndBuildsSubmenus)
{
    test::application();
    QMenu menu;
    QAction* plain = menu.addAction(QStringLiteral("Plain"));
    QAction* submenuItem = mv_addSubmenuWithTitle(&menu, QStringLiteral("More"), [](QMenu* submenu) {
        ActionRouter::bindAction(submenu->addAction(QStringLiteral("Inner")), "startRecording");
    });
    ASSERT_NE(submenuItem->menu(), nullptr);
    EXPECT_EQ(submenuItem->menu()->actions().size(), 1);
    EXPECT_EQ(mv_firstItemWithAction(&menu, "startRecording"), nullptr);  // submenus are not searched
    ActionRouter::bindAction(plain, "startRecording");
    EXPECT_EQ(mv_firstItemWithAction(&menu, "startRecording"), plain);

    QAction* first = mv_insertSubmenuWithTitle(&menu, QStringLiteral("First"), 0, nullptr);
    EXPECT_EQ(menu.actions().first(), first);

    plain->setCheckable(true);
    plain->setChecked(true);
    mv_turnOffAllMenuItems(&menu);
    EXPECT_FALSE(plain->isChecked());
}

namespace {

class RenameTarget : public QObject
{
    Q_OBJECT
public:
    int renames = 0;
public slots:
    void renameMovie(QObject*) { ++renames; }
};

}  // namespace

TEST(MenuAdditions, MenuItemWithSendsToItsTargetAndSkipsOneThatWentAway)
{
    test::application();
    auto target = std::make_unique<RenameTarget>();
    QMenu menu;
    QAction* item = NSMenuItemWith(QStringLiteral("Rename"), target.get(), "renameMovie",
                                   QKeySequence(QStringLiteral("Ctrl+R")), 42, 1);
    menu.addAction(item);
    EXPECT_EQ(item->text(), QStringLiteral("Rename"));
    EXPECT_EQ(item->data(), QVariant(42));
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
    item->trigger();
    EXPECT_EQ(target->renames, 1);
    ActionRouter::validateMenu(&menu);
    EXPECT_TRUE(item->isEnabled());

    target.reset();
    item->trigger();  // the target is gone: nothing is called, nothing else takes its place
    EXPECT_EQ(ActionRouter::boundTarget(item), nullptr);
    ActionRouter::validateMenu(&menu);
    EXPECT_FALSE(item->isEnabled());
    delete item;
}

TEST(MenuAdditions, DarkMenusTakeTheDarkPaletteAtEveryOpening)
{
    test::application();
    QMenu menu;
    QMenu* submenu = menu.addMenu(QStringLiteral("Sub"));
    setDark(&menu, true);
    setDark(&menu, true);
    EXPECT_TRUE(isDark(&menu));
    EXPECT_EQ(menu.findChildren<QObject*>(QStringLiteral("NSMenuDarkMaker")).size(), 1);
    emit menu.aboutToShow();
    EXPECT_EQ(menu.palette().color(QPalette::Window), darkMenuPalette().color(QPalette::Window));
    EXPECT_EQ(submenu->palette().color(QPalette::Window), darkMenuPalette().color(QPalette::Window));
    setDark(&menu, false);
    EXPECT_FALSE(isDark(&menu));
}

#include "MenuAdditionsTest.moc"
