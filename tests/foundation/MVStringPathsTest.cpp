#include "foundation/MVStringPaths.h"

#include <gtest/gtest.h>

namespace {

struct PathCase
{
    QString (*operation)(const QString&, const QString&);
    const char* path;
    const char* argument;
    const char* expected;
};

class PathOperations : public testing::TestWithParam<PathCase> {};
TEST_P(PathOperations, GiveTheExpectedPath)
{
    const PathCase& c = GetParam();
    EXPECT_EQ(c.operation(QString::fromUtf8(c.path), QString::fromUtf8(c.argument)), QString::fromUtf8(c.expected))
        << c.path << " with " << c.argument;
}

using foundation::stringByAppendingStringBeforePathExtension;
using foundation::stringByMakingRelativeToPath;
using foundation::stringByMakingSubpathOfPath;

INSTANTIATE_TEST_SUITE_P(
    BeforeExtension, PathOperations,
    testing::Values(PathCase{stringByAppendingStringBeforePathExtension, "/a/report.txt", " 2", "/a/report 2.txt"},
                    PathCase{stringByAppendingStringBeforePathExtension, "a.tar.gz", "-x", "a.tar-x.gz"},
                    PathCase{stringByAppendingStringBeforePathExtension, "/a.d/file", " 2", "/a.d/file 2"},
                    PathCase{stringByAppendingStringBeforePathExtension, ".bashrc", "x", ".bashrcx"},
                    PathCase{stringByAppendingStringBeforePathExtension, "/a/b.txt/", " 2", "/a/b 2.txt"}));

INSTANTIATE_TEST_SUITE_P(
    Relative, PathOperations,
    testing::Values(PathCase{stringByMakingRelativeToPath, "/a/b/c/d", "/a/b/x", "../c/d"},
                    PathCase{stringByMakingRelativeToPath, "/a/b/c", "/a/b", "c"},
                    PathCase{stringByMakingRelativeToPath, "/a/b/c", "/a/b/", "c"},
                    PathCase{stringByMakingRelativeToPath, "/A/B/c", "/a/b", "c"},
                    PathCase{stringByMakingRelativeToPath, "/a/anything/c", "/a/*", "c"},
                    PathCase{stringByMakingRelativeToPath, "/a/bb/c", "/a/b?", "c"},
                    PathCase{stringByMakingRelativeToPath, "/a/bbb/c", "/a/b?", "../bbb/c"},
                    PathCase{stringByMakingRelativeToPath, "/a/b", "/a/b", ""},
                    PathCase{stringByMakingRelativeToPath, "/x/y", "/a/b", "../../x/y"}));

INSTANTIATE_TEST_SUITE_P(
    Subpath, PathOperations,
    testing::Values(PathCase{stringByMakingSubpathOfPath, "/a/b/c", "/a", "b/c"},
                    PathCase{stringByMakingSubpathOfPath, "/a/b/c", "/z", "/a/b/c"},
                    PathCase{stringByMakingSubpathOfPath, "/a/b/c", "", "/a/b/c"},
                    PathCase{stringByMakingSubpathOfPath, "/a/b", "/a/b", ""}));

TEST(PathSeparators, OneAtEachEndIsRemovedOrAdded)
{
    using namespace foundation;
    EXPECT_EQ(stringByDeletingLeadingPathSeparator(QStringLiteral("//a/")), QStringLiteral("/a/"));
    EXPECT_EQ(stringByDeletingTrailingPathSeparator(QStringLiteral("/a//")), QStringLiteral("/a/"));
    EXPECT_EQ(stringByTrimmingPathSeparators(QStringLiteral("/a/b/")), QStringLiteral("a/b"));
    EXPECT_EQ(stringByTrimmingPathSeparators(QStringLiteral("/")), QString());
    EXPECT_EQ(stringByTrimmingPathSeparators(QString()), QString());
    EXPECT_EQ(stringByAppendingPathSeparator(QStringLiteral("/a")), QStringLiteral("/a/"));
    EXPECT_EQ(stringByAppendingPathSeparator(QStringLiteral("/a/")), QStringLiteral("/a/"));
}

struct PathPairCase
{
    const char* path;
    const char* other;
    bool equal;
    bool ancestor;
};

class PathComparison : public testing::TestWithParam<PathPairCase> {};
TEST_P(PathComparison, ComparesAsPaths)
{
    const PathPairCase& c = GetParam();
    const QString path = QString::fromUtf8(c.path), other = QString::fromUtf8(c.other);
    EXPECT_EQ(foundation::isEqualToPath(path, other), c.equal) << c.path << " " << c.other;
    EXPECT_EQ(foundation::isAnAncestorOfPath(path, other), c.ancestor) << c.path << " " << c.other;
}
INSTANTIATE_TEST_SUITE_P(Paths, PathComparison,
                         testing::Values(PathPairCase{"/a/b/", "/a/b", true, false},
                                         PathPairCase{"/a/b", "/A/b", false, false},
                                         PathPairCase{"/a/b//", "/a/b", false, false},
                                         PathPairCase{"/a", "/a/b", false, true},
                                         PathPairCase{"/a/", "/a/b/c", false, true},
                                         PathPairCase{"/a", "/ab", false, false},
                                         PathPairCase{"/a", "/a/", true, false},
                                         PathPairCase{"/a/b", "/a", false, false}));

}  // namespace
