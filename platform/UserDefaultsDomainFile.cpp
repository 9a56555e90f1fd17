#include "platform/UserDefaultsDomainFile.h"

#include "platform/Log.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

Error posixFileError(int errnoValue, const QString& what, const QString& path)
{
    Error error = Error::posix(errnoValue, what);
    error.setUserInfoValue(NSFilePathErrorKey, path);
    return error;
}

// An exclusive flock() on the lock file, released when this goes out of scope (or the process ends, so a
// crashed writer never leaves the domain locked). flock() locks belong to the open file, so two threads of one
// process exclude each other as two processes do.
class DomainLock
{
public:
    DomainLock() = default;
    DomainLock(const DomainLock&) = delete;
    DomainLock& operator=(const DomainLock&) = delete;
    ~DomainLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool acquire(const QString& lockPath, Error* error)
    {
        const QFileInfo info(lockPath);
        if (!QDir().mkpath(info.absolutePath()))
            return fail(error, posixFileError(errno ? errno : EACCES, QStringLiteral("Cannot make the defaults folder."),
                                              info.absolutePath()));
        m_fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0)
            return fail(error, posixFileError(errno, QStringLiteral("Cannot open the defaults lock file."), lockPath));
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno == EINTR)
                continue;
            return fail(error, posixFileError(errno, QStringLiteral("Cannot lock the defaults domain."), lockPath));
        }
        return true;
    }

private:
    int m_fd = -1;
};

qint64 nanoseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

UserDefaultsDomainFile::UserDefaultsDomainFile(QString path) : m_path(std::move(path)) {}

UserDefaultsDomainFile::Stamp UserDefaultsDomainFile::currentStamp() const
{
    struct stat status {};
    if (::stat(QFile::encodeName(m_path).constData(), &status) != 0)
        return {};
    return Stamp{true,           status.st_dev,
                 status.st_ino,  status.st_size,
                 nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

bool UserDefaultsDomainFile::read(QVariantMap* values, Stamp* stamp, Error* error) const
{
    // Taken before reading: should the file change in between, the stamp is older than the contents and the
    // next check reads again, never the reverse.
    const Stamp before = currentStamp();
    if (stamp)
        *stamp = before;
    values->clear();
    if (!before.exists)
        return true;
    Error readError;
    const QVariant contents = readPropertyListFile(m_path, nullptr, &readError);
    if (contents.isValid()) {
        if (contents.metaType() == QMetaType::fromType<QVariantMap>()) {
            *values = contents.toMap();
            return true;
        }
        MVLog(2, "UserDefaults: %s holds no dictionary; reading it as empty", qUtf8Printable(m_path));
        return true;
    }
    if (readError.domain() == NSCocoaErrorDomain && readError.code() == kFileReadNoSuchFileError)
        return true;  // removed since the stamp was taken
    if (readError.domain() == NSCocoaErrorDomain && readError.code() == kFileReadUnknownError)
        return fail(error, readError);
    MVLog(2, "UserDefaults: %s is damaged (%s); reading it as empty", qUtf8Printable(m_path),
          qUtf8Printable(readError.description()));
    return true;
}

bool UserDefaultsDomainFile::modify(const std::function<bool(QVariantMap&)>& change, QVariantMap* values,
                                    Stamp* stamp, Error* error) const
{
    DomainLock lock;
    if (!lock.acquire(lockPath(), error))
        return false;
    QVariantMap current;
    Stamp currentVersion;
    if (!read(&current, &currentVersion, error))
        return false;
    if (change(current)) {
        if (!writePropertyListFile(m_path, current, PropertyListFormat::Binary, error))
            return false;
        currentVersion = currentStamp();  // nobody else writes while we hold the lock
    }
    if (values)
        *values = std::move(current);
    if (stamp)
        *stamp = currentVersion;
    return true;
}

bool UserDefaultsDomainFile::remove(Error* error) const
{
    DomainLock lock;
    if (!lock.acquire(lockPath(), error))
        return false;
    if (::unlink(QFile::encodeName(m_path).constData()) != 0 && errno != ENOENT)
        return fail(error, posixFileError(errno, QStringLiteral("Cannot remove the defaults domain."), m_path));
    return true;
}

}  // namespace platform
