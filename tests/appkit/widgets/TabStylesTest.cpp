// The tab styles: metrics, title colours, pixels of the flat style and the textured style's pieces and caps.

#include "TabBarTestSupport.h"

#include "appkit/MVFlatTabStyle.h"
#include "appkit/MVTabBarAddTabButton.h"
#include "appkit/MVTabBarOverflowButton.h"
#include "appkit/MVTexturedTabStyle.h"

#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace appkit;
using namespace appkit::test;
using Method = MVTabBarControlDelegate::Method;

namespace {

QColor greyLevel(double level)
{
    return QColor::fromRgbF(level, level, level).toRgb();
}

bool sameColour(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1 && std::abs(a.blue() - b.blue()) <= 1
           && std::abs(a.alpha() - b.alpha()) <= 1;
}

void showActive(TabBarWindow& w)
{
    w.window->show();
    w.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
}

}  // namespace

struct RectCase
{
    const char* name;
    bool textured;
    bool progressShown;
    QRectF title, close, progress;
};
class TabStyleRects : public testing::TestWithParam<RectCase> {};

TEST_P(TabStyleRects, ComeFromTheShownFrame)
{
    const RectCase& c = GetParam();
    TabBarWindow w({"A", "B"}, 510);
    std::shared_ptr<MVTabStyle> style = c.textured ? std::shared_ptr<MVTabStyle>(std::make_shared<MVTexturedTabStyle>())
                                                   : std::make_shared<MVFlatTabStyle>();
    MVTabBarCell* cell = w.bar->cells()[0].get();
    cell->setFrame(QRectF(100, 0, 200, 22));
    cell->setProgressIndicatorHidden(!c.progressShown);
    EXPECT_EQ(style->titleRectForTabCell(cell), c.title);
    EXPECT_EQ(style->closeButtonRectForTabCell(cell), c.close);
    EXPECT_EQ(style->progressIndicatorRectForTabCell(cell), c.progress);
    cell->setHasCloseButton(false);
    EXPECT_EQ(style->closeButtonRectForTabCell(cell), QRectF());
}

INSTANTIATE_TEST_SUITE_P(
    Styles, TabStyleRects,
    testing::Values(RectCase{"FlatHiddenSpinner", false, false, {128, 2, 144, 18}, {106, 3, 16, 16}, {}},
                    RectCase{"FlatSpinner", false, true, {128, 2, 144, 18}, {106, 3, 16, 16}, {278, 3, 16, 16}},
                    RectCase{"TexturedSpinner", true, true, {125, 2, 147, 20}, {106, 6, 13, 13}, {278, 4, 16, 16}}),
    [](const testing::TestParamInfo<RectCase>& info) { return std::string(info.param.name); });

TEST(TabStyleButtons, SitAtTheRightEnd)
{
    const QRectF bar(0, 0, 510, 24);
    MVFlatTabStyle flat;
    EXPECT_EQ(flat.addTabButtonFrame(bar), QRectF(485, 0, 25, 24));
    EXPECT_EQ(flat.overflowButtonFrame(bar), QRectF(461, 0, 24, 24));
    MVTexturedTabStyle textured;
    EXPECT_EQ(textured.addTabButtonFrame(bar), QRectF(485, 0, 25, 24));
    EXPECT_EQ(textured.overflowButtonFrame(bar), QRectF(462, 0, 20, 24));
    EXPECT_EQ(textured.leftMarginForTabBar(), 10);
}

struct BottomLineCase
{
    const char* name;
    bool dark;
    bool active;
    double level;
};
class FlatStyleBottomLine : public testing::TestWithParam<BottomLineCase> {};

TEST_P(FlatStyleBottomLine, TakesThePalettesBorderColour)
{
    const BottomLineCase& c = GetParam();
    TabBarWindow w({"A", "B"}, 626);
    w.window->setPalette(c.dark ? darkPalette() : lightPalette());
    if (c.active)
        showActive(w);
    const QImage picture = w.bar->grab().toImage();
    // Under a tab and under the add button's place alike.
    for (int x : {50, 610})
        EXPECT_TRUE(sameColour(picture.pixelColor(x, 21), greyLevel(c.level))) << x << " " << qPrintable(picture.pixelColor(x, 21).name());
    // The selected tab is lighter than the others in both palettes.
    EXPECT_GT(picture.pixelColor(100, 10).lightness(), picture.pixelColor(300, 10).lightness());
}

INSTANTIATE_TEST_SUITE_P(
    Palettes, FlatStyleBottomLine,
    testing::Values(BottomLineCase{"LightActive", false, true, 0.761}, BottomLineCase{"DarkActive", true, true, 0.0},
                    BottomLineCase{"LightInactive", false, false, 0.678}, BottomLineCase{"DarkInactive", true, false, 0.0}),
    [](const testing::TestParamInfo<BottomLineCase>& info) { return std::string(info.param.name); });

