#include "foundation/MVBinaryFileStream.h"

#include "platform/Assert.h"
#include "platform/Exception.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The platform's file-write codes, so that callers tell a full disk from a refused one.
constexpr qint64 kFileWriteUnknownError = 512;
constexpr qint64 kFileWriteNoPermissionError = 513;
constexpr qint64 kFileWriteOutOfSpaceError = 640;
constexpr qint64 kFileWriteVolumeReadOnlyError = 642;

qint64 fileWriteCode(int errnoValue)
{
    switch (errnoValue) {
    case ENOSPC:
    case EDQUOT:
        return kFileWriteOutOfSpaceError;
    case EACCES:
    case EPERM:
        return kFileWriteNoPermissionError;
    case EROFS:
        return kFileWriteVolumeReadOnlyError;
    default:
        return kFileWriteUnknownError;
    }
}

QString errnoText(int errnoValue)
{
    return QString::fromLocal8Bit(std::strerror(errnoValue));
}

// Package files come from anywhere: only a regular file is read, so that a link to a device neither reads
// without end nor a FIFO blocks the open. errno is EINVAL for anything else.
std::FILE* openRegularFileForReading(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    const int failure = ::fstat(fd, &status) != 0 ? errno : !S_ISREG(status.st_mode) ? EINVAL : 0;
    if (failure != 0) {
        ::close(fd);
        errno = failure;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        const int failure = errno;
        ::close(fd);
        errno = failure;
    }
    return file;
}

}  // namespace

MVBinaryFileStream::MVBinaryFileStream(const QString& filePath) : m_filePath(filePath)
{
    MV_ASSERT(!filePath.isNull() && "filePath != nil");
}

MVBinaryFileStream::~MVBinaryFileStream()
{
    close();
}

std::FILE* MVBinaryFileStream::requireFile() const
{
    MV_METHOD_ASSERT(m_file, QStringLiteral("MVBinaryStream has no FILE"));
    return m_file.get();
}

bool MVBinaryFileStream::open(qint64 options, platform::Error* error)
{
    close();
    setLittleEndian(littleEndianFromOptions(options));

    const bool read = options & MVBinaryStreamOpenRead;
    const bool write = options & MVBinaryStreamOpenWrite;
    // "e" is close-on-exec. Without read or write the mode has no access letter and fopen refuses it.
    const char* mode = read && write ? "w+be" : read ? "rbe" : write ? "wbe" : "be";
    errno = 0;
    std::FILE* file = read && !write ? openRegularFileForReading(QFile::encodeName(m_filePath))
                                     : std::fopen(QFile::encodeName(m_filePath).constData(), mode);
    if (!file) {
        const int failure = errno;
        m_lastErrorCode = failure;
        return platform::fail(
            error, platform::Error(platform::NSPOSIXErrorDomain, failure,
                                   {{platform::NSLocalizedDescriptionKey, QStringLiteral("Could not open file %1").arg(m_filePath)},
                                    {platform::NSLocalizedFailureReasonErrorKey,
                                     QStringLiteral("MVBinaryStream: failed to open %1. Error (%2) %3")
                                         .arg(m_filePath)
                                         .arg(failure)
                                         .arg(errnoText(failure))}}));
    }
    m_file.reset(file);
    m_openForWriting = write;
    m_lastErrorCode = 0;
    m_firstFlushError = 0;
    return true;
}

void MVBinaryFileStream::close()
{
    if (!m_file) {
        m_lastErrorCode = 0;
        return;
    }
    errno = 0;
    m_lastErrorCode = std::fclose(m_file.release()) == 0 ? 0 : errno;
}

void MVBinaryFileStream::flush()
{
    if (!m_file)
        return;
    errno = 0;
    m_lastErrorCode = std::fflush(m_file.get()) == 0 ? 0 : errno;
    noteFlushError();
}

void MVBinaryFileStream::noteFlushError()
{
    if (m_lastErrorCode > 0 && m_firstFlushError == 0)
        m_firstFlushError = int(m_lastErrorCode);
}

