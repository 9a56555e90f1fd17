#include "update/MVUpdatePathResolution.h"

#include "UpdateFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using namespace SymlinksAndAliases;

QByteArray linkEntry(const QString& url, const char* type = "Link")
{
    return "[Desktop Entry]\nName=Somewhere\nType=" + QByteArray(type) + "\nURL=" + url.toUtf8() + "\n";
}

// A tree of folders, links and link entries (this desktop's alias files):
//   Real/Apps/Tessaro/                 the folder everything leads to
//   Abs -> <root>/Real                 Rel -> Real/Apps
//   Apps.desktop      alias of Real/Apps          Chain -> Apps.desktop
//   Web.desktop       alias of an https address   App.desktop  an application entry
//   Missing.desktop   alias of a path that is not there       Dangling -> Nowhere
//   LoopA -> LoopB -> LoopA           A.desktop <-> B.desktop
class PathResolution : public testing::Test
{
protected:
    void SetUp() override
    {
        root = QFileInfo(folder.path()).canonicalFilePath();
        ASSERT_TRUE(QDir().mkpath(root + "/Real/Apps/Tessaro"));
        ASSERT_TRUE(QFile::link(root + "/Real", root + "/Abs"));
        ASSERT_TRUE(QFile::link("Real/Apps", root + "/Rel"));
        ASSERT_TRUE(testsupport::writeFile(root + "/Apps.desktop", linkEntry(QUrl::fromLocalFile(root + "/Real/Apps").toString())));
        ASSERT_TRUE(QFile::link("Apps.desktop", root + "/Chain"));
        ASSERT_TRUE(testsupport::writeFile(root + "/Web.desktop", linkEntry("https://example.invalid/apps")));
        ASSERT_TRUE(testsupport::writeFile(root + "/App.desktop", linkEntry(QUrl::fromLocalFile(root + "/Real").toString(), "Application")));
        ASSERT_TRUE(testsupport::writeFile(root + "/Missing.desktop", linkEntry(QUrl::fromLocalFile(root + "/Gone").toString())));
        ASSERT_TRUE(QFile::link(root + "/Nowhere", root + "/Dangling"));
        ASSERT_TRUE(QFile::link(root + "/LoopB", root + "/LoopA"));
        ASSERT_TRUE(QFile::link(root + "/LoopA", root + "/LoopB"));
        ASSERT_TRUE(testsupport::writeFile(root + "/A.desktop", linkEntry(QUrl::fromLocalFile(root + "/B.desktop").toString())));
        ASSERT_TRUE(testsupport::writeFile(root + "/B.desktop", linkEntry(QUrl::fromLocalFile(root + "/A.desktop").toString())));
    }
    QTemporaryDir folder;
    QString root;
};

TEST_F(PathResolution, EveryComponentResolvesThroughLinksAndAliases)
{
    const QString tessaro = root + "/Real/Apps/Tessaro";
    struct Case { QString path; QString expected; } cases[] = {
        {root + "/Real/Apps/Tessaro", tessaro},
        {root + "/Real/./Apps//Tessaro/", tessaro},
        {root + "/Abs/Apps/Tessaro", tessaro},
        {root + "/Rel/Tessaro", tessaro},
        {root + "/Apps.desktop/Tessaro", tessaro},
        {root + "/Chain/Tessaro", tessaro},
        {root + "/Rel/../Real/Apps/Tessaro", tessaro},  // ".." goes with the written path, before any link
        // Not aliases: the entry is a file, and nothing lies below a file.
        {root + "/Web.desktop", root + "/Web.desktop"},
        {root + "/Web.desktop/Tessaro", QString()},
        {root + "/App.desktop/Apps", QString()},
        // Dead ends and loops answer nothing, and end.
        {root + "/Missing.desktop", QString()},
        {root + "/Dangling", QString()},
        {root + "/LoopA/Apps", QString()},
        {root + "/A.desktop", QString()},
        {root + "/NotThere/Tessaro", QString()},
        {"Real/Apps", QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringByResolvingSymlinksAndAliases(c.path), c.expected) << qPrintable(c.path);
}

TEST_F(PathResolution, TheSingleStepsAnswerNothingOrThePathForOtherItems)
{
    EXPECT_EQ(stringByConditionallyResolvingSymlink(root + "/Rel"), root + "/Real/Apps");
    EXPECT_EQ(stringByConditionallyResolvingSymlink(root + "/Dangling"), root + "/Nowhere");
    EXPECT_TRUE(stringByConditionallyResolvingSymlink(root + "/Real").isEmpty());
    EXPECT_EQ(stringByResolvingSymlink(root + "/Real"), root + "/Real");
    EXPECT_EQ(stringByConditionallyResolvingAlias(root + "/Apps.desktop"), root + "/Real/Apps");
    EXPECT_TRUE(stringByConditionallyResolvingAlias(root + "/Web.desktop").isEmpty());
    EXPECT_TRUE(stringByConditionallyResolvingAlias(root + "/App.desktop").isEmpty());
    EXPECT_TRUE(stringByConditionallyResolvingAlias(root + "/Chain").isEmpty()) << "a link to an alias is a link";
    EXPECT_EQ(stringByResolvingAlias(root + "/Real"), root + "/Real");
    EXPECT_EQ(stringByIterativelyResolvingSymlinkOrAlias(root + "/Chain"), root + "/Real/Apps");
}

}  // namespace