TEST(FlatStyle, ReloadsItsPaletteWhenTheBarTurnsDark)
{
    TabBarWindow w({"A"}, 300);
    auto* style = dynamic_cast<MVFlatTabStyle*>(w.bar->style());
    ASSERT_NE(style, nullptr);
    EXPECT_FALSE(style->isDark());
    w.window->setPalette(darkPalette());
    (void)w.bar->grab();
    EXPECT_TRUE(style->isDark());
}

struct TitleCase
{
    const char* name;
    bool active;
    bool selected;
    bool hovered;
    QColor tabColour;
    QColor expected;
};
class FlatStyleTitleColour : public testing::TestWithParam<TitleCase> {};

TEST_P(FlatStyleTitleColour, FollowsSelectionWindowAndTabColour)
{
    const TitleCase& c = GetParam();
    TabBarWindow w({"A", "B"}, 626);
    if (c.active)
        showActive(w);
    MVTabBarCell* cell = w.bar->cells()[1].get();
    cell->setState(c.selected);
    cell->setHighlighted(c.hovered);
    cell->setBackgroundColor(c.tabColour);
    const TabTitle title = w.bar->style()->attributedStringValueForTabCell(cell);
    EXPECT_EQ(title.text, QStringLiteral("B"));
    EXPECT_TRUE(sameColour(title.foreground, c.expected)) << qPrintable(title.foreground.name(QColor::HexArgb));
    EXPECT_EQ(title.font.pixelSize(), 11);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, FlatStyleTitleColour,
    testing::Values(TitleCase{"Selected", true, true, false, {}, QColor(Qt::black)},
                    TitleCase{"Unselected", true, false, false, {}, greyLevel(0.4)},
                    TitleCase{"SelectedOnBrightColour", true, true, false, QColor(250, 220, 40), QColor(Qt::black)},
                    TitleCase{"HoveredOnDarkColour", true, false, true, QColor(20, 30, 90), QColor(Qt::white)},
                    TitleCase{"UnselectedOnDarkColourNotHovered", true, false, false, QColor(20, 30, 90), greyLevel(0.4)},
                    TitleCase{"InactiveWindowSelected", false, true, false, QColor(20, 30, 90), greyLevel(0.4)}),
    [](const testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.name); });

TEST(FlatStyle, TitleColoursFollowAPaletteChange)
{
    TabBarWindow w({"A", "B"}, 626);
    MVTabBarCell* cell = w.bar->cells()[1].get();
    EXPECT_TRUE(sameColour(w.bar->style()->attributedStringValueForTabCell(cell).foreground, greyLevel(0.4)));
    // A bar first drawn light that turns dark does not keep its light titles.
    w.window->setPalette(darkPalette());
    QColor expected = darkPalette().color(QPalette::WindowText);
    expected.setAlphaF(0.55);
    EXPECT_TRUE(sameColour(w.bar->style()->attributedStringValueForTabCell(cell).foreground, expected));
}

TEST(FlatStyle, AHoveredTabShowsTheDelegatesAlternateTitle)
{
    TabBarWindow w({"Movie.mov"}, 626);
    class Alternate : public RecordingTabBarDelegate
    {
    public:
        QString tabViewAlternateTitleForTabViewItem(MVTabView*, MVTabViewItem* item) override
        {
            return QStringLiteral("~/Movies/") + item->label();
        }
    } delegate;
    delegate.implemented << Method::AlternateTitle;
    w.bar->setDelegate(&delegate);
    MVTabBarCell* cell = w.bar->cells()[0].get();
    EXPECT_EQ(w.bar->style()->attributedStringValueForTabCell(cell).text, QStringLiteral("Movie.mov"));
    cell->setHighlighted(true);
    EXPECT_EQ(w.bar->style()->attributedStringValueForTabCell(cell).text, QStringLiteral("~/Movies/Movie.mov"));
    MVTexturedTabStyle textured;
    EXPECT_EQ(textured.attributedStringValueForTabCell(cell).text, QStringLiteral("~/Movies/Movie.mov"));
    w.bar->setDelegate(nullptr);
}

TEST(FlatStyle, ThePulledTabIsTheCellsSizeInTheActiveLook)
{
    TabBarWindow w({"A", "B"}, 626);
    MVTabBarCell* cell = w.bar->cells()[1].get();
    const QImage picture = w.bar->style()->pulledImageForTabCell(cell);
    EXPECT_EQ(picture.size(), QSize(300, 22));
    EXPECT_TRUE(sameColour(picture.pixelColor(0, 10), greyLevel(0.761)));
}

