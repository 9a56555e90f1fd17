#include "platform/FileWriting.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr qint64 kFileReadUnknown = 256;
constexpr qint64 kFileReadNoPermission = 257;
constexpr qint64 kFileReadNoSuchFile = 260;
constexpr qint64 kFileReadTooLarge = 263;
constexpr qint64 kFileWriteUnknown = 512;
constexpr qint64 kFileWriteNoPermission = 513;
constexpr qint64 kFileWriteOutOfSpace = 640;
constexpr qint64 kFileWriteVolumeReadOnly = 642;

qint64 writeCode(int errnoValue)
{
    switch (errnoValue) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return kFileWriteOutOfSpace;
    case EACCES:
    case EPERM:
        return kFileWriteNoPermission;
    case EROFS:
        return kFileWriteVolumeReadOnly;
    default:
        return kFileWriteUnknown;
    }
}

qint64 readCode(int errnoValue)
{
    switch (errnoValue) {
    case ENOENT:
    case ENOTDIR:
        return kFileReadNoSuchFile;
    case EACCES:
    case EPERM:
        return kFileReadNoPermission;
    case EFBIG:
        return kFileReadTooLarge;
    default:
        return kFileReadUnknown;
    }
}

Error fileError(qint64 code, const QString& path, const QString& step, int errnoValue)
{
    QVariantMap info{{NSFilePathErrorKey, path},
                     {NSLocalizedFailureReasonErrorKey,
                      QStringLiteral("%1 %2 failed: %3").arg(step, path, QString::fromLocal8Bit(std::strerror(errnoValue)))}};
    info.insert(NSUnderlyingErrorKey, QVariant::fromValue(Error::posix(errnoValue)));
    return Error(NSCocoaErrorDomain, code, info);
}

// Closes a descriptor once; its errors are the caller's to check where they matter.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release()
    {
        const int out = fd;
        fd = -1;
        return out;
    }
};

bool writeAll(int fd, const char* bytes, qint64 length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, std::size_t(length));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes += written;
        length -= written;
    }
    return true;
}

}  // namespace

bool writeFileAtomically(const QString& path, const QByteArray& data, Error* error)
{
    const QByteArray target = QFile::encodeName(path);
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    // A name of our own beside the target, made with O_EXCL so nothing planted there is followed.
    QByteArray temporary = folder + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    Descriptor file;
    file.fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (file.fd < 0)
        return fail(error, fileError(writeCode(errno), path, QStringLiteral("Creating a file beside"), errno));

    auto failAt = [&](const char* step) {
        const int failure = errno != 0 ? errno : EIO;
        ::close(file.release());
        ::unlink(temporary.constData());
        return fail(error, fileError(writeCode(failure), path, QString::fromLatin1(step), failure));
    };

    // mkostemp makes 0600; give the new file the old one's mode, or what a plain create would give.
    struct stat old {};
    mode_t mode = 0;
    if (::stat(target.constData(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    errno = 0;
    if (::fchmod(file.fd, mode) != 0)
        return failAt("Setting the mode of the new file for");
    errno = 0;
    if (!writeAll(file.fd, data.constData(), data.size()))
        return failAt("Writing");
    // Only a synced file may replace the old one: after a crash the rename could otherwise survive without the
    // bytes, leaving an empty file where a good one was.
    errno = 0;
    if (::fsync(file.fd) != 0)
        return failAt("Syncing");
    errno = 0;
    if (::close(file.release()) != 0) {
        const int failure = errno != 0 ? errno : EIO;
        ::unlink(temporary.constData());
        return fail(error, fileError(writeCode(failure), path, QStringLiteral("Closing"), failure));
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int failure = errno;
        ::unlink(temporary.constData());
        return fail(error, fileError(writeCode(failure), path, QStringLiteral("Renaming the new file to"), failure));
    }
    // The rename itself reaches the disk with the folder; a failure here loses nothing already written.
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray* data, Error* error)
{
    // Qt resources live inside the program: bounded, and no file of anyone else's.
    if (path.startsWith(u':')) {
        QFile resource(path);
        if (!resource.open(QIODevice::ReadOnly))
            return fail(error, fileError(kFileReadNoSuchFile, path, QStringLiteral("Opening"), ENOENT));
        if (resource.size() > maxBytes)
            return fail(error, fileError(kFileReadTooLarge, path, QStringLiteral("Reading (larger than allowed)"), EFBIG));
        *data = resource.readAll();
        return true;
    }
    Descriptor file;
    // Non-blocking, so that opening a FIFO does not wait for a writer; it is refused below.
    file.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0)
        return fail(error, fileError(readCode(errno), path, QStringLiteral("Opening"), errno));
    struct stat status {};
    if (::fstat(file.fd, &status) != 0)
        return fail(error, fileError(readCode(errno), path, QStringLiteral("Reading the status of"), errno));
    if (!S_ISREG(status.st_mode))
        return fail(error, fileError(kFileReadUnknown, path, QStringLiteral("Reading (not a regular file)"), EINVAL));
    if (status.st_size > maxBytes)
        return fail(error, fileError(kFileReadTooLarge, path, QStringLiteral("Reading (larger than allowed)"), EFBIG));
    QByteArray bytes;
    bytes.resize(qsizetype(status.st_size));
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(file.fd, bytes.data() + done, std::size_t(bytes.size() - done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(error, fileError(readCode(errno), path, QStringLiteral("Reading"), errno));
        }
        if (got == 0)
            break;  // the file shrank while it was read: what arrived stands
        done += got;
    }
    bytes.resize(qsizetype(done));
    *data = std::move(bytes);
    return true;
}

}  // namespace platform
