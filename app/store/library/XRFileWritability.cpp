#include "app/store/library/XRFileWritability.h"

#include "foundation/MVNSErrorBuilder.h"
#include "foundation/URLAdditions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr qint64 kFileNoSuchFileError = 4;
constexpr qint64 kFileWriteUnknownError = 512;
constexpr qint64 kFileWriteNoPermissionError = 513;
constexpr qint64 kFileWriteFileExistsError = 516;
constexpr qint64 kFileWriteOutOfSpaceError = 640;
constexpr qint64 kFileWriteVolumeReadOnlyError = 642;
const QString kTestFileName = QStringLiteral("__PL_TEMP_TEST_WRITABILITY___");

QString folderNameOf(const QString& path)
{
    return QFileInfo(QFileInfo(path).absolutePath()).fileName();
}

QString permissionSuggestion(const QString& path)
{
    return QStringLiteral("Choose a file location you have permissions for, or change the permissions of the "
                          "folder “%1”.")
        .arg(folderNameOf(path));
}

// The error of a failed file creation, in the platform's file-write codes, with the errno underneath.
platform::Error writeError(const QString& path, int errnoValue)
{
    const QString name = QFileInfo(path).fileName();
    const QString folder = folderNameOf(path);
    return MVMakeError([&](MVNSErrorBuilder& builder) {
        builder.setDomain(platform::NSCocoaErrorDomain);
        builder.setFilePath(path);
        builder.setUnderlyingError(platform::Error::posix(errnoValue));
        switch (errnoValue) {
        case EACCES:
        case EPERM:
            builder.setCode(kFileWriteNoPermissionError);
            builder.setLocalizedDescription(
                QStringLiteral("You don’t have permission to save the file “%1” in the folder “%2”.").arg(name, folder));
            builder.setLocalizedRecoverySuggestion(
                QStringLiteral("To view or change permissions, open the folder’s properties in the file manager."));
            break;
        case ENOENT:
        case ENOTDIR:
            builder.setCode(kFileNoSuchFileError);
            builder.setLocalizedDescription(
                QStringLiteral("The file “%1” couldn’t be saved because the folder “%2” doesn’t exist.").arg(name, folder));
            break;
        case EEXIST:
            builder.setCode(kFileWriteFileExistsError);
            builder.setLocalizedDescription(
                QStringLiteral("The file “%1” couldn’t be saved because a file with the same name already exists.")
                    .arg(name));
            break;
        case ENOSPC:
        case EDQUOT:
            builder.setCode(kFileWriteOutOfSpaceError);
            builder.setLocalizedDescription(
                QStringLiteral("The file “%1” couldn’t be saved because there isn’t enough space.").arg(name));
            break;
        case EROFS:
            builder.setCode(kFileWriteVolumeReadOnlyError);
            builder.setLocalizedDescription(
                QStringLiteral("The file “%1” couldn’t be saved because the volume is read only.").arg(name));
            break;
        default:
            builder.setCode(kFileWriteUnknownError);
            builder.setLocalizedDescription(QStringLiteral("The file “%1” couldn’t be saved.").arg(name));
            break;
        }
    });
}

