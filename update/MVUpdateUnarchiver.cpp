#include "update/MVUpdateUnarchiver.h"

#include "platform/DispatchQueue.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "update/MVUpdate.h"
#include "update/MVUpdateHost.h"
#include "update/MVUpdater.h"

#include <QDir>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr std::size_t kBlockBytes = 32768;

enum class ArchiveType { Unhandled, Zip, TarGzip, TarBzip2, Tar };

ArchiveType typeOfArchive(const QString& path)
{
    const QString name = path.toLower();
    if (name.endsWith(QLatin1String(".zip")))
        return ArchiveType::Zip;
    if (name.endsWith(QLatin1String(".tgz")) || name.endsWith(QLatin1String(".tar.gz")))
        return ArchiveType::TarGzip;
    if (name.endsWith(QLatin1String(".tbz")) || name.endsWith(QLatin1String(".tar.bz")))
        return ArchiveType::TarBzip2;
    if (name.endsWith(QLatin1String(".tar")))
        return ArchiveType::Tar;
    return ArchiveType::Unhandled;
}

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct FdClose {
    int fd = -1;
    ~FdClose()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A name inside the archive that stays inside the unpack folder: relative, with no ".." component.
bool isContainedName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return false;
    const QStringList components = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return !components.contains(QStringLiteral(".."));
}

// A link target, read from the link's own folder, that stays inside the unpack folder.
bool isContainedLinkTarget(const QString& entryName, const QString& target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return false;
    QStringList stack = entryName.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!stack.isEmpty())
        stack.removeLast();
    for (const QString& component : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..")) {
            if (stack.isEmpty())
                return false;
            stack.removeLast();
        } else {
            stack.append(component);
        }
    }
    return true;
}

QString archiveErrorText(archive* a)
{
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("unknown error");
}

}  // namespace

platform::Error MVUpdateUnarchiver::unarchiveError(const QString& reason)
{
    return platform::Error(
        MVUpdaterErrorDomain, 0,
        {{platform::NSLocalizedDescriptionKey, QStringLiteral("The update could not be unarchived.")},
         {platform::NSLocalizedFailureReasonErrorKey, reason},
         {platform::NSLocalizedRecoverySuggestionErrorKey,
          QStringLiteral("You can always download the latest version from the website, but try quitting and "
                         "relaunching the application first.")}});
}

bool MVUpdateUnarchiver::isHandledType(const QString& archivePath)
{
    return typeOfArchive(archivePath) != ArchiveType::Unhandled;
}

QString MVUpdateUnarchiver::unpackFolderForArchive(const QString& archivePath)
{
    return archivePath + QStringLiteral(".unpacked");
}

