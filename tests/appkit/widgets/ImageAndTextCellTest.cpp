#include "AppKitTestSupport.h"

#include "appkit/MVImageAndTextCell.h"

#include <QLineEdit>
#include <QListView>
#include <QStandardItemModel>

#include <gtest/gtest.h>

using namespace appkit;

struct FirstLineCase
{
    const char* text;
    const char* expected;
};
class ImageAndTextCellFirstLine : public testing::TestWithParam<FirstLineCase> {};
void PrintTo(const FirstLineCase& c, std::ostream* os)
{
    *os << '"' << QString::fromLatin1(c.text).replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\r'), QLatin1String("\\r")).toStdString() << '"';
}

TEST_P(ImageAndTextCellFirstLine, KeepsOnlyTheFirstLine)
{
    EXPECT_EQ(MVImageAndTextCell::firstLine(QString::fromLatin1(GetParam().text)), QString::fromLatin1(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Lines, ImageAndTextCellFirstLine,
                         testing::Values(FirstLineCase{"Movie\nrecorded", "Movie"}, FirstLineCase{"Movie\nrecorded\rtoday", "Movie\nrecorded"},
                                         FirstLineCase{"Movie\r\nrecorded", "Movie"}, FirstLineCase{"Movie", "Movie"}, FirstLineCase{"", ""}));

TEST(MVImageAndTextCell, PlacesTheTitleAfterTheImageAndOffersAnExpansionFrame)
{
    test::application();
    MVImageAndTextCell cell;
    cell.setIndentation(10);
    const QRectF frame(0, 0, 200, 20);
    const QSizeF title(50, 15);
    EXPECT_EQ(cell.titleFrame(frame, title, {}, false, false).x(), 10 + 2);
    EXPECT_EQ(cell.titleFrame(frame, title, QSizeF(32, 32), true, false).x(), 10 + 28);  // 6 + 16 + 6
    EXPECT_EQ(cell.imageFrame(frame, QSizeF(32, 32)), QRectF(16, 2, 16, 16));
    // A right image: 4 points from the right edge, vertically centred; the title stops 4 points before it.
    EXPECT_EQ(cell.rightImageFrame(frame, true), QRectF(180, 2, 16, 16));
    EXPECT_EQ(cell.titleFrame(frame, title, {}, false, true).right(), 176);
    // Without a right image the title stops 4 points short of the edge.
    EXPECT_EQ(cell.titleFrame(frame, title, {}, false, false).right(), 196);
    const QSizeF shortTitle(50, 10);
    EXPECT_EQ(cell.titleFrame(frame, shortTitle, {}, false, false).y(), 5);
    cell.setVerticalAlignment(MVImageAndTextCell::Top);
    EXPECT_EQ(cell.titleFrame(frame, shortTitle, {}, false, false).y(), 2 + 1);
    EXPECT_EQ(cell.imageFrame(frame, {}).y(), 2);
    cell.setVerticalAlignment(MVImageAndTextCell::Bottom);
    EXPECT_EQ(cell.titleFrame(frame, shortTitle, {}, false, false).y(), 20 - 2 - 10);
    EXPECT_EQ(cell.imageFrame(frame, {}).y(), 20 - 2 - 16);

    EXPECT_EQ(MVImageAndTextCell::expansionFrame(QRectF(0, 0, 100, 20), 120), QRectF(0, 0, 132, 20));
    EXPECT_TRUE(MVImageAndTextCell::expansionFrame(QRectF(0, 0, 100, 20), 80).isNull());
}

TEST(MVImageAndTextCell, CellStylesSetTheHighlightLooks)
{
    test::application();
    MVImageAndTextCell cell;
    const QColor normal(Qt::darkGray);
    // Plain: a selected row in an inactive table is black; source lists keep white.
    EXPECT_EQ(cell.titleColor(true, false, normal), QColor(Qt::black));
    EXPECT_EQ(cell.titleColor(true, true, normal), QColor(Qt::white));
    EXPECT_EQ(cell.titleColor(false, true, normal), normal);
    EXPECT_EQ(cell.focusRingStyle(), MVImageAndTextCell::PlatformFocusRing);
    EXPECT_EQ(cell.rightImageSize(), QSizeF(16, 16));
    for (int style : {1, 2}) {
        cell.setCellStyle(style);
        EXPECT_EQ(cell.titleColor(true, false, normal), QColor(Qt::white)) << style;
        EXPECT_EQ(cell.focusRingStyle(), MVImageAndTextCell::ThinFocusRing);
        EXPECT_EQ(cell.rightImageSize(), QSizeF(0, 0));
        EXPECT_EQ(cell.activeHighlightTextShadow().has_value(), style == 2);
    }
    cell.setIndentation(7);
    cell.setCellStyle(9);  // unknown: nothing changes
    EXPECT_EQ(cell.indentation(), 7);
    EXPECT_EQ(cell.imagePadding(), QSizeF(6, 2));
}

TEST(MVImageAndTextCell, TheEditorCoversOnlyTheTitle)
{
    test::application();
    QStandardItemModel model;
    auto* item = new QStandardItem(QStringLiteral("Screen recording\nsecond line"));
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    icon.setDevicePixelRatio(2);
    item->setData(icon, Qt::DecorationRole);
    model.appendRow(item);
    QListView list;
    list.setModel(&model);
    auto* cell = new MVImageAndTextCell(&list);
    list.setItemDelegate(cell);
    list.resize(240, 100);
    list.show();
    const QModelIndex index = model.index(0, 0);
    list.edit(index);
    auto* editor = list.findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    const QRect row = list.visualRect(index);
    EXPECT_EQ(editor->geometry().x(), row.x() + 28);
    EXPECT_LE(editor->geometry().right(), row.right() - 3);
    EXPECT_LT(editor->geometry().height(), row.height() + 1);

    QStyleOptionViewItem option;
    option.font = list.font();
    option.rect = row;
    const QSize size = cell->sizeHint(option, index);
    EXPECT_EQ(size.width(), int(std::ceil(QFontMetricsF(list.font()).horizontalAdvance(QStringLiteral("Screen recording")))) + 16);
    EXPECT_GE(size.height(), 16);
}
