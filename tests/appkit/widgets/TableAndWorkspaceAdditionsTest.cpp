#include "AppKitTestSupport.h"

#include "appkit/TableAdditions.h"
#include "appkit/WorkspaceAdditions.h"

#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QImageReader>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <sys/xattr.h>

using namespace appkit;

TEST(TableAdditions, ManipulatedRowsAreTheSelectionOrTheClickedRowOutsideIt)
{
    test::application();
    QTableView table;
    QStandardItemModel model(6, 1);
    table.setModel(&model);
    for (int row : {1, 3, 4})
        table.selectionModel()->select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(rowIndexesForManipulation(&table, -1), (QList<int>{1, 3, 4}));
    EXPECT_EQ(rowIndexesForManipulation(&table, 3), (QList<int>{1, 3, 4}));
    EXPECT_EQ(rowIndexesForManipulation(&table, 5), QList<int>{5});
}

TEST(TableAdditions, CenteringPutsTheMiddleInTheMiddleEvenForATallRow)
{
    EXPECT_EQ(centeringOffset(100, 20, 200), 10);
    EXPECT_EQ(centeringOffset(100, 21, 200), 10);   // 110.5 − 100 rounds down
    EXPECT_EQ(centeringOffset(100, 400, 200), 200);  // the top is cut off
}

TEST(TableAdditions, ChangeTableColumnsShowsExactlyTheListInOrder)
{
    test::application();
    QTableView table;
    QStandardItemModel model(2, 5);
    table.setModel(&model);
    mv_changeTableColumns(&table, {3, 0, 4});
    QHeaderView* header = table.horizontalHeader();
    EXPECT_EQ(header->logicalIndex(0), 3);
    EXPECT_EQ(header->logicalIndex(1), 0);
    EXPECT_EQ(header->logicalIndex(2), 4);
    EXPECT_TRUE(header->isSectionHidden(1));
    EXPECT_TRUE(header->isSectionHidden(2));
    EXPECT_FALSE(header->isSectionHidden(3));
}

TEST(TableAdditions, OutlineSelectionSurvivesAReload)
{
    test::application();
    QTreeView view;
    QStandardItemModel model;
    for (const char* name : {"a", "b", "c"}) {
        auto* item = new QStandardItem(QString::fromLatin1(name));
        item->appendRow(new QStandardItem(QString::fromLatin1(name) + QLatin1Char('1')));
        model.appendRow(item);
    }
    view.setModel(&model);
    view.expand(model.index(1, 0));
    EXPECT_EQ(mv_expandedItems(&view).size(), 1);
    const QModelIndexList rows = itemsAtRowIndexes(&view, {3, 0});  // a, b, b1, c
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].data().toString(), QStringLiteral("a"));
    EXPECT_EQ(rows[1].data().toString(), QStringLiteral("c"));
    selectItems(&view, rows);
    reloadDataAndRestoreSelection(&view, [&] {
        model.insertRow(0, new QStandardItem(QStringLiteral("new")));
    });
    QStringList names;
    for (const QModelIndex& item : mv_selectedItems(&view))
        names << item.data().toString();
    EXPECT_EQ(names, (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
}

TEST(PopUpAdditions, SelectByObjectRemoveByTagAndFitTheSelection)
{
    test::application();
    QComboBox popUp;
    popUp.addItem(QStringLiteral("None"));
    popUp.addItem(QStringLiteral("Keyboard"), QStringLiteral("keyboard"));
    popUp.addItem(QStringLiteral("A much longer visualizer name"), QStringLiteral("long"));
    popUp.setItemData(1, 11, kPopUpTagRole);
    selectItemWithRepresentedObject(&popUp, QStringLiteral("keyboard"));
    EXPECT_EQ(popUp.currentIndex(), 1);
    selectItemWithRepresentedObject(&popUp, QVariant());
    EXPECT_EQ(popUp.currentIndex(), 0);
    selectItemWithRepresentedObject(&popUp, QStringLiteral("missing"));
    EXPECT_EQ(popUp.currentIndex(), -1);

    popUp.setCurrentIndex(0);
    mv_sizeToFitSelectedItem(&popUp);
    const int narrow = popUp.width();
    popUp.setCurrentIndex(2);
    mv_sizeToFitSelectedItem(&popUp);
    EXPECT_GT(popUp.width(), narrow + 50);

    removeItemWithTag(&popUp, 99);
    EXPECT_EQ(popUp.count(), 3);
    removeItemWithTag(&popUp, 11);
    EXPECT_EQ(popUp.count(), 2);
    EXPECT_EQ(popUp.itemText(1), QStringLiteral("A much longer visualizer name"));
}

TEST(WorkspaceAdditions, LabelsColoursAndVisibility)
{
    EXPECT_FALSE(FinderLabelColorAtIndex(0).has_value());
    EXPECT_FALSE(FinderLabelColorAtIndex(8).has_value());
    EXPECT_EQ(*FinderLabelColorAtIndex(6), QColor(251, 126, 118));
    EXPECT_FALSE(isFileVisibleAtPath(QStringLiteral("/tmp/.hidden")));
    EXPECT_TRUE(isFileVisibleAtPath(QStringLiteral("/tmp/shown.mov")));

    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("labels-XXXXXX")));
    const QString path = dir.filePath(QStringLiteral("movie.mov"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(FinderLabelColorIndexForFile(path), 0);
    if (::setxattr(QFile::encodeName(path).constData(), "user.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user extended attributes";
    setFinderLabelColorIndex(4, path);
    EXPECT_EQ(FinderLabelColorIndexForFile(path), 4);
    EXPECT_EQ(FinderLabelColorForFile(path), QColor(127, 186, 255));
    EXPECT_EQ(FinderLabelColorIndexForFile(dir.filePath(QStringLiteral("missing"))), 0);
}

TEST(WorkspaceAdditions, IconsAreCachedByExtension)
{
    test::application();
    QTemporaryDir dir;
    for (const char* name : {"a.txt", "b.txt", "c", "d"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(cachedIconForFile(dir.filePath(QStringLiteral("a.txt"))).cacheKey(),
              cachedIconForFile(dir.filePath(QStringLiteral("b.txt"))).cacheKey());
    EXPECT_EQ(cachedIconForFile(dir.filePath(QStringLiteral("c"))).cacheKey(),
              cachedIconForFile(dir.filePath(QStringLiteral("d"))).cacheKey());
}

TEST(WorkspaceAdditions, OpensURLsThroughTheOpenerWithTheURLAsOneArgument)
{
    test::application();
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("args"));
    const QString opener = dir.filePath(QStringLiteral("opener"));
    QFile script(opener);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(record).toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setURLOpenerProgram(opener);
    const QUrl url(QStringLiteral("https://example.org/a b;$(touch x)"));
    EXPECT_TRUE(openURLInBackground(url));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(record); }, 10000));
    QFile result(record);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), "1\n" + url.toString(QUrl::FullyEncoded).toUtf8() + "\n");
    EXPECT_FALSE(openURLInBackground(QUrl(QStringLiteral("-h"))));
    setURLOpenerProgram(QStringLiteral("xdg-open"));
}

TEST(WorkspaceAdditions, RepresentationsAreReadableImagesOfTheirType)
{
    QImage image(8, 6, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QByteArray png = representationOfType(image, QStringLiteral("public.png"));
    QBuffer buffer(&png);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), QByteArray("png"));
    EXPECT_EQ(reader.read().size(), QSize(8, 6));
    EXPECT_TRUE(representationOfType(image, QStringLiteral("public.nothing")).isEmpty());
}