struct CapsCase
{
    const char* name;
    int selected;  // −1 for none
    QList<MVTexturedTabStyle::Caps> expected;
};
class TexturedCaps : public testing::TestWithParam<CapsCase> {};

TEST_P(TexturedCaps, DrawSeparatorsAwayFromTheSelectedTab)
{
    TabBarWindow w({"A", "B", "C", "D", "E"}, 626);
    w.bar->setStyle(std::make_shared<MVTexturedTabStyle>());
    w.bar->tile();
    for (const MVTabBarCellPtr& cell : w.bar->cells())
        cell->setState(false);
    if (GetParam().selected >= 0)
        w.bar->cells()[GetParam().selected]->setState(true);
    for (int i = 0; i < 5; ++i) {
        if (i == GetParam().selected)
            continue;
        const MVTexturedTabStyle::Caps caps = MVTexturedTabStyle::capsForTab(w.bar, i);
        EXPECT_EQ(caps.left, GetParam().expected[i].left) << i;
        EXPECT_EQ(caps.right, GetParam().expected[i].right) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Textured, TexturedCaps,
    testing::Values(CapsCase{"NoneSelected", -1, {{false, true}, {true, true}, {true, true}, {true, true}, {true, true}}},
                    CapsCase{"ThirdSelected", 2, {{false, false}, {true, false}, {}, {false, true}, {false, true}}},
                    CapsCase{"FirstSelected", 0, {{}, {false, true}, {false, true}, {false, true}, {false, true}}}),
    [](const testing::TestParamInfo<CapsCase>& info) { return std::string(info.param.name); });

TEST(TexturedCaps, ASlidingNeighbourOpensNoGap)
{
    TabBarWindow w({"A", "B", "C", "D"}, 626);
    w.bar->setStyle(std::make_shared<MVTexturedTabStyle>());
    ManualAnimationClock clock;
    w.bar->setAnimationClock(&clock);
    w.bar->tile();
    for (const MVTabBarCellPtr& cell : w.bar->cells())
        cell->setState(false);
    w.bar->cells()[3]->setState(true);
    // B lies left of the selected D: a left cap only, until C beside it slides.
    ASSERT_FALSE(MVTexturedTabStyle::capsForTab(w.bar, 1).right);
    MVTabBarCell* c = w.bar->cells()[2].get();
    c->setFrame(c->frame().translated(30, 0), true);
    clock.advance(100);
    EXPECT_TRUE(MVTexturedTabStyle::capsForTab(w.bar, 1).right);
    EXPECT_FALSE(MVTexturedTabStyle::capsForTab(w.bar, 0).left);
    clock.advance(400);
    EXPECT_FALSE(MVTexturedTabStyle::capsForTab(w.bar, 1).right);
}

TEST(TexturedStyle, TheKitHasEveryPieceForBothWindows)
{
    application();
    MVTexturedTabStyle style;
    for (const QString& name : MVTexturedTabStyle::pieceNames()) {
        EXPECT_TRUE(style.activeWindowImages().contains(name)) << qPrintable(name);
        EXPECT_TRUE(style.inactiveWindowImages().contains(name)) << qPrintable(name);
    }
    EXPECT_EQ(style.currentImages(), nullptr);
    // Drawn at twice their size in points.
    EXPECT_EQ(style.activeWindowImages().value(QStringLiteral("activeTabClose")).size(), QSizeF(13, 13));
}

TEST(TexturedStyle, PiecesPreferTheirLionNameAndAPlainNameServesBothWindows)
{
    application();
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("images")));
    auto save = [&](const QString& name, QColor colour) {
        QImage image(4, 20, QImage::Format_ARGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(QDir(folder.path()).filePath(QStringLiteral("images/MVTabBar_Textured_%1.png").arg(name))));
    };
    save(QStringLiteral("AW_activeTabFill"), Qt::red);
    save(QStringLiteral("IW_activeTabFill"), Qt::green);
    save(QStringLiteral("activeTabFill"), Qt::blue);
    save(QStringLiteral("AW_inactiveTabFill"), Qt::red);
    save(QStringLiteral("AW_inactiveTabFill~lion"), Qt::yellow);
    save(QStringLiteral("IW_pulledTabFill"), Qt::green);
    const MVTexturedTabStyle style(ResourceBundle{QStringLiteral("org.example.tabs"), folder.path()});
    auto colourOf = [](const MVTexturedTabStyle::Pieces& pieces, const char* name) {
        const platform::Image image = pieces.value(QLatin1String(name));
        return image.isNull() ? QColor() : image.representations().last().pixelColor(0, 0);
    };
    EXPECT_EQ(colourOf(style.activeWindowImages(), "activeTabFill"), QColor(Qt::blue));
    EXPECT_EQ(colourOf(style.inactiveWindowImages(), "activeTabFill"), QColor(Qt::blue));
    EXPECT_EQ(colourOf(style.activeWindowImages(), "inactiveTabFill"), QColor(Qt::yellow));
    EXPECT_FALSE(style.inactiveWindowImages().contains(QStringLiteral("inactiveTabFill")));
    EXPECT_FALSE(style.activeWindowImages().contains(QStringLiteral("pulledTabFill")));
    EXPECT_EQ(colourOf(style.inactiveWindowImages(), "pulledTabFill"), QColor(Qt::green));
}

