#include "UpdateFixtures.h"
#include "tests/common/EventLoop.h"
#include "update/MVUpdateHost.h"
#include "update/MVUpdateUnarchiver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using testsupport::ArchiveEntry;
using testsupport::ArchiveFormat;

// An unpack folder inside a parent that also holds a "victim" folder: nothing may ever land in the parent.
class Unarchiver : public testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::privateHome();
        m_into = m_parent.path() + QStringLiteral("/unpack");
        m_victim = m_parent.path() + QStringLiteral("/victim");
        ASSERT_TRUE(QDir().mkpath(m_into));
        ASSERT_TRUE(testsupport::writeFile(m_victim + QStringLiteral("/kept.txt"), "untouched"));
    }

    bool extract(const std::vector<ArchiveEntry>& entries, ArchiveFormat format, QString* reason,
                 const char* name = "update.tar.gz")
    {
        const QString archive = m_parent.path() + QLatin1Char('/') + QString::fromUtf8(name);
        EXPECT_TRUE(testsupport::writeFile(archive, testsupport::makeArchive(entries, format)));
        return MVUpdateUnarchiver::extract(archive, m_into, {}, reason);
    }
    QStringList parentEntries() const
    {
        return QDir(m_parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QTemporaryDir m_parent;
    QString m_into;
    QString m_victim;
};

TEST_F(Unarchiver, UnpacksEveryHandledTypeAndFindsTheApplication)
{
    const auto entries = testsupport::fixtureApplicationEntries(QStringLiteral("415"), QByteArray(32, 'k'), QStringLiteral("/dev/null"));
    for (const auto& [format, name] : {std::pair{ArchiveFormat::TarGzip, "A.TGZ"}, std::pair{ArchiveFormat::Zip, "A.zip"},
                                       std::pair{ArchiveFormat::Tar, "A.tar"}, std::pair{ArchiveFormat::TarGzip, "A - 2.tar.gz"}}) {
        QDir(m_into).removeRecursively();
        QDir().mkpath(m_into);
        QString reason;
        ASSERT_TRUE(extract(entries, format, &reason, name)) << name << ": " << reason.toStdString();
        const QString application = MVUpdateUnarchiver::findUnarchivedApplicationInDirectory(m_into, QStringLiteral("org.tessaro.Tessaro"));
        EXPECT_EQ(application, m_into + QStringLiteral("/Tessaro")) << name;
        EXPECT_TRUE(QFileInfo(application + QStringLiteral("/Tessaro")).isExecutable()) << name;
    }
    EXPECT_TRUE(MVUpdateUnarchiver::findUnarchivedApplicationInDirectory(m_into, QStringLiteral("org.other.App")).isEmpty());
}

TEST_F(Unarchiver, HandledTypesFollowTheNameInAnyCase)
{
    for (const char* name : {"a.zip", "A.ZIP", "a.tgz", "a.tar.gz", "a.TBZ", "a.tar.bz", "a.tar"})
        EXPECT_TRUE(MVUpdateUnarchiver::isHandledType(QString::fromUtf8(name))) << name;
    for (const char* name : {"a.gz", "a.tar.xz", "a.dmg", "zip", "a.zip.sig"})
        EXPECT_FALSE(MVUpdateUnarchiver::isHandledType(QString::fromUtf8(name))) << name;
}

struct HostileCase {
    const char* name;
    std::vector<ArchiveEntry> entries;
};

void PrintTo(const HostileCase& c, std::ostream* out)
{
    *out << c.name;
}

class HostileArchives : public Unarchiver, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileArchives, PutNothingOutsideTheUnpackFolder)
{
    for (ArchiveFormat format : {ArchiveFormat::TarGzip, ArchiveFormat::Zip}) {
        QString reason;
        EXPECT_FALSE(extract(GetParam().entries, format, &reason)) << GetParam().name;
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_EQ(parentEntries(), (QStringList{QStringLiteral("unpack"), QStringLiteral("update.tar.gz"), QStringLiteral("victim")}));
        EXPECT_EQ(testsupport::treeFingerprint(m_victim).size(), 1);
        EXPECT_EQ(testsupport::readFile(m_victim + QStringLiteral("/kept.txt")), "untouched");
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/tessaro-unarchiver-escape")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileArchives,
    testing::Values(
        HostileCase{"DotDot", {{"Tessaro/../../escaped.txt", ArchiveEntry::File, "out"}}},
        HostileCase{"Absolute", {{"/tmp/tessaro-unarchiver-escape", ArchiveEntry::File, "out"}}},
        HostileCase{"SymlinkOutThenAFileThroughIt",
                    {{"link", ArchiveEntry::SymbolicLink, {}, "../victim", 0777}, {"link/kept.txt", ArchiveEntry::File, "replaced"}}},
        HostileCase{"AbsoluteSymlink", {{"link", ArchiveEntry::SymbolicLink, {}, "/etc", 0777}}},
        HostileCase{"HardLinkOut", {{"hard", ArchiveEntry::HardLink, {}, "../victim/kept.txt"}}},
        HostileCase{"AbsoluteHardLink", {{"hard", ArchiveEntry::HardLink, {}, "/etc/passwd"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Unarchiver, LinksThatStayInsideAreKept)
{
    QString reason;
    ASSERT_TRUE(extract({{"Tessaro/", ArchiveEntry::Folder, {}, {}, 0755},
                         {"Tessaro/real.txt", ArchiveEntry::File, "data"},
                         {"Tessaro/lib/", ArchiveEntry::Folder, {}, {}, 0755},
                         {"Tessaro/lib/link.txt", ArchiveEntry::SymbolicLink, {}, "../real.txt", 0777}},
                        ArchiveFormat::TarGzip, &reason))
        << reason.toStdString();
    EXPECT_EQ(testsupport::readFile(m_into + QStringLiteral("/Tessaro/lib/link.txt")), "data");
}

TEST_F(Unarchiver, SetIdBitsAreDropped)
{
    QString reason;
    ASSERT_TRUE(extract({{"tool", ArchiveEntry::File, "#!/bin/sh\n", {}, 04755}}, ArchiveFormat::Tar, &reason, "a.tar"));
    EXPECT_EQ(QFileInfo(m_into + QStringLiteral("/tool")).permissions() & QFileDevice::ExeOwner, QFileDevice::ExeOwner);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(m_into + QStringLiteral("/tool")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07000, 0u);
}

TEST_F(Unarchiver, ACorruptArchiveFailsWithTheReadingReason)
{
    QByteArray archive = testsupport::makeArchive(
        testsupport::fixtureApplicationEntries(QStringLiteral("1"), QByteArray(32, 'k'), QStringLiteral("/dev/null")), ArchiveFormat::TarGzip);
    archive.truncate(archive.size() / 2);
    const QString path = m_parent.path() + QStringLiteral("/cut.tar.gz");
    ASSERT_TRUE(testsupport::writeFile(path, archive));
    QString reason;
    EXPECT_FALSE(MVUpdateUnarchiver::extract(path, m_into, {}, &reason));
    EXPECT_TRUE(reason.startsWith(QStringLiteral("An error occured while reading from the archive"))) << reason.toStdString();
}

TEST_F(Unarchiver, AMissingArchiveNamesItsPath)
{
    QString reason;
    const QString path = m_parent.path() + QStringLiteral("/none.zip");
    EXPECT_FALSE(MVUpdateUnarchiver::extract(path, m_into, {}, &reason));
    EXPECT_EQ(reason, QStringLiteral("Could not open the archive. File does not exist at path ") + path);
}

TEST_F(Unarchiver, AsynchronousUnpackingReportsTheMissingApplication)
{
    const QString archive = m_parent.path() + QStringLiteral("/with 'quotes' and $dollar.zip");
    ASSERT_TRUE(testsupport::writeFile(archive, testsupport::makeArchive({{"readme.txt", ArchiveEntry::File, "no app"}}, ArchiveFormat::Zip)));
    bool ended = false;
    QString application;
    platform::Error error;
    MVUpdateUnarchiver::unarchive(archive, {}, [&](const QString& app, const platform::Error& e) {
        ended = true;
        application = app;
        error = e;
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return ended; }));
    EXPECT_TRUE(application.isEmpty());
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("The update could not be unarchived."));
    EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("Could not find the unarchived application."));
    EXPECT_EQ(testsupport::readFile(MVUpdateUnarchiver::unpackFolderForArchive(archive) + QStringLiteral("/readme.txt")), "no app");

    // An unhandled type answers at once, on the calling thread, with neither.
    bool answered = false;
    MVUpdateUnarchiver::unarchive(m_parent.path() + QStringLiteral("/a.gz"), {}, [&](const QString& app, const platform::Error& e) {
        answered = app.isEmpty() && e.isNull();
    });
    EXPECT_TRUE(answered);
}

TEST_F(Unarchiver, AFullDiskFailsTheWholeUnpacking)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a small file system of the test's own needs root";
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(m_into).constData(), "tmpfs", 0, "size=64k"), 0);
    QString reason;
    EXPECT_FALSE(extract({{"Tessaro/", ArchiveEntry::Folder, {}, {}, 0755},
                          {"Tessaro/big.bin", ArchiveEntry::File, QByteArray(512 * 1024, 'x')}},
                         ArchiveFormat::TarGzip, &reason));
    EXPECT_TRUE(reason.startsWith(QStringLiteral("Writing the unarchived files failed"))) << reason.toStdString();
    ::umount(QFile::encodeName(m_into).constData());
}

}  // namespace
