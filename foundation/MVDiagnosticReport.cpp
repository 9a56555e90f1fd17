#include "foundation/MVDiagnosticReport.h"

#include "platform/Bundle.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>

#include <execinfo.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace foundation {

namespace {

// What the handler needs, prepared in advance. Two slots: the handler reads the one `g_current` names while
// prepareDiagnosticReport() fills the other.
struct Prepared {
    char stateHome[PATH_MAX];
    char logsFolder[PATH_MAX];
    char folder[PATH_MAX];
    char executable[256];
    char identifier[256];
    char version[128];
    char programPath[PATH_MAX];
};

Prepared g_slots[2];
std::atomic<int> g_current{-1};
std::mutex g_prepareMutex;
std::atomic<bool> g_written{false};

bool copyInto(char* target, std::size_t size, const QByteArray& value)
{
    if (std::size_t(value.size()) >= size) {
        target[0] = '\0';
        return false;
    }
    std::memcpy(target, value.constData(), std::size_t(value.size()) + 1);
    return true;
}

QString bundleString(const char* key)
{
    return platform::mainBundleInfoValue(QLatin1String(key)).toString();
}

QString executableName()
{
    const QString executable = bundleString("CFBundleExecutable");
    return executable.isEmpty() ? bundleString("CFBundleName") : executable;
}

// --- Async-signal-safe helpers: no allocation, no locks, no stdio. ---

struct Text {
    char data[PATH_MAX + 512];
    std::size_t length = 0;
    bool complete = true;  // false once something did not fit

    Text() { data[0] = '\0'; }
    void add(const char* s)
    {
        if (!s)
            return;
        while (*s) {
            if (length + 1 >= sizeof data) {
                complete = false;
                return;
            }
            data[length++] = *s++;
        }
        data[length] = '\0';
    }
    void addNumber(unsigned long long value, int minDigits = 1)
    {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value && count < 20);
        while (count < minDigits && count < 20)
            digits[count++] = '0';
        char ordered[24];
        for (int i = 0; i < count; ++i)
            ordered[i] = digits[count - 1 - i];
        ordered[count] = '\0';
        add(ordered);
    }
};

struct UtcTime {
    long long year, month, day, hour, minute, second;
};

// gmtime is not async-signal-safe: days since 1970-01-01 to a proleptic Gregorian date by hand.
UtcTime utcNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    long long days = now.tv_sec / 86400;
    long long rest = now.tv_sec % 86400;
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long mp = (5 * dayOfYear + 2) / 153;
    UtcTime time{};
    time.day = dayOfYear - (153 * mp + 2) / 5 + 1;
    time.month = mp < 10 ? mp + 3 : mp - 9;
    time.year = yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0);
    time.hour = rest / 3600;
    time.minute = rest / 60 % 60;
    time.second = rest % 60;
    return time;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
            return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

bool writeText(int fd, const Text& text)
{
    return writeAll(fd, text.data, text.length);
}

// rename(2) without replacing: two processes of one program failing in the same second keep both logs.
bool renameWithoutReplacing(const char* from, const char* to)
{
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (errno != ENOSYS && errno != EINVAL)
        return false;
#endif
    // A file system without the flag: link(2) refuses an existing name just the same.
    if (::link(from, to) != 0)
        return false;
    ::unlink(from);
    return true;
}

// The ".<executable>_<pid>.tmp" a process writes into before the rename.
QRegularExpression temporaryPattern(const QString& executable)
{
    return QRegularExpression(QStringLiteral("^\\.%1_(\\d+)\\.tmp$").arg(QRegularExpression::escape(executable)));
}

QRegularExpression logPattern(const QString& executable)
{
    return QRegularExpression(
        QStringLiteral("^%1_\\d{4}-\\d\\d-\\d\\d-\\d{6}(-\\d+)?\\.crash$").arg(QRegularExpression::escape(executable)));
}

}  // namespace

QString diagnosticReportsFolder()
{
    return platform::userLogsFolder() + QStringLiteral("/DiagnosticReports");
}

void prepareDiagnosticReport()
{
    std::lock_guard lock(g_prepareMutex);
    const int next = g_current.load() == 0 ? 1 : 0;
    Prepared& slot = g_slots[next];
    const QString executable = executableName();
    // The name becomes part of a path: one holding a separator or nothing at all gets no log.
    const bool usableName = !executable.isEmpty() && !executable.contains(QLatin1Char('/'))
                            && executable != QLatin1String(".") && executable != QLatin1String("..");
    bool complete = usableName && copyInto(slot.stateHome, sizeof slot.stateHome, QFile::encodeName(platform::stateHome()))
                    && copyInto(slot.logsFolder, sizeof slot.logsFolder, QFile::encodeName(platform::userLogsFolder()))
                    // Room for "/<executable>_<date>-<pid>.crash" after the folder.
                    && copyInto(slot.folder, sizeof slot.folder - sizeof slot.executable - 48,
                                QFile::encodeName(diagnosticReportsFolder()))
                    && copyInto(slot.executable, sizeof slot.executable, QFile::encodeName(executable));
    copyInto(slot.identifier, sizeof slot.identifier, bundleString("CFBundleIdentifier").toUtf8());
    copyInto(slot.version, sizeof slot.version, bundleString("CFBundleVersion").toUtf8());
    const ssize_t pathLength = ::readlink("/proc/self/exe", slot.programPath, sizeof slot.programPath - 1);
    slot.programPath[pathLength > 0 ? pathLength : 0] = '\0';
    // The first backtrace() loads the unwinder, which allocates; do it now rather than in the handler.
    void* frames[4];
    backtrace(frames, 4);
    g_current.store(complete ? next : -1);
}

