#include "AppKitTestSupport.h"

#include "appkit/FuzzyMatching.h"
#include "appkit/MVFilteringMenu.h"
#include "appkit/MVMenuFilteringMenuItem.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace appkit;

struct FuzzyCase
{
    const char* name;
    QString pattern;
    QString string;
    bool caseInsensitive;
    bool predicate;
    bool matches;
};
class FuzzyMatches : public testing::TestWithParam<FuzzyCase> {};

TEST_P(FuzzyMatches, FollowTheGreedyInOrderRule)
{
    const FuzzyCase& c = GetParam();
    const bool result = c.predicate ? predicateForFuzzyMatchOfString(c.pattern, c.caseInsensitive)(c.string)
                                    : fuzzyMatchOfString(c.pattern, c.string, c.caseInsensitive);
    EXPECT_EQ(result, c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FuzzyMatches,
    testing::Values(FuzzyCase{"RcdRecordInsensitive", "rcd", "Record", true, false, true},
                    FuzzyCase{"RcdRecordSensitive", "rcd", "Record", false, false, false},
                    FuzzyCase{"CfeCafe", "cfe", "Cafe", true, false, true},
                    FuzzyCase{"AceCafe", "ace", "Cafe", true, false, false},
                    FuzzyCase{"PredicateDecomposesThePattern", QString(QChar(0x00E9)), QString("Caf") + QChar(0x00E9), true, true, true},
                    FuzzyCase{"MethodDoesNot", QString(QChar(0x00E9)), QString("Caf") + QChar(0x00E9), true, false, false},
                    FuzzyCase{"EmptyPatternEmptyString", "", "", false, false, true},
                    FuzzyCase{"EmptyPattern", "", "Anything", false, false, true},
                    FuzzyCase{"NoBacktracking", "aab", "ab", false, false, false}),
    [](const testing::TestParamInfo<FuzzyCase>& info) { return std::string(info.param.name); });

namespace {

// Hides the items whose titles do not match, as a client of the menu would.
class TitleFilter : public QObject, public MVFilteringMenuDelegate, public MVMenuNeedsUpdateDelegate
{
public:
    QList<std::optional<QString>> searches;
    MVMenuFilteringMenuItem* item = nullptr;
    void filterItems(const QList<QAction*>& items, MVFilteringMenu*, const std::optional<QString>& search) override
    {
        searches << search;
        const auto matches = predicateForFuzzyMatchOfString(search.value_or(QString()), true);
        for (QAction* action : items)
            action->setVisible(matches(action->text()));
    }
    void menuNeedsUpdate(QMenu* menu) override
    {
        searches << item->filterString();
        const auto matches = predicateForFuzzyMatchOfString(item->filterString(), true);
        for (QAction* action : menu->actions())
            if (action != item)
                action->setVisible(matches(action->text()));
    }
};

}  // namespace

TEST(MVFilteringMenu, TypingFiltersAndReturnChoosesTheOneItemLeft)
{
    test::application();
    MVFilteringMenu menu(QStringLiteral("Presets"), false);
    TitleFilter filter;
    menu.setFilteringDelegate(&filter);
    QAction* record = menu.addAction(QStringLiteral("Record"));
    QAction* cafe = menu.addAction(QStringLiteral("Cafe"));
    menu.addAction(QStringLiteral("Camera"));
    QSignalSpy chosen(&menu, &QMenu::triggered);
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    EXPECT_EQ(menu.searchItem(), nullptr);
    EXPECT_EQ(filter.searches.last(), std::nullopt);

    // A space and a Ctrl key start nothing; a letter does.
    QTest::keyClick(&menu, Qt::Key_Space);
    QTest::keyClick(&menu, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(menu.searchItem(), nullptr);
    QTest::keyClick(&menu, Qt::Key_A);
    ASSERT_NE(menu.searchItem(), nullptr);
    EXPECT_EQ(menu.searchItem()->property("appkit.tag").toInt(), MVFilteringMenuSearchItemTag);
    QLineEdit* field = menu.searchView()->searchField();
    EXPECT_EQ(field->text(), QStringLiteral("a"));
    EXPECT_FALSE(record->isVisible());
    EXPECT_TRUE(cafe->isVisible());

    // Two items qualify: Return does nothing.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(chosen.count(), 0);
    QTest::keyClicks(field, QStringLiteral("fe"));
    EXPECT_EQ(filter.searches.last(), std::optional<QString>(QStringLiteral("afe")));
    EXPECT_EQ(menu.qualifyingItems(), QList<QAction*>{cafe});
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.first().first().value<QAction*>(), cafe);
}

TEST(MVFilteringMenu, InitiallyShowsTheSearchItemAtEveryOpeningUnfiltered)
{
    test::application();
    MVFilteringMenu menu(QStringLiteral("Presets"));
    TitleFilter filter;
    menu.setFilteringDelegate(&filter);
    menu.addAction(QStringLiteral("Record"));
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    ASSERT_NE(menu.searchItem(), nullptr);
    EXPECT_EQ(menu.actions().first(), menu.searchItem());
    EXPECT_TRUE(menu.searchView()->searchField()->text().isEmpty());
    menu.close();
    menu.popup(QPoint(10, 10));
    EXPECT_EQ(menu.actions().size(), 2);
    // Each opening asks for everything; the field then searches with its empty text.
    EXPECT_EQ(filter.searches.count(std::nullopt), 2);
    EXPECT_FALSE(filter.searches.contains(std::optional<QString>(QStringLiteral("x"))));
}

struct InterceptCase
{
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    bool intercepted;
};
class MenuFilteringKeys : public testing::TestWithParam<InterceptCase> {};

TEST_P(MenuFilteringKeys, StartFilteringOnlyForOrdinaryKeys)
{
    const InterceptCase& c = GetParam();
    EXPECT_EQ(MVMenuFilteringMenuItem::shouldInterceptKey(c.key, 0, c.modifiers, c.text), c.intercepted);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MenuFilteringKeys,
    testing::Values(InterceptCase{"Letter", Qt::Key_A, {}, "a", true},
                    InterceptCase{"ShiftLetter", Qt::Key_A, Qt::ShiftModifier, "A", true},
                    InterceptCase{"AltLetter", Qt::Key_A, Qt::AltModifier, "a", false},
                    InterceptCase{"SuperLetter", Qt::Key_A, Qt::MetaModifier, "a", false},
                    InterceptCase{"CtrlLetter", Qt::Key_A, Qt::ControlModifier, "a", false},
                    InterceptCase{"Arrow", Qt::Key_Down, {}, "", false},
                    InterceptCase{"Return", Qt::Key_Return, {}, "\r", false},
                    InterceptCase{"Escape", Qt::Key_Escape, {}, "\x1b", false},
                    InterceptCase{"Space", Qt::Key_Space, {}, " ", false},
                    InterceptCase{"Tab", Qt::Key_Tab, {}, "\t", false},
                    InterceptCase{"F5", Qt::Key_F5, {}, "", false},
                    InterceptCase{"Digit", Qt::Key_3, {}, "3", true}),
    [](const testing::TestParamInfo<InterceptCase>& info) { return std::string(info.param.name); });

TEST(MVMenuFilteringMenuItem, TheFirstKeyShowsTheFieldAndClosingEmptiesIt)
{
    test::application();
    static_assert(!std::is_copy_constructible_v<MVMenuFilteringMenuItem>);
    QMenu menu;
    auto* item = new MVMenuFilteringMenuItem(&menu);
    TitleFilter filter;
    filter.item = item;
    item->setMenuDelegate(&filter);
    item->setMenu(&menu);
    QAction* record = menu.addAction(QStringLiteral("Record"));
    QAction* cafe = menu.addAction(QStringLiteral("Cafe"));
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    EXPECT_TRUE(item->isMenuOpen());
    EXPECT_FALSE(item->view()->showsFilterField());
    QTest::keyClick(&menu, Qt::Key_Down);
    EXPECT_FALSE(item->view()->showsFilterField());
    QTest::keyClick(&menu, 'R', Qt::ShiftModifier);
    EXPECT_TRUE(item->view()->showsFilterField());
    EXPECT_EQ(item->filterString(), QStringLiteral("R"));
    EXPECT_TRUE(record->isVisible());
    EXPECT_FALSE(cafe->isVisible());
    // Further keys go to the field.
    QTest::keyClick(item->view()->filterField(), Qt::Key_X);
    EXPECT_EQ(item->filterString(), QStringLiteral("Rx"));
    // Up with the item itself first does nothing.
    menu.setActiveAction(item);
    QTest::keyClick(item->view()->filterField(), Qt::Key_Up);
    EXPECT_EQ(menu.activeAction(), item);

    menu.close();
    EXPECT_FALSE(item->isMenuOpen());
    EXPECT_TRUE(item->filterString().isEmpty());
    EXPECT_FALSE(item->view()->showsFilterField());
}
