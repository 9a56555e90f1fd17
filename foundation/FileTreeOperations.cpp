#include "foundation/FileTreeOperations.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation::filetree {

namespace {

constexpr std::size_t kCopyChunkBytes = 1 << 20;

QByteArray lastComponent(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

bool fail(platform::Error* error, int errnoValue, const QByteArray& path)
{
    return platform::fail(error, posixError(errnoValue, path));
}

// Closes the descriptor on every way out.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Closes now and reports the result: a failed close can be the only sign of lost data on some file systems.
    int close()
    {
        const int rc = ::close(m_fd);
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

void measure(const QByteArray& path, TreeCounts* counts)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return;
    ++counts->objects;
    if (!lastComponent(path).startsWith('.'))
        ++counts->userVisibleObjects;
    if (S_ISREG(st.st_mode))
        counts->bytes += static_cast<std::uint64_t>(st.st_size);
    if (!S_ISDIR(st.st_mode))
        return;
    std::vector<QByteArray> names;
    if (!listDirectory(path, &names, nullptr))
        return;  // an estimate: the copy itself reports what it cannot read
    for (const QByteArray& name : names)
        measure(childPath(path, name), counts);
}

bool syncPath(const QByteArray& path, platform::Error* error)
{
    FileDescriptor fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid())
        return fail(error, errno, path);
    if (::fsync(fd.get()) != 0)
        return fail(error, errno, path);
    return true;
}

class Copier
{
public:
    explicit Copier(const CopyControl& control) : m_control(control), m_buffer(kCopyChunkBytes) {}

    bool copy(const QByteArray& source, const QByteArray& destination, bool top, platform::Error* error)
    {
        if (isCancelled())
            return fail(error, ECANCELED, source);
        struct stat st {};
        if (::lstat(source.constData(), &st) != 0) {
            const int err = errno;
            return skippable(err, top) || fail(error, err, source);
        }
        if (S_ISDIR(st.st_mode))
            return copyDirectory(source, destination, st, top, error);
        if (S_ISREG(st.st_mode))
            return copyFile(source, destination, st, top, error);
        if (S_ISLNK(st.st_mode)) {
            QByteArray target(static_cast<qsizetype>(st.st_size > 0 ? st.st_size : 4096), '\0');
            const ssize_t length = ::readlink(source.constData(), target.data(), static_cast<size_t>(target.size()));
            if (length < 0)
                return fail(error, errno, source);
            target.truncate(length);
            if (::symlink(target.constData(), destination.constData()) != 0)
                return fail(error, errno, destination);
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::utimensat(AT_FDCWD, destination.constData(), times, AT_SYMLINK_NOFOLLOW);
            return finishedObject(source);
        }
        if (S_ISFIFO(st.st_mode)) {
            if (::mkfifo(destination.constData(), st.st_mode & 07777) != 0)
                return fail(error, errno, destination);
            return finishedObject(source);
        }
        // Sockets and device nodes mean nothing as copies.
        return fail(error, EOPNOTSUPP, source);
    }

private:
    bool isCancelled() const { return m_control.cancelled && m_control.cancelled->load(std::memory_order_relaxed); }

    bool skippable(int err, bool top) const
    {
        return !top && m_control.skipUnreadableSources && (err == EACCES || err == EPERM);
    }

    void report(const QByteArray& path)
    {
        if (m_control.progress)
            m_control.progress(m_done, path);
    }

    bool finishedObject(const QByteArray& path)
    {
        ++m_done.objects;
        if (!lastComponent(path).startsWith('.'))
            ++m_done.userVisibleObjects;
        report(path);
        return true;
    }

    bool copyDirectory(const QByteArray& source, const QByteArray& destination, const struct stat& st, bool top,
                       platform::Error* error)
    {
        std::vector<QByteArray> names;
        platform::Error listError;
        if (!listDirectory(source, &names, &listError)) {
            const int err = static_cast<int>(listError.code());
            return skippable(err, top) || platform::fail(error, listError);
        }
        // Owner-only until the contents are in, so nobody else writes into a half-made copy.
        if (::mkdir(destination.constData(), 0700) != 0)
            return fail(error, errno, destination);
        for (const QByteArray& name : names) {
            if (!copy(childPath(source, name), childPath(destination, name), false, error))
                return false;
        }
        if (::chmod(destination.constData(), st.st_mode & 07777) != 0)
            return fail(error, errno, destination);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, destination.constData(), times, 0);
        if (m_control.syncFiles && !syncPath(destination, error))
            return false;
        return finishedObject(source);
    }

    bool copyFile(const QByteArray& source, const QByteArray& destination, const struct stat& st, bool top,
                  platform::Error* error)
    {
        FileDescriptor in(::open(source.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!in.valid()) {
            const int err = errno;
            return skippable(err, top) || fail(error, err, source);
        }
        FileDescriptor out(::open(destination.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!out.valid())
            return fail(error, errno, destination);
        for (;;) {
            if (isCancelled())
                return fail(error, ECANCELED, source);
            const ssize_t got = ::read(in.get(), m_buffer.data(), m_buffer.size());
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return fail(error, errno, source);
            }
            if (got == 0)
                break;
            for (ssize_t written = 0; written < got;) {
                const ssize_t n = ::write(out.get(), m_buffer.data() + written, static_cast<size_t>(got - written));
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    return fail(error, errno, destination);
                }
                written += n;
            }
            m_done.bytes += static_cast<std::uint64_t>(got);
            report(source);
        }
        if (::fchmod(out.get(), st.st_mode & 07777) != 0)
            return fail(error, errno, destination);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out.get(), times);
        if (m_control.syncFiles && ::fsync(out.get()) != 0)
            return fail(error, errno, destination);
        if (out.close() != 0)
            return fail(error, errno, destination);
        return finishedObject(source);
    }

    const CopyControl& m_control;
    std::vector<char> m_buffer;
    TreeCounts m_done;
};