TEST(TexturedStyle, WithoutAnOverflowIconTheButtonDrawsItsPlatformLook)
{
    QTemporaryDir empty;
    TabBarWindow w({"A"}, 300);
    auto bare = std::make_shared<MVTexturedTabStyle>(ResourceBundle{QStringLiteral("org.example.bare"), empty.path()});
    QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    EXPECT_FALSE(bare->drawOverflowButton(w.bar, w.bar->overflowButton(), painter, QRectF(0, 0, 20, 20)));
    MVTexturedTabStyle kit;
    EXPECT_TRUE(kit.drawOverflowButton(w.bar, w.bar->overflowButton(), painter, QRectF(0, 0, 20, 20)));
    MVFlatTabStyle flat;
    EXPECT_TRUE(flat.drawOverflowButton(w.bar, w.bar->overflowButton(), painter, QRectF(0, 0, 20, 20)));
}

TEST(TexturedStyle, TheOverflowButtonIsDownWhileItsMenuIsOpen)
{
    TabBarWindow w({"A", "B", "C", "D", "E", "F"}, 400);
    w.bar->setStyle(std::make_shared<MVTexturedTabStyle>());
    w.bar->tile();
    w.window->show();
    ASSERT_FALSE(w.bar->overflowButton()->isHidden());
    w.bar->overflowButton()->openMenu();
    EXPECT_TRUE(w.bar->overflowButton()->isMenuOpen());
    w.bar->overflowButton()->menu()->hide();
    EXPECT_FALSE(w.bar->overflowButton()->isMenuOpen());
}

TEST(TexturedStyle, TheAddButtonShowsItsRolloverAndPressedPiecesWhileThePointerIsOverAndDown)
{
    TabBarWindow w({"A", "B"}, 400);
    w.delegate.implemented << Method::AddNewTab;
    w.bar->setStyle(std::make_shared<MVTexturedTabStyle>());
    w.bar->tile();
    w.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    MVTabBarAddTabButton* button = w.bar->addTabButton();
    ASSERT_FALSE(button->isHidden());
    const QImage resting = button->grab().toImage();

    QTest::mouseMove(w.bar, QPoint(100, 10));
    QTest::mouseMove(button, button->rect().center());
    ASSERT_TRUE(button->isRollover());
    const QImage rollover = button->grab().toImage();
    EXPECT_NE(rollover, resting);

    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_TRUE(button->isDown());
    const QImage pressed = button->grab().toImage();
    EXPECT_NE(pressed, rollover);
    EXPECT_NE(pressed, resting);
    QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_FALSE(button->isDown());
    EXPECT_EQ(w.delegate.calls.count(QStringLiteral("addNewTab")), 1);
    EXPECT_EQ(button->grab().toImage(), rollover);

    // Leaving takes the rollover look away again.
    QTest::mouseMove(w.bar, QPoint(100, 10));
    EXPECT_FALSE(button->isRollover());
    EXPECT_EQ(button->grab().toImage(), resting);
}

TEST(TexturedStyle, TilesSqueezeTheLastTileInsteadOfCuttingIt)
{
    application();
    // White on the left half, red on the right.
    QImage stripe(4, 2, QImage::Format_ARGB32);
    stripe.fill(Qt::white);
    for (int y = 0; y < 2; ++y)
        for (int x : {2, 3})
            stripe.setPixelColor(x, y, Qt::red);
    QImage canvas(10, 2, QImage::Format_ARGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    MVTexturedTabStyle::DrawTiledImage(painter, platform::Image::withRepresentation(stripe), QRectF(0, 0, 10, 2));
    painter.end();
    EXPECT_EQ(canvas.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(canvas.pixelColor(7, 0), QColor(Qt::red));
    // The last tile is two points wide and holds the whole picture: white, then red.
    EXPECT_EQ(canvas.pixelColor(8, 0), QColor(Qt::white));
    EXPECT_EQ(canvas.pixelColor(9, 0), QColor(Qt::red));
}
