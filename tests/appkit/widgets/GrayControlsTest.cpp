#include "AppKitTestSupport.h"

#include "appkit/MVGrayButtons.h"
#include "appkit/MVGrayTableHeader.h"

#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace appkit;

namespace {

// Whether any pixel of `area` is dark (an arrow drawn over the light header).
bool hasDarkPixel(const QImage& image, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y).lightness() < 110)
                return true;
        }
    }
    return false;
}

struct BezelCase
{
    int height;
    QRectF expected;
};
class GrayPushBezel : public testing::TestWithParam<BezelCase> {};
void PrintTo(const BezelCase& c, std::ostream* os)
{
    *os << "height " << c.height;
}

struct ToggleBoxCase
{
    ControlSize size;
    QRectF box;
    QRectF title;
};
class GrayToggleGeometry : public testing::TestWithParam<ToggleBoxCase> {};
void PrintTo(const ToggleBoxCase& c, std::ostream* os)
{
    *os << "control size " << int(c.size);
}

}  // namespace

TEST_P(GrayPushBezel, IsEighteenPointsHighAndCentred)
{
    EXPECT_EQ(MVGrayPushButton::bezelRect(QRectF(0, 0, 80, GetParam().height)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Heights, GrayPushBezel,
                         testing::Values(BezelCase{22, QRectF(4, 1, 72, 18)}, BezelCase{30, QRectF(4, 5, 72, 18)},
                                         BezelCase{19, QRectF(4, 0, 72, 18)}, BezelCase{40, QRectF(4, 10, 72, 18)}));

TEST_P(GrayToggleGeometry, PlacesTheBoxAndTitleBySize)
{
    const QRectF frame(0, 0, 100, 18);
    EXPECT_EQ(toggle::frameForButton(frame, GetParam().size), GetParam().box);
    EXPECT_EQ(toggle::frameForTitle(frame, GetParam().size, 2), GetParam().title);
    EXPECT_EQ(toggle::frameForTitle(frame, GetParam().size, 1), QRectF());
    EXPECT_EQ(toggle::frameForTitle(frame, GetParam().size, 0), frame);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GrayToggleGeometry,
                         testing::Values(ToggleBoxCase{ControlSize::Regular, QRectF(2, 2, 13, 13), QRectF(20, -2, 80, 18)},
                                         ToggleBoxCase{ControlSize::Small, QRectF(3, 3, 12, 12), QRectF(21, -1, 79, 18)},
                                         ToggleBoxCase{ControlSize::Mini, QRectF(4, 5, 9, 8), QRectF(17, 0, 83, 18)},
                                         ToggleBoxCase{ControlSize::Large, QRectF(2, 2, 13, 13), QRectF(20, -2, 80, 18)}));

TEST(MVGrayPushButton, DrawsItsHighlightLineOverTheBezel)
{
    test::application();
    MVGrayPushButton button;
    button.resize(80, 30);
    const QImage image = button.grab().toImage();
    // The line: 10 points in from each end of the bezel, on the bezel's 18th row (5 + 17).
    EXPECT_EQ(image.pixel(40, 22), QColor::fromRgbF(161 / 255.0f, 161 / 255.0f, 161 / 255.0f).rgb());
    EXPECT_EQ(image.pixel(14, 22), image.pixel(40, 22));
    EXPECT_NE(image.pixel(12, 22), image.pixel(40, 22));
    EXPECT_NE(image.pixel(40, 14), image.pixel(40, 22));  // the fill
    // Nothing outside the 18-point bezel but its light shadow.
    EXPECT_EQ(qAlpha(image.pixel(40, 2)), 0);
    button.setEnabled(false);
    EXPECT_EQ(button.grab().toImage().pixel(40, 22), QColor::fromRgbF(183 / 255.0f, 183 / 255.0f, 183 / 255.0f).rgb());
}

TEST(MVGrayToggleButton, DrawsTheMarkOfItsState)
{
    test::application();
    MVGrayToggleButton button;
    button.resize(60, 18);
    // The mark's lower corner sits at the box's centre, 2 points down: (8.5, 10.5) in a regular box at (2, 2).
    const QPoint corner(8, 10);
    const int off = button.grab().toImage().pixelColor(corner).lightness();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(button.state(), 1);
    EXPECT_LT(button.grab().toImage().pixelColor(corner).lightness(), off - 80);
    button.setState(-1);
    const QImage mixed = button.grab().toImage();
    EXPECT_LT(mixed.pixelColor(8, 8).lightness(), off - 80);
    EXPECT_GT(mixed.pixelColor(corner).lightness(), off - 40);
    // The mini mark is 1.5 wide; its long arm reaches 2 points past the box's top.
    const QRectF miniMark = toggle::stateMark(QRectF(0, 0, 60, 18), ControlSize::Mini, 1).boundingRect();
    EXPECT_LT(miniMark.top(), 5 - 2 + 0.01);
    EXPECT_GT(miniMark.top(), 5 - 2 - 1.5);
    EXPECT_TRUE(toggle::stateMark(QRectF(0, 0, 60, 18), ControlSize::Mini, 0).isEmpty());
}

namespace {

struct HeaderFixture : test::WithApplication, testing::Test
{
    HeaderFixture()
    {
        model.setColumnCount(3);
        model.setRowCount(2);
        for (int column = 0; column < 3; ++column)
            model.setHeaderData(column, Qt::Horizontal, QStringLiteral("Column %1").arg(column));
        header = new MVGrayTableHeaderView(Qt::Horizontal);
        table.setHorizontalHeader(header);
        table.setModel(&model);
        table.setSelectionBehavior(QAbstractItemView::SelectColumns);
        for (int column = 0; column < 3; ++column)
            table.setColumnWidth(column, 100);
        table.resize(340, 120);
        table.show();
    }
    QRect sectionRect(int column) const { return QRect(header->sectionViewportPosition(column), 0, header->sectionSize(column), header->height()); }
    QRect indicatorArea(int column) const { return MVGrayTableHeaderView::sortIndicatorRectForBounds(QRectF(sectionRect(column))).toRect(); }
    QImage headerPixels() const { return header->viewport()->grab().toImage(); }

    QStandardItemModel model;
    QTableView table;
    MVGrayTableHeaderView* header = nullptr;
};

}  // namespace

TEST_F(HeaderFixture, DrawsTheSortIndicatorOnlyAtPriorityZero)
{
    header->setSortDescriptors({{QStringLiteral("1"), true}, {QStringLiteral("2"), false}});
    auto first = header->sortIndicatorFor(sectionRect(1));
    EXPECT_TRUE(first.needed);
    EXPECT_EQ(first.priority, 0);
    EXPECT_TRUE(first.ascending);
    // Sorted second, not selected: no room, no indicator.
    EXPECT_FALSE(header->sortIndicatorFor(sectionRect(2)).needed);
    QImage pixels = headerPixels();
    EXPECT_TRUE(hasDarkPixel(pixels, indicatorArea(1)));
    EXPECT_FALSE(hasDarkPixel(pixels, indicatorArea(2)));

    // Selected, it shows its own (descending) indicator; a selected column that is not sorted only makes room.
    table.selectColumn(2);
    auto second = header->sortIndicatorFor(sectionRect(2));
    EXPECT_TRUE(second.needed);
    EXPECT_EQ(second.priority, 0);
    EXPECT_FALSE(second.ascending);
    EXPECT_TRUE(hasDarkPixel(headerPixels(), indicatorArea(2)));
    table.selectColumn(0);
    auto unsorted = header->sortIndicatorFor(sectionRect(0));
    EXPECT_TRUE(unsorted.needed);
    EXPECT_EQ(unsorted.priority, 1);
    EXPECT_FALSE(hasDarkPixel(headerPixels(), indicatorArea(0)));
    EXPECT_EQ(MVGrayTableHeaderView::sortIndicatorRectForBounds(QRectF(0, 0, 100, 17)), QRectF(87, 4, 9, 9));
}

TEST(MVGrayTableHeaderView, AOneColumnHeaderAsWideAsTheViewHasASeparatorOnlyWhenPressed)
{
    test::application();
    QStandardItemModel model(1, 1);
    auto* header = new MVGrayTableHeaderView(Qt::Horizontal);
    QTableView table;
    table.setHorizontalHeader(header);
    table.setModel(&model);
    header->setStretchLastSection(true);
    table.verticalHeader()->hide();
    table.resize(200, 100);
    table.show();
    const int last = header->sectionSize(0) - 1;
    ASSERT_EQ(header->sectionSize(0), header->width());
    const int middle = header->height() / 2;
    const QColor normal = header->viewport()->grab().toImage().pixelColor(last, middle);
    const QColor inside = header->viewport()->grab().toImage().pixelColor(last - 3, middle);
    EXPECT_NEAR(normal.lightness(), inside.lightness(), 3);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(50, middle));
    EXPECT_EQ(header->pressedSection(), 0);
    const QImage pressed = header->viewport()->grab().toImage();
    EXPECT_LT(pressed.pixelColor(last, middle).lightness(), pressed.pixelColor(last - 3, middle).lightness() - 10);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(50, middle));
    EXPECT_EQ(header->pressedSection(), -1);
}
