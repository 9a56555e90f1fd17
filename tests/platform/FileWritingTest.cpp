#include "platform/FileWriting.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files of the folder other than `keep`: a failed write must leave nothing of its own behind.
QStringList leftovers(const QString& folder, const QString& keep)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.removeAll(keep);
    return names;
}

TEST(WriteFileAtomically, ReplacesTheFileAndKeepsItsMode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Info.plist"));
    platform::Error error;
    ASSERT_TRUE(platform::writeFileAtomically(path, "first", &error)) << qPrintable(error.description());
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_TRUE(platform::writeFileAtomically(path, "second", &error)) << qPrintable(error.description());
    EXPECT_EQ(bytesOf(path), QByteArray("second"));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    EXPECT_TRUE(leftovers(dir.path(), QStringLiteral("Info.plist")).isEmpty());
}

// A full disk, made with a file-size limit on a child process: every write past the limit fails (with
// SIGXFSZ ignored, as EFBIG). Qt's own atomic file reported success here and left an empty file.
// In a child process: 0 when the write failed as a full disk, 1 when it claimed success, 2 for another failure.
int writeOnAFullDisk(const QString& path, bool propertyList)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 512;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    QVariantMap large;
    large.insert(QStringLiteral("data"), QByteArray(64 * 1024, 'x'));
    platform::Error failure;
    const bool written = propertyList
                             ? platform::writePropertyListFile(path, large, platform::PropertyListFormat::Xml, &failure)
                             : platform::writeFileAtomically(path, QByteArray(64 * 1024, 'y'), &failure);
    return written ? 1 : failure.code() == 640 ? 0 : 2;
}

struct FullCase {
    const char* name;
    bool propertyList;
};

class WriteOnAFullDisk : public testing::TestWithParam<FullCase> {};

TEST_P(WriteOnAFullDisk, FailsAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Options"));
    const QVariantMap old{{QStringLiteral("kept"), true}};
    platform::Error error;
    ASSERT_TRUE(platform::writePropertyListFile(path, old, platform::PropertyListFormat::Binary, &error));
    const QByteArray oldBytes = bytesOf(path);
    const bool propertyList = GetParam().propertyList;

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(writeOnAFullDisk(path, propertyList)), testing::ExitedWithCode(0), "");
    EXPECT_EQ(bytesOf(path), oldBytes);
    EXPECT_TRUE(leftovers(dir.path(), QStringLiteral("Options")).isEmpty());
    EXPECT_EQ(platform::readPropertyListFile(path, nullptr, nullptr).toMap(), old);
}

INSTANTIATE_TEST_SUITE_P(Writers, WriteOnAFullDisk,
                         testing::Values(FullCase{"Bytes", false}, FullCase{"PropertyList", true}),
                         [](const testing::TestParamInfo<FullCase>& info) { return std::string(info.param.name); });

TEST(WriteFileAtomically, FailsInAFolderThatIsNotThere)
{
    QTemporaryDir dir;
    platform::Error error;
    EXPECT_FALSE(platform::writeFileAtomically(dir.filePath(QStringLiteral("missing/file")), "x", &error));
    EXPECT_EQ(error.domain(), platform::NSCocoaErrorDomain);
}

struct ReadCase {
    const char* name;
    enum Kind { LinkToZero, Fifo, Folder, TooLarge, Missing } kind;
    qint64 expectedCode;
};

class ReadRegularFile : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadRegularFile, RefusesWhatIsNotABoundedRegularFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Info.plist"));
    switch (GetParam().kind) {
    case ReadCase::LinkToZero:
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
        break;
    case ReadCase::Fifo:
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case ReadCase::Folder:
        ASSERT_TRUE(QDir().mkdir(path));
        break;
    case ReadCase::TooLarge:
        ASSERT_TRUE(platform::writeFileAtomically(path, QByteArray(2000, 'z'), nullptr));
        break;
    case ReadCase::Missing:
        break;
    }
    QByteArray data;
    platform::Error error;
    EXPECT_FALSE(platform::readRegularFile(path, 1000, &data, &error));
    EXPECT_EQ(error.code(), GetParam().expectedCode);
    EXPECT_TRUE(data.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Files, ReadRegularFile,
                         testing::Values(ReadCase{"LinkToDevZero", ReadCase::LinkToZero, 256},
                                         ReadCase{"Fifo", ReadCase::Fifo, 256},
                                         ReadCase{"Folder", ReadCase::Folder, 256},
                                         ReadCase{"LargerThanAllowed", ReadCase::TooLarge, 263},
                                         ReadCase{"Missing", ReadCase::Missing, 260}),
                         [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

}  // namespace