void tidyDiagnosticReports()
{
    const QString executable = executableName();
    if (executable.isEmpty())
        return;
    QDir folder(diagnosticReportsFolder());
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    const QRegularExpression temporary = temporaryPattern(executable);
    const QRegularExpression log = logPattern(executable);
    QStringList logs;
    for (const QString& name : names) {
        if (const QRegularExpressionMatch match = temporary.match(name); match.hasMatch()) {
            // A process still alive may be writing this very file right now.
            const pid_t pid = pid_t(match.captured(1).toLongLong());
            if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH))
                folder.remove(name);
        } else if (log.match(name).hasMatch()) {
            logs << name;
        }
    }
    // The names carry the time in a fixed width, so name order is age order.
    while (logs.size() > kMaxDiagnosticReportsPerProgram - 1)
        folder.remove(logs.takeFirst());
}

void writeDiagnosticReportFromSignalHandler(const char* reason, const char* annotation)
{
    if (g_written.exchange(true))
        return;
    const int current = g_current.load();
    if (current < 0)
        return;
    const Prepared& slot = g_slots[current];
    const int savedErrno = errno;
    ::mkdir(slot.stateHome, 0700);
    ::mkdir(slot.logsFolder, 0700);
    ::mkdir(slot.folder, 0700);

    const UtcTime now = utcNow();
    const pid_t pid = getpid();

    Text temporary;
    temporary.add(slot.folder);
    temporary.add("/.");
    temporary.add(slot.executable);
    temporary.add("_");
    temporary.addNumber((unsigned long long)pid);
    temporary.add(".tmp");

    Text stamp;
    stamp.addNumber((unsigned long long)now.year, 4);
    stamp.add("-");
    stamp.addNumber((unsigned long long)now.month, 2);
    stamp.add("-");
    stamp.addNumber((unsigned long long)now.day, 2);

    Text target;
    target.add(slot.folder);
    target.add("/");
    target.add(slot.executable);
    target.add("_");
    target.add(stamp.data);
    target.add("-");
    target.addNumber((unsigned long long)now.hour, 2);
    target.addNumber((unsigned long long)now.minute, 2);
    target.addNumber((unsigned long long)now.second, 2);
    const std::size_t stemLength = target.length;
    target.add(".crash");
    if (!temporary.complete || !target.complete) {
        errno = savedErrno;
        return;
    }

    // O_EXCL and O_NOFOLLOW: a name planted in our folder is never written through. A leftover of an earlier
    // process with our pid is ours to replace.
    int fd = ::open(temporary.data, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST && ::unlink(temporary.data) == 0)
        fd = ::open(temporary.data, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        errno = savedErrno;
        return;
    }

    Text head;
    head.add("Process:         ");
    head.add(slot.executable);
    head.add(" [");
    head.addNumber((unsigned long long)pid);
    head.add("]\nPath:            ");
    head.add(slot.programPath);
    head.add("\nIdentifier:      ");
    head.add(slot.identifier);
    head.add("\nVersion:         ");
    head.add(slot.version);
    head.add("\nDate/Time:       ");
    head.add(stamp.data);
    head.add(" ");
    head.addNumber((unsigned long long)now.hour, 2);
    head.add(":");
    head.addNumber((unsigned long long)now.minute, 2);
    head.add(":");
    head.addNumber((unsigned long long)now.second, 2);
    head.add(" +0000\n\nReason:          ");
    bool ok = writeText(fd, head) && writeAll(fd, reason ? reason : "", reason ? std::strlen(reason) : 0);
    if (annotation && *annotation) {
        ok = ok && writeAll(fd, "\n\nCrash annotation:\n", 20) && writeAll(fd, annotation, std::strlen(annotation));
    }
    ok = ok && writeAll(fd, "\n\nBacktrace:\n", 13);
    if (ok) {
        void* frames[128];
        const int count = backtrace(frames, 128);
        backtrace_symbols_fd(frames, count, fd);
    }
    // backtrace_symbols_fd reports no failed write; a full disk fails this last line and the sync too.
    ok = ok && writeAll(fd, "\nEnd of report\n", 15) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && !renameWithoutReplacing(temporary.data, target.data) && errno == EEXIST) {
        target.length = stemLength;
        target.data[stemLength] = '\0';
        target.add("-");
        target.addNumber((unsigned long long)pid);
        target.add(".crash");
        ok = target.complete && renameWithoutReplacing(temporary.data, target.data);
    }
    ::unlink(temporary.data);  // gone already after a rename; what a failed write left otherwise
    errno = savedErrno;
}

}  // namespace foundation