bool removeBytes(const QByteArray& path, platform::Error* error)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return fail(error, errno, path);
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.constData()) != 0)
            return fail(error, errno, path);
        return true;
    }
    std::vector<QByteArray> names;
    if (!listDirectory(path, &names, error))
        return false;
    for (const QByteArray& name : names) {
        if (!removeBytes(childPath(path, name), error))
            return false;
    }
    if (::rmdir(path.constData()) != 0)
        return fail(error, errno, path);
    return true;
}

}  // namespace

QByteArray childPath(const QByteArray& folder, const QByteArray& name)
{
    QByteArray path = folder;
    if (!path.endsWith('/'))
        path += '/';
    return path + name;
}

platform::Error posixError(int errnoValue, const QByteArray& path)
{
    platform::Error error = platform::Error::posix(errnoValue);
    error.setUserInfoValue(platform::NSFilePathErrorKey, QFile::decodeName(path));
    return error;
}

bool itemExists(const QByteArray& path)
{
    struct stat st {};
    return !path.isEmpty() && ::lstat(path.constData(), &st) == 0;
}

bool itemExists(const QString& path) { return itemExists(QFile::encodeName(path)); }

bool isDirectory(const QByteArray& path)
{
    struct stat st {};
    return !path.isEmpty() && ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isDirectory(const QString& path) { return isDirectory(QFile::encodeName(path)); }

bool listDirectory(const QByteArray& path, std::vector<QByteArray>* names, platform::Error* error)
{
    DIR* dir = ::opendir(path.constData());
    if (!dir)
        return fail(error, errno, path);
    names->clear();
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names->push_back(name);
        errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0)
        return fail(error, readError, path);
    std::sort(names->begin(), names->end());
    return true;
}

bool measureTree(const QString& path, TreeCounts* counts, platform::Error* error)
{
    const QByteArray bytes = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(bytes.constData(), &st) != 0)
        return fail(error, errno, bytes);
    *counts = {};
    measure(bytes, counts);
    return true;
}

bool copyTree(const QString& source, const QString& destination, const CopyControl& control, platform::Error* error)
{
    return copyTree(QFile::encodeName(source), QFile::encodeName(destination), control, error);
}

bool copyTree(const QByteArray& from, const QByteArray& to, const CopyControl& control, platform::Error* error)
{
    if (itemExists(to))
        return fail(error, EEXIST, to);
    // A folder copied into itself would never end.
    if (to.startsWith(from.endsWith('/') ? from : from + '/'))
        return fail(error, EINVAL, to);
    Copier copier(control);
    if (copier.copy(from, to, true, error))
        return true;
    struct stat st {};
    if (::lstat(to.constData(), &st) == 0)
        removeBytes(to, nullptr);
    return false;
}

bool createDirectories(const QString& path, platform::Error* error)
{
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.isEmpty())
        return fail(error, ENOENT, bytes);
    for (qsizetype end = 1; end <= bytes.size(); ++end) {
        if (end < bytes.size() && bytes.at(end) != '/')
            continue;
        const QByteArray prefix = bytes.left(end);
        if (prefix.endsWith('/'))
            continue;
        if (::mkdir(prefix.constData(), 0777) == 0)
            continue;
        const int err = errno;
        struct stat st {};
        if (err == EEXIST && ::stat(prefix.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        return fail(error, err == EEXIST ? ENOTDIR : err, prefix);
    }
    return true;
}

bool removeTree(const QString& path, platform::Error* error) { return removeBytes(QFile::encodeName(path), error); }

bool removeTree(const QByteArray& path, platform::Error* error) { return removeBytes(path, error); }

bool moveItem(const QString& source, const QString& destination, bool copyAcrossDevices, const CopyControl& control,
              platform::Error* error)
{
    return moveItem(QFile::encodeName(source), QFile::encodeName(destination), copyAcrossDevices, control, error);
}

bool moveItem(const QByteArray& from, const QByteArray& to, bool copyAcrossDevices, const CopyControl& control,
              platform::Error* error)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    int err = errno;
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
        // File systems without the no-replace flag: check, then rename.
        struct stat st {};
        if (::lstat(to.constData(), &st) == 0)
            return fail(error, EEXIST, to);
        if (::rename(from.constData(), to.constData()) == 0)
            return true;
        err = errno;
    }
    if (err != EXDEV || !copyAcrossDevices)
        return fail(error, err, from);
    // The source goes only once the copy is known to be on disk.
    CopyControl synced = control;
    synced.syncFiles = true;
    if (!copyTree(from, to, synced, error))
        return false;
    return removeBytes(from, error);
}

}  // namespace foundation::filetree