bool MVBinaryFileStream::finish(platform::Error* error)
{
    if (!m_file)
        return true;
    // Keep the first failure: it is the one that lost data; later steps often fail only because of it.
    int failure = 0;
    errno = 0;
    if (m_openForWriting) {
        if (std::fflush(m_file.get()) != 0)
            failure = errno;
        // Pipes and devices cannot be synced; nothing is lost by that.
        if (::fsync(fileno(m_file.get())) != 0 && errno != EINVAL && errno != EROFS && failure == 0)
            failure = errno;
    }
    if (std::fclose(m_file.release()) != 0 && failure == 0)
        failure = errno;
    // A flush that failed on the way may have dropped bytes that a later flush cannot bring back.
    if (m_firstFlushError != 0)
        failure = m_firstFlushError;
    m_firstFlushError = 0;
    m_lastErrorCode = failure;
    if (failure == 0)
        return true;

    QVariantMap info;
    info.insert(platform::NSLocalizedDescriptionKey, QStringLiteral("Could not write file %1").arg(m_filePath));
    info.insert(platform::NSLocalizedFailureReasonErrorKey, QStringLiteral("MVBinaryStream: failed to finish %1. Error (%2) %3")
                                                                .arg(m_filePath)
                                                                .arg(failure)
                                                                .arg(errnoText(failure)));
    info.insert(platform::NSFilePathErrorKey, m_filePath);
    info.insert(platform::NSUnderlyingErrorKey, QVariant::fromValue(platform::Error::posix(failure)));
    return platform::fail(error, platform::Error(platform::NSCocoaErrorDomain, fileWriteCode(failure), info));
}

bool MVBinaryFileStream::isEndOfFile()
{
    if (!m_file || std::feof(m_file.get()))
        return true;
    return position() == qint64(length());
}

qint64 MVBinaryFileStream::lastErrorCode() const
{
    return m_file ? m_lastErrorCode : -1;
}

std::uint64_t MVBinaryFileStream::length()
{
    if (!m_file)
        return 0;
    std::FILE* file = m_file.get();
    const off_t here = ftello(file);
    errno = 0;
    if (fseeko(file, 0, SEEK_END) != 0) {
        m_lastErrorCode = errno;
        return 0;
    }
    const off_t end = ftello(file);
    fseeko(file, here, SEEK_SET);
    return end < 0 ? 0 : std::uint64_t(end);
}

void MVBinaryFileStream::setLength(std::uint64_t)
{
    platform::raise(platform::NSInvalidArgumentException,
                    QStringLiteral("-[MVBinaryFileStream setLength:]: unrecognized selector sent to instance"));
}

qint64 MVBinaryFileStream::position()
{
    if (!m_file)
        return 0;
    errno = 0;
    const off_t position = ftello(m_file.get());
    if (position < 0) {
        m_lastErrorCode = errno;
        return -1;
    }
    m_lastErrorCode = 0;
    return position;
}

void MVBinaryFileStream::setPosition(qint64 position)
{
    if (!m_file)
        return;
    errno = 0;
    m_lastErrorCode = fseeko(m_file.get(), off_t(position), SEEK_SET) == 0 ? 0 : errno;
}

std::uint64_t MVBinaryFileStream::writeData(const void* bytes, std::uint64_t length)
{
    std::FILE* file = requireFile();
    if (length == 0) {
        m_lastErrorCode = 0;
        return 0;
    }
    errno = 0;
    const std::size_t written = std::fwrite(bytes, 1, length, file);
    m_lastErrorCode = written < length ? (errno ? errno : EIO) : 0;
    noteFlushError();
    return written;
}

std::uint64_t MVBinaryFileStream::readData(void* buffer, std::uint64_t length)
{
    std::FILE* file = requireFile();
    if (length == 0) {
        m_lastErrorCode = 0;
        return 0;
    }
    errno = 0;
    const std::size_t read = std::fread(buffer, 1, length, file);
    if (read == length) {
        m_lastErrorCode = 0;
        return read;
    }
    const int failure = errno;
    m_lastErrorCode = failure;
    if (std::feof(file))
        platform::raise(MVBinaryStreamEndOfStreamException, QStringLiteral("MVBinaryStream reached EOF"));
    platform::raise(MVBinaryStreamReadErrorException, QStringLiteral("Error %1 when reading").arg(failure),
                    {{QStringLiteral("errno"), failure}});
}
