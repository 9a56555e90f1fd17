#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxBufferedBytes = 64 * 1024;

struct FileOutput {
    QString path;
    int fd = -1;
    int level = -1;
    int flags = 0;
    std::string buffer;  // Lines not yet written; always empty for durable outputs.
};

struct LogState {
    std::mutex mutex;
    // Written under `mutex`, read without it for the early exit of MVLog.
    std::atomic<int> level{kMVLogLevelInfo};
    std::atomic<int> highestWanted{kMVLogLevelInfo};
    // Guarded by `mutex`.
    std::vector<std::unique_ptr<FileOutput>> files;
    bool flushAtExitRegistered = false;
};

LogState& state()
{
    static LogState* s = new LogState;  // Never destroyed: logging must work during static destruction.
    return *s;
}

int threshold(const LogState& s, const FileOutput& out)
{
    return out.level < 0 ? s.level.load(std::memory_order_relaxed) : out.level;
}

// Called with the mutex held.
void recomputeHighestWanted(LogState& s)
{
    int highest = s.level.load(std::memory_order_relaxed);
    for (const auto& out : s.files)
        highest = std::max(highest, threshold(s, *out));
    s.highestWanted.store(highest, std::memory_order_relaxed);
}

void writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;  // A log that cannot be written must not take the program down.
        }
        data += written;
        size -= std::size_t(written);
    }
}

// Called with the mutex held.
void flushOutput(FileOutput& out)
{
    if (out.buffer.empty())
        return;
    writeAll(out.fd, out.buffer.data(), out.buffer.size());
    out.buffer.clear();
}

void flushAllAtExit()
{
    MVLogFlush();
}

std::string timestamp()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + length, sizeof text - length, ".%03ld", now.tv_nsec / 1000000);
    return text;
}

std::string formatLine(int level, const char* message, std::size_t length)
{
    char prefix[160];
    const int prefixLength = std::snprintf(prefix, sizeof prefix, "%s %s[%d:%ld] <%d> ", timestamp().c_str(),
                                           program_invocation_short_name, int(getpid()), long(syscall(SYS_gettid)),
                                           level);
    std::string line;
    line.reserve(std::size_t(prefixLength) + length + 1);
    line.append(prefix, std::size_t(prefixLength));
    line.append(message, length);
    if (length == 0 || message[length - 1] != '\n')
        line.push_back('\n');
    return line;
}

void writeLine(int level, const char* message, std::size_t length)
{
    const std::string line = formatLine(level, message, length);
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    if (level <= s.level.load(std::memory_order_relaxed))
        writeAll(STDERR_FILENO, line.data(), line.size());
    for (const auto& out : s.files) {
        if (level > threshold(s, *out))
            continue;
        if (out->flags & kMVLogFileDurable) {
            writeAll(out->fd, line.data(), line.size());
        } else {
            out->buffer += line;
            if (out->buffer.size() >= kMaxBufferedBytes || level <= kMVLogLevelWarning)
                flushOutput(*out);
        }
    }
}

bool wanted(int level)
{
    return level <= state().highestWanted.load(std::memory_order_relaxed);
}

QString outputKey(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

}  // namespace

void MVLog(int level, const char* format, ...)
{
    if (!wanted(level))
        return;
    char small[512];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0) {
        va_end(args);
        return;
    }
    if (std::size_t(needed) < sizeof small) {
        va_end(args);
        writeLine(level, small, std::size_t(needed));
        return;
    }
    std::string large(std::size_t(needed) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), format, args);
    va_end(args);
    writeLine(level, large.data(), std::size_t(needed));
}

void MVLogString(int level, const QString& message)
{
    if (!wanted(level))
        return;
    const QByteArray utf8 = message.toUtf8();
    writeLine(level, utf8.constData(), std::size_t(utf8.size()));
}

int MVLogGetLevel()
{
    return state().level.load(std::memory_order_relaxed);
}

void MVLogSetLevel(int level)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.level.store(level, std::memory_order_relaxed);
    recomputeHighestWanted(s);
}

bool MVLogStartWritingToFile(const QString& path, int level, int flags)
{
    if (path.isEmpty())
        return false;
    const QString key = outputKey(path);
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    for (const auto& out : s.files) {
        if (out->path == key) {
            flushOutput(*out);
            out->level = level;
            out->flags = flags;
            recomputeHighestWanted(s);
            return true;
        }
    }
    const int fd = ::open(QFile::encodeName(key).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    if (flags & kMVLogFileDurable) {
        char header[256];
        const int length = std::snprintf(header, sizeof header, "==== %s[%d] started logging at %s ====\n",
                                         program_invocation_short_name, int(getpid()), timestamp().c_str());
        writeAll(fd, header, std::size_t(std::min<int>(length, sizeof header - 1)));
    }
    s.files.push_back(std::make_unique<FileOutput>(FileOutput{key, fd, level, flags, {}}));
    recomputeHighestWanted(s);
    if (!s.flushAtExitRegistered) {
        s.flushAtExitRegistered = true;
        std::atexit(flushAllAtExit);
    }
    return true;
}

void MVLogStopWritingToFile(const QString& path)
{
    const QString key = outputKey(path);
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    for (auto it = s.files.begin(); it != s.files.end();) {
        if ((*it)->path == key) {
            flushOutput(**it);
            ::close((*it)->fd);
            it = s.files.erase(it);
        } else {
            ++it;
        }
    }
    recomputeHighestWanted(s);
}

void MVLogFlush()
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    for (const auto& out : s.files)
        flushOutput(*out);
}