bool MVUpdateUnarchiver::extract(const QString& archivePath, const QString& destination,
                                 const ProgressHandler& progress, QString* reason)
{
    auto failWith = [reason](const QString& text) {
        if (reason)
            *reason = text;
        return false;
    };
    const ArchiveType type = typeOfArchive(archivePath);
    if (type == ArchiveType::Unhandled)
        return failWith(QStringLiteral("Unknown type."));
    // Every entry is written under the folder's real path, so no link above it can take a write elsewhere, and
    // the link check below sees the folder as it is.
    const QString root = QFileInfo(destination).canonicalFilePath();
    if (root.isEmpty())
        return failWith(QStringLiteral("The folder to unarchive into does not exist."));

    FdClose file{::open(QFile::encodeName(archivePath).constData(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        if (QFileInfo::exists(archivePath))
            return failWith(QStringLiteral("Could not open the archive. %1 (%2)").arg(QString::fromUtf8(std::strerror(errno))).arg(errno));
        return failWith(QStringLiteral("Could not open the archive. File does not exist at path %1").arg(archivePath));
    }

    std::unique_ptr<archive, ReadFree> reader(archive_read_new());
    if (type == ArchiveType::Zip) {
        archive_read_support_format_zip(reader.get());
    } else {
        archive_read_support_format_tar(reader.get());
        archive_read_support_format_gnutar(reader.get());
        if (type == ArchiveType::TarGzip)
            archive_read_support_filter_gzip(reader.get());
        else if (type == ArchiveType::TarBzip2)
            archive_read_support_filter_bzip2(reader.get());
    }
    if (archive_read_open_fd(reader.get(), file.fd, kBlockBytes) != ARCHIVE_OK)
        return failWith(QStringLiteral("An error occured while reading from the archive %1. %2")
                            .arg(archive_errno(reader.get()))
                            .arg(archiveErrorText(reader.get())));

    std::unique_ptr<archive, WriteFree> writer(archive_write_disk_new());
    // The names are made absolute below (under the folder's real path) after our own checks of the relative
    // names, so the absolute-path refusal is ours; the link and ".." refusals are libarchive's as well.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    archive_write_disk_set_standard_lookup(writer.get());

    const QByteArray rootBytes = QFile::encodeName(root);
    qint64 lastProgressNs = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int header = archive_read_next_header(reader.get(), &entry);
        if (header == ARCHIVE_EOF)
            break;
        if (header < ARCHIVE_WARN)
            return failWith(QStringLiteral("An error occured while reading from the archive %1. %2")
                                .arg(archive_errno(reader.get()))
                                .arg(archiveErrorText(reader.get())));
        const char* rawName = archive_entry_pathname(entry);
        const QString name = rawName ? QString::fromUtf8(rawName) : QString();
        if (!isContainedName(name))
            return failWith(QStringLiteral("The archive holds an entry outside its folder: %1").arg(name));
        if (const char* hardlink = archive_entry_hardlink(entry)) {
            const QString target = QString::fromUtf8(hardlink);
            if (!isContainedName(target))
                return failWith(QStringLiteral("The archive holds a link outside its folder: %1").arg(name));
            archive_entry_set_hardlink(entry, (rootBytes + '/' + target.toUtf8()).constData());
        }
        if (archive_entry_filetype(entry) == AE_IFLNK) {
            const char* symlink = archive_entry_symlink(entry);
            if (!symlink || !isContainedLinkTarget(name, QString::fromUtf8(symlink)))
                return failWith(QStringLiteral("The archive holds a link outside its folder: %1").arg(name));
        }
        const mode_t kind = archive_entry_filetype(entry);
        if (kind != AE_IFREG && kind != AE_IFDIR && kind != AE_IFLNK)
            return failWith(QStringLiteral("The archive holds an entry of an unexpected kind: %1").arg(name));
        // No set-id bits from a download.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        archive_entry_set_pathname(entry, (rootBytes + '/' + name.toUtf8()).constData());

        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            return failWith(QStringLiteral("Writing the unarchived files failed: %1").arg(archiveErrorText(writer.get())));
        const void* buffer = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int result = archive_read_data_block(reader.get(), &buffer, &size, &offset);
            if (result == ARCHIVE_EOF)
                break;
            if (result < ARCHIVE_WARN)
                return failWith(QStringLiteral("An error occured while reading from the archive %1. %2")
                                    .arg(archive_errno(reader.get()))
                                    .arg(archiveErrorText(reader.get())));
            // libarchive answers a failed write (a full disk) with a warning, not an error.
            if (archive_write_data_block(writer.get(), buffer, size, offset) != ARCHIVE_OK)
                return failWith(QStringLiteral("Writing the unarchived files failed: %1").arg(archiveErrorText(writer.get())));
            const qint64 nowNs = platform::DispatchTime::nowNs();
            if (progress && nowNs - lastProgressNs >= 100'000'000) {
                lastProgressNs = nowNs;
                progress();
            }
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            return failWith(QStringLiteral("Writing the unarchived files failed: %1").arg(archiveErrorText(writer.get())));
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return failWith(QStringLiteral("Writing the unarchived files failed: %1").arg(archiveErrorText(writer.get())));
    return true;
}

QString MVUpdateUnarchiver::findUnarchivedApplicationInDirectory(const QString& folder, const QString& identifier)
{
    if (identifier.isEmpty())
        return {};
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                                             QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QVariant info = platform::readPropertyListFile(entry.absoluteFilePath() + QStringLiteral("/Info.plist"),
                                                             nullptr, nullptr, 1 << 20);
        if (info.toMap().value(QStringLiteral("CFBundleIdentifier")).toString() == identifier)
            return entry.absoluteFilePath();
    }
    return {};
}

void MVUpdateUnarchiver::unarchive(const QString& archivePath, ProgressHandler progress, CompletionHandler completion)
{
    MVLog(kMVLogLevelInfo, "MVUpdate: Unarchive %s", qUtf8Printable(archivePath));
    if (!isHandledType(archivePath)) {
        MVLog(kMVLogLevelInfo, "MVUpdate: Unarchiving could not happen. Unknown type.");
        completion({}, {});
        return;
    }
    const QString identifier = MVUpdateHost::host().bundleIdentifier();
    platform::DispatchQueue::global().async([archivePath, progress, completion, identifier] {
        MVLog(kMVLogLevelInfo, "MVUpdate: Unarchiving: opening the file");
        const QString folder = unpackFolderForArchive(archivePath);
        QDir(folder).removeRecursively();
        QString reason;
        QString application;
        platform::Error makeError;
        if (!MVUpdater::preparePrivateFolder(folder, &makeError)) {
            reason = QStringLiteral("The folder to unarchive into could not be made.");
        } else {
            const ProgressHandler onMain = [progress] {
                if (progress)
                    platform::DispatchQueue::main().async(progress);
            };
            if (extract(archivePath, folder, onMain, &reason)) {
                application = findUnarchivedApplicationInDirectory(folder, identifier);
                if (application.isEmpty())
                    reason = QStringLiteral("Could not find the unarchived application.");
            }
        }
        platform::Error error;
        if (!reason.isEmpty()) {
            MVLog(kMVLogLevelInfo, "MVUpdate: Unarchiving failed... %s", qUtf8Printable(reason));
            application.clear();
            error = unarchiveError(reason);
        }
        platform::DispatchQueue::main().async([completion, application, error] { completion(application, error); });
    });
}
