#include "foundation/URLAdditions.h"

#include "platform/Exception.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace foundation;
using volumedetail::VolumeNameAnswer;
using Kind = VolumeNameAnswer::Kind;

namespace {

// A file system the walk asks about: every path not listed does not exist.
struct FakeDisks
{
    QMap<QString, VolumeNameAnswer> answers;
    VolumeNameAnswer operator()(const QString& path) const
    {
        return answers.value(path, VolumeNameAnswer{Kind::NoSuchFile, {}, {}});
    }
};

VolumeNameAnswer named(const char* name, const char* mountPoint)
{
    return {Kind::Named, QString::fromUtf8(name), QString::fromUtf8(mountPoint)};
}
VolumeNameAnswer noName(const char* mountPoint)
{
    return {Kind::NoName, {}, QString::fromUtf8(mountPoint)};
}

template<typename F>
QString raisedName(F f)
{
    try {
        f();
    } catch (const platform::Exception& e) {
        return e.name();
    }
    return {};
}

}  // namespace

struct WalkCase
{
    const char* name;
    const char* path;
    FakeDisks disks;
    const char* expected;
};

class VolumeNameWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(VolumeNameWalk, FindsTheNameOfTheNearestExistingFolder)
{
    const QStringList media{"/media/ann", "/run/media/ann"};
    EXPECT_EQ(volumedetail::volumeNameForPath(GetParam().path, GetParam().disks, media),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeNameWalk,
    testing::Values(
        WalkCase{"ExistingFile", "/home/ann/a.mov", {{{"/home/ann/a.mov", named("Home", "/home")}}}, "Home"},
        WalkCase{"MissingFileInAnExistingFolder", "/home/ann/new/a.mov",
                 {{{"/home/ann", named("Home", "/home")}, {"/", named("Root", "/")}}}, "Home"},
        WalkCase{"MediaDiskWithoutAName", "/media/ann/Backup/movies/a.mov",
                 {{{"/media/ann/Backup/movies/a.mov", noName("/media/ann/Backup")}, {"/", named("Root", "/")}}},
                 "Backup"},
        WalkCase{"RunMediaDiskThatCannotBeAskedAbout", "/run/media/ann/Stick/a.mov",
                 {{{"/run/media/ann/Stick/a.mov", noName("")}, {"/", named("Root", "/")}}}, "Stick"},
        WalkCase{"OtherUsersMediaIsNotOurs", "/media/bob/Stick/a.mov",
                 {{{"/media/bob/Stick/a.mov", noName("")}, {"/", named("Root", "/")}}}, "Root"},
        WalkCase{"StartupVolumeWhenNothingElseHasAName", "/srv/a.mov",
                 {{{"/srv/a.mov", noName("/")}, {"/", named("Root", "/")}}}, "Root"},
        // Even when the startup volume has no name there is an answer: the mount point's name, then "/".
        WalkCase{"MountPointNameWhenTheStartupVolumeHasNone", "/mnt/data/a.mov",
                 {{{"/mnt/data/a.mov", noName("/mnt/data")}, {"/", noName("/")}}}, "data"},
        WalkCase{"SlashWhenNothingHasAName", "/a.mov", {{{"/a.mov", noName("/")}, {"/", noName("/")}}}, "/"},
        WalkCase{"SlashWhenNothingExists", "/no/such/path", {{}}, "/"}),
    [](const auto& info) { return std::string(info.param.name); });

class VolumesOnThisMachine : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QTemporaryDir m_dir;
};

TEST_F(VolumesOnThisMachine, AFileThatDoesNotExistYetHasTheVolumeOfItsFolder)
{
    const QString folderName = mv_volumeName(QUrl::fromLocalFile(m_dir.path()));
    EXPECT_FALSE(folderName.isEmpty());
    EXPECT_EQ(mv_volumeName(QUrl::fromLocalFile(m_dir.filePath("new/deeper/Video"))), folderName);
    EXPECT_EQ(mv_volumeName(QUrl::fromLocalFile(m_dir.filePath("Video"))), folderName);
}

TEST_F(VolumesOnThisMachine, EveryFileURLHasANameEvenOnPseudoFileSystems)
{
    for (const char* path : {"/", "/proc/self/status", "/no/such/folder/at/all", "/proc"})
        EXPECT_FALSE(mv_volumeName(QUrl::fromLocalFile(path)).isEmpty()) << path;
    EXPECT_EQ(mv_volumeName(QUrl::fromLocalFile("/proc/self/status")), "proc");
}

struct RootCase
{
    const char* path;
    const char* expected;
};

class VolumeRoot : public testing::TestWithParam<RootCase> {};

TEST_P(VolumeRoot, IsTheNearestEnclosingMountPoint)
{
    EXPECT_EQ(mv_volumeRootURL(QUrl::fromLocalFile(GetParam().path)), QUrl::fromLocalFile(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, VolumeRoot,
                         testing::Values(RootCase{"/", "/"}, RootCase{"/proc", "/proc"},
                                         RootCase{"/proc/self/status", "/proc"},
                                         RootCase{"/proc/no/such/file", "/proc"},
                                         RootCase{"/no/such/folder/file", "/"}));

TEST_F(VolumesOnThisMachine, RootOfATemporaryFileEnclosesItAndNamesTheSameVolume)
{
    const QString file = m_dir.filePath("a/b.mov");
    const QUrl root = mv_volumeRootURL(QUrl::fromLocalFile(file));
    ASSERT_TRUE(root.isLocalFile());
    const QString rootPath = root.toLocalFile();
    EXPECT_TRUE(rootPath == "/" || file.startsWith(rootPath + "/")) << qPrintable(rootPath);
    EXPECT_EQ(mv_volumeName(root), mv_volumeName(QUrl::fromLocalFile(file)));
}

TEST(VolumeAdditions, URLsThatAreNotFilesRaiseInvalidArgument)
{
    const QUrl web("https://example.org/a.mov");
    EXPECT_EQ(raisedName([&] { mv_volumeName(web); }), platform::NSInvalidArgumentException);
    EXPECT_EQ(raisedName([&] { mv_volumeRootURL(web); }), platform::NSInvalidArgumentException);
    EXPECT_EQ(raisedName([&] { mv_volumeName(QUrl()); }), platform::NSInvalidArgumentException);
}
