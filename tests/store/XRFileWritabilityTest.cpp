#include "app/store/library/XRFileWritability.h"
#include "tests/common/AsUnprivilegedUser.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kTestFileName = QStringLiteral("__PL_TEMP_TEST_WRITABILITY___");

struct PermissionCase {
    const char* name;
    QString domain;
    qint64 code;
    bool expected;
};

class XRIsFilePermissionsErrorTest : public testing::TestWithParam<PermissionCase> {};

TEST_P(XRIsFilePermissionsErrorTest, RecognisesTheFourCodes)
{
    EXPECT_EQ(XRIsFilePermissionsError(platform::Error(GetParam().domain, GetParam().code)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, XRIsFilePermissionsErrorTest,
    testing::Values(PermissionCase{"Cocoa513", platform::NSCocoaErrorDomain, 513, true},
                    PermissionCase{"Posix13", platform::NSPOSIXErrorDomain, 13, true},
                    PermissionCase{"Url3000", platform::NSURLErrorDomain, -3000, true},
                    PermissionCase{"Status12143", platform::NSOSStatusErrorDomain, -12143, true},
                    PermissionCase{"PosixNoSpace", platform::NSPOSIXErrorDomain, 28, false},
                    PermissionCase{"Cocoa513InOtherDomain", platform::NSPOSIXErrorDomain, 513, false},
                    PermissionCase{"CocoaExists", platform::NSCocoaErrorDomain, 516, false}),
    [](const testing::TestParamInfo<PermissionCase>& info) { return std::string(info.param.name); });

TEST(XRFileWritability, UnderlyingPermissionErrorIsNotLookedAt)
{
    QVariantMap info{{platform::NSUnderlyingErrorKey, QVariant::fromValue(platform::Error::posix(EACCES))}};
    EXPECT_FALSE(XRIsFilePermissionsError(platform::Error(platform::NSCocoaErrorDomain, 512, info)));
}

class XRFileWritabilityTest : public testing::Test
{
protected:
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(m_dir.filePath(name)); }
    void makeFile(const QString& name)
    {
        QFile file(m_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QStringList entries() const { return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden); }

    QTemporaryDir m_dir;
};

TEST_F(XRFileWritabilityTest, ExistingFileIsRefusedUnlessOverwriting)
{
    makeFile(QStringLiteral("movie.mp4"));
    const std::optional<platform::Error> refused = XRTestWritingToURL(url(QStringLiteral("movie.mp4")), false);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->domain(), platform::NSCocoaErrorDomain);
    EXPECT_EQ(refused->code(), 516);
    EXPECT_EQ(refused->localizedDescription(),
              QStringLiteral("The chosen location cannot be used because a file already exists."));
    EXPECT_EQ(refused->userInfo().value(platform::NSLocalizedRecoverySuggestionErrorKey).toString(),
              QStringLiteral("A file already exists at the location: %1").arg(m_dir.filePath(QStringLiteral("movie.mp4"))));
    EXPECT_FALSE(XRTestWritingToURL(url(QStringLiteral("movie.mp4")), true));
}

TEST_F(XRFileWritabilityTest, FreeNameIsTestedAndLeftEmpty)
{
    EXPECT_FALSE(XRTestWritingToURL(url(QStringLiteral("new.mov")), false));
    EXPECT_TRUE(entries().isEmpty());

    const std::optional<platform::Error> missing = XRTestWritingToURL(url(QStringLiteral("no/such/new.mov")), false);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->domain(), platform::NSCocoaErrorDomain);
    EXPECT_EQ(missing->code(), 4);
    ASSERT_TRUE(missing->underlyingError());
    EXPECT_EQ(missing->underlyingError()->code(), ENOENT);
}

