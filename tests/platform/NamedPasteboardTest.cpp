#include "platform/NamedPasteboard.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

TEST(NamedPasteboard, EachWriteReplacesTheItemsAndRaisesTheCountInAPrivateFile)
{
    QTemporaryDir folder;
    const QString boards = QDir(folder.path()).filePath(QStringLiteral("tessaro/pasteboards"));
    platform::NamedPasteboard board(QStringLiteral("org.tessaro.Tessaro"), boards);
    EXPECT_EQ(board.changeCount(), 0);
    EXPECT_TRUE(board.items().isEmpty());
    ASSERT_TRUE(board.setString(QStringLiteral("first")));
    ASSERT_TRUE(board.setItems({QStringLiteral("second"), QStringLiteral("<&>\u00e9")}));
    EXPECT_EQ(board.changeCount(), 2);
    EXPECT_EQ(board.items(), (QStringList{QStringLiteral("second"), QStringLiteral("<&>\u00e9")}));

    struct stat file {}, dir {};
    ASSERT_EQ(::stat(QFile::encodeName(board.path()).constData(), &file), 0);
    ASSERT_EQ(::stat(QFile::encodeName(boards).constData(), &dir), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(dir.st_mode & 0777, 0700u);

    // An independent reader sees the same property list.
    QProcess reader;
    reader.start(QStringLiteral("plistutil"), {QStringLiteral("-i"), board.path(), QStringLiteral("-f"), QStringLiteral("xml")});
    ASSERT_TRUE(reader.waitForFinished(10000));
    EXPECT_TRUE(reader.readAllStandardOutput().contains("<integer>2</integer>"));
}

TEST(NamedPasteboard, ADamagedFileReadsEmptyAndTheNextWriteMendsIt)
{
    QTemporaryDir folder;
    platform::NamedPasteboard board(QStringLiteral("p"), folder.path());
    QFile damaged(board.path());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("<?xml version=\"1.0\"?><plist><dict><key>changeCount</key><integer>4");
    damaged.close();
    EXPECT_TRUE(board.items().isEmpty());
    EXPECT_EQ(board.changeCount(), 0);
    ASSERT_TRUE(board.setString(QStringLiteral("ok")));
    EXPECT_EQ(board.items(), QStringList{QStringLiteral("ok")});
}

TEST(NamedPasteboard, NamesThatWouldLeaveTheFolderAreRefused)
{
    QTemporaryDir folder;
    for (const char* name : {"", ".", "..", "../x", "a/b"}) {
        platform::NamedPasteboard board(QLatin1String(name), folder.path());
        platform::Error error;
        EXPECT_FALSE(board.setString(QStringLiteral("x"), &error)) << name;
        EXPECT_FALSE(error.isNull());
    }
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST(NamedPasteboard, AWriteThatFailsKeepsTheOldContents)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder";
    QTemporaryDir folder;
    platform::NamedPasteboard board(QStringLiteral("p"), folder.path());
    ASSERT_TRUE(board.setString(QStringLiteral("old")));
    ::chmod(QFile::encodeName(folder.path()).constData(), 0500);
    EXPECT_FALSE(board.setString(QStringLiteral("new")));
    ::chmod(QFile::encodeName(folder.path()).constData(), 0700);
    EXPECT_EQ(board.items(), QStringList{QStringLiteral("old")});
}

}  // namespace