// Makes an empty file at `path` and removes it again; the errno of a failure, 0 on success. O_EXCL and
// O_NOFOLLOW keep the test from writing through a link planted at the name or into a file made meanwhile.
int createAndRemoveEmptyFile(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    const int directory = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return errno;
    const int file = ::openat(directory, name.constData(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
    const int failure = file < 0 ? errno : 0;
    if (file >= 0) {
        ::close(file);
        ::unlinkat(directory, name.constData(), 0);  // a failed removal leaves an empty file; nothing to report
    }
    ::close(directory);
    return failure;
}

bool somethingExistsAt(const QString& path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// The mount at `mountPoint`; of two on the same point the later, which hides the earlier.
std::optional<foundation::volumedetail::Mount> mountAt(const std::vector<foundation::volumedetail::Mount>& mounts,
                                                       const QString& mountPoint)
{
    std::optional<foundation::volumedetail::Mount> found;
    for (const foundation::volumedetail::Mount& mount : mounts) {
        if (mount.mountPoint == mountPoint)
            found = mount;
    }
    return found;
}

// The kind of file system that holds `path`, from the file system itself, for a volume the mount table does not
// show; the common kinds by name, others by their magic number.
QString fileSystemTypeOf(const QString& path)
{
    struct statfs info {};
    if (::statfs(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    struct Kind {
        unsigned long magic;
        const char* name;
    };
    static constexpr Kind kKinds[] = {
        {0xEF53, "ext4"},        {0x58465342, "xfs"},    {0x9123683E, "btrfs"},   {0x01021994, "tmpfs"},
        {0x794C7630, "overlay"}, {0x6969, "nfs"},        {0x4D44, "vfat"},        {0x2011BAB0, "exfat"},
        {0x5346544E, "ntfs"},    {0x65735546, "fuse"},   {0x2FC12FC1, "zfs"},     {0xF2F52010, "f2fs"},
        {0x73717368, "squashfs"}, {0x9660, "iso9660"},   {0x858458F6, "ramfs"},   {0x01021997, "9p"},
        {0xFF534D42, "cifs"},    {0xF15F, "ecryptfs"},
    };
    const unsigned long magic = static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFul;
    for (const Kind& kind : kKinds)
        if (kind.magic == magic)
            return QString::fromLatin1(kind.name);
    return QStringLiteral("0x%1").arg(magic, 0, 16);
}

// Whether the block device behind a mount source (/dev/sdb1) is removable, from /sys/class/block.
std::optional<bool> isRemovableSource(const QString& source)
{
    if (!source.startsWith(QStringLiteral("/dev/")))
        return false;
    const QString device = QFileInfo(QFileInfo(source).canonicalFilePath()).fileName();
    if (device.isEmpty())
        return std::nullopt;
    // A partition's own folder has no "removable"; its disk is the parent folder.
    const QString sysPath = QFileInfo(QStringLiteral("/sys/class/block/") + device).canonicalFilePath();
    for (const QString& folder : {sysPath, QFileInfo(sysPath).absolutePath()}) {
        QFile removable(folder + QStringLiteral("/removable"));
        if (removable.open(QIODevice::ReadOnly))
            return removable.readAll().trimmed() == "1";
    }
    return false;
}

}  // namespace

bool XRIsFilePermissionsError(const platform::Error& error)
{
    const QString& domain = error.domain();
    const qint64 code = error.code();
    return (domain == platform::NSCocoaErrorDomain && code == kFileWriteNoPermissionError) ||
           (domain == platform::NSPOSIXErrorDomain && code == EACCES) ||
           (domain == platform::NSURLErrorDomain && code == -3000) ||
           (domain == platform::NSOSStatusErrorDomain && code == -12143);
}

std::optional<platform::Error> XRTestWritingToURL(const QUrl& url, bool overwrite)
{
    const QString path = url.toLocalFile();
    if (somethingExistsAt(path)) {
        if (!overwrite) {
            return MVMakeError([&](MVNSErrorBuilder& builder) {
                builder.setDomain(platform::NSCocoaErrorDomain);
                builder.setCode(kFileWriteFileExistsError);
                builder.setLocalizedDescription(
                    QStringLiteral("The chosen location cannot be used because a file already exists."));
                builder.setLocalizedRecoverySuggestion(QStringLiteral("A file already exists at the location: %1").arg(path));
            });
        }
        if (::access(QFile::encodeName(path).constData(), W_OK) == 0)
            return std::nullopt;
        return MVMakeError([&](MVNSErrorBuilder& builder) {
            builder.setDomain(platform::NSCocoaErrorDomain);
            builder.setCode(kFileWriteNoPermissionError);
            builder.setLocalizedDescription(
                QStringLiteral("The chosen location cannot be used because of file permissions."));
            builder.setLocalizedRecoverySuggestion(permissionSuggestion(path));
        });
    }

    const int failure = createAndRemoveEmptyFile(path);
    if (failure == 0)
        return std::nullopt;
    const platform::Error written = writeError(path, failure);
    if (written.code() != kFileWriteNoPermissionError)
        return written;
    return MVMakeError([&](MVNSErrorBuilder& builder) {
        builder.setDomain(written.domain());
        builder.setCode(written.code());
        builder.setLocalizedDescription(written.localizedDescription());
        builder.setLocalizedRecoverySuggestion(
            permissionSuggestion(path) + QLatin1Char(' ') +
            written.userInfo().value(platform::NSLocalizedRecoverySuggestionErrorKey).toString());
    });
}

std::optional<platform::Error> XRTestWritabilityOfFolder(const QUrl& folderURL, bool allowExisting)
{
    const QString folder = folderURL.toLocalFile();
    if (!allowExisting && somethingExistsAt(folder)) {
        return MVMakeError([&](MVNSErrorBuilder& builder) {
            builder.setDomain(platform::NSCocoaErrorDomain);
            builder.setCode(kFileWriteFileExistsError);
            builder.setLocalizedDescription(
                QStringLiteral("The chosen location cannot be used because a folder already exists."));
            builder.setLocalizedRecoverySuggestion(QStringLiteral("A folder already exists at the location: %1").arg(folder));
        });
    }
    const std::optional<platform::Error> test =
        XRTestWritingToURL(QUrl::fromLocalFile(QDir(folder).filePath(kTestFileName)), true);
    if (!test)
        return std::nullopt;
    return MVMakeError([&](MVNSErrorBuilder& builder) {
        builder.setDomain(test->domain());
        builder.setCode(test->code());
        builder.setLocalizedDescription(QStringLiteral("The chosen folder cannot be written to."));
        builder.setLocalizedRecoverySuggestion(QStringLiteral("Check the file permissions for the folder: %1").arg(folder));
        builder.setUnderlyingError(*test);
    });
}

QVariantMap XRExtraUserInfoForFilePermissionsError(const QUrl& url)
{
    return XRExtraUserInfoForFilePermissionsError(url, foundation::volumedetail::readMounts());
}

QVariantMap XRExtraUserInfoForFilePermissionsError(const QUrl& url,
                                                   const std::vector<foundation::volumedetail::Mount>& mounts)
{
    const QString path = url.toLocalFile();
    QVariantMap info;
    info.insert(QStringLiteral("fileExists"), somethingExistsAt(path));
    info.insert(QStringLiteral("NSURL"), url);

    const QUrl rootURL = url.isLocalFile() ? foundation::mv_volumeRootURL(url) : QUrl();
    if (rootURL.isEmpty())
        return info;
    const QString root = rootURL.toLocalFile();

    const std::optional<foundation::volumedetail::Mount> mount = mountAt(mounts, root);
    const QString name = foundation::mv_volumeName(rootURL);
    const QString type = mount ? mount->fileSystemType : fileSystemTypeOf(root);
    const QString source = mount ? mount->source : type;
    info.insert(QStringLiteral("volumeDesc"),
                source.isEmpty() ? name : QStringLiteral("%1 (%2 on %3)").arg(name, source, root));
    if (!type.isEmpty())
        info.insert(QStringLiteral("volumeType"), type);

    struct statvfs volume;
    if (::statvfs(QFile::encodeName(root).constData(), &volume) == 0) {
        info.insert(QStringLiteral("volumeWritable"), (volume.f_flag & ST_RDONLY) == 0);
        const std::optional<bool> removable = mount ? isRemovableSource(mount->source) : std::optional<bool>(false);
        info.insert(QStringLiteral("volumeRemovable"), removable.value_or(false));
        const quint64 blockSize = volume.f_frsize ? volume.f_frsize : volume.f_bsize;
        info.insert(QStringLiteral("volumeAttribs"),
                    QVariantMap{{QStringLiteral("NSFileSystemSize"), quint64(volume.f_blocks) * blockSize},
                                {QStringLiteral("NSFileSystemFreeSize"), quint64(volume.f_bavail) * blockSize},
                                {QStringLiteral("NSFileSystemNodes"), quint64(volume.f_files)},
                                {QStringLiteral("NSFileSystemFreeNodes"), quint64(volume.f_favail)},
                                {QStringLiteral("NSFileSystemNumber"), quint64(volume.f_fsid)}});
    }
    return info;
}