TEST_F(XRFileWritabilityTest, FolderTests)
{
    EXPECT_FALSE(XRTestWritabilityOfFolder(QUrl::fromLocalFile(m_dir.path()), true));
    EXPECT_TRUE(entries().isEmpty());

    const std::optional<platform::Error> exists = XRTestWritabilityOfFolder(QUrl::fromLocalFile(m_dir.path()), false);
    ASSERT_TRUE(exists);
    EXPECT_EQ(exists->code(), 516);
    EXPECT_EQ(exists->localizedDescription(),
              QStringLiteral("The chosen location cannot be used because a folder already exists."));

    const QString missingFolder = m_dir.filePath(QStringLiteral("Movies"));
    const std::optional<platform::Error> missing = XRTestWritabilityOfFolder(QUrl::fromLocalFile(missingFolder), false);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->localizedDescription(), QStringLiteral("The chosen folder cannot be written to."));
    EXPECT_EQ(missing->userInfo().value(platform::NSLocalizedRecoverySuggestionErrorKey).toString(),
              QStringLiteral("Check the file permissions for the folder: %1").arg(missingFolder));
    ASSERT_TRUE(missing->underlyingError());
    EXPECT_EQ(missing->code(), missing->underlyingError()->code());
    EXPECT_EQ(missing->underlyingError()->code(), 4);
}

TEST_F(XRFileWritabilityTest, PlantedLinkIsNeverWrittenThrough)
{
    const QString target = m_dir.filePath(QStringLiteral("victim"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(m_dir.filePath(kTestFileName)).constData()), 0);
    EXPECT_TRUE(XRTestWritabilityOfFolder(QUrl::fromLocalFile(m_dir.path()), true));
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(XRFileWritabilityTest, FolderWithoutWritePermission)
{
    const QString folder = m_dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    const QUrl file = QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("movie.mov")));

    // The result is the permission error with the folder's name in its suggestion.
    EXPECT_TRUE(runAsUnprivilegedUser([&file] {
        const std::optional<platform::Error> error = XRTestWritingToURL(file, false);
        return error && error->code() == 513 && XRIsFilePermissionsError(*error) &&
               error->userInfo()
                   .value(platform::NSLocalizedRecoverySuggestionErrorKey)
                   .toString()
                   .startsWith(QStringLiteral("Choose a file location you have permissions for, or change the "
                                              "permissions of the folder “locked”. "));
    }));
}

TEST_F(XRFileWritabilityTest, ExtraUserInfoDescribesTheVolume)
{
    const QUrl missing = url(QStringLiteral("nothing-here.mov"));
    const QVariantMap info = XRExtraUserInfoForFilePermissionsError(missing);
    EXPECT_EQ(info.value(QStringLiteral("fileExists")), QVariant(false));
    EXPECT_EQ(info.value(QStringLiteral("NSURL")).toUrl(), missing);
    EXPECT_FALSE(info.value(QStringLiteral("volumeType")).toString().isEmpty());
    EXPECT_FALSE(info.value(QStringLiteral("volumeDesc")).toString().isEmpty());
    EXPECT_EQ(info.value(QStringLiteral("volumeWritable")), QVariant(true));
    EXPECT_TRUE(info.contains(QStringLiteral("volumeRemovable")));
    EXPECT_GT(info.value(QStringLiteral("volumeAttribs")).toMap().value(QStringLiteral("NSFileSystemSize")).toULongLong(), 0u);

    makeFile(QStringLiteral("there.mov"));
    EXPECT_EQ(XRExtraUserInfoForFilePermissionsError(url(QStringLiteral("there.mov"))).value(QStringLiteral("fileExists")),
              QVariant(true));
}

// A process whose root is not a mount point (a chroot) finds no mount covering its files: the volume is then
// described from the file system itself.
TEST_F(XRFileWritabilityTest, VolumeOutsideTheMountTableIsDescribedFromTheFileSystem)
{
    const QVariantMap info = XRExtraUserInfoForFilePermissionsError(url(QStringLiteral("nothing-here.mov")), {});
    EXPECT_FALSE(info.value(QStringLiteral("volumeType")).toString().isEmpty());
    EXPECT_FALSE(info.value(QStringLiteral("volumeDesc")).toString().isEmpty());
    EXPECT_TRUE(info.value(QStringLiteral("volumeDesc")).toString().contains(info.value(QStringLiteral("volumeType")).toString()));
    EXPECT_EQ(info.value(QStringLiteral("volumeWritable")), QVariant(true));
    EXPECT_EQ(info.value(QStringLiteral("volumeRemovable")), QVariant(false));
}

}  // namespace
