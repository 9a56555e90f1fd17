#include "foundation/MVCrashInfoLog.h"

#include "platform/Bundle.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <atomic>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation {

namespace {

// What the signal handler needs, prepared in advance. Two slots: the handler reads the one `g_current` names
// while updateCrashInfoLogLocation() fills the other.
struct SignalSlot {
    char stateHome[PATH_MAX];
    char folder[PATH_MAX];
    char path[PATH_MAX];
    char version[128];
};

SignalSlot g_slots[2];
std::atomic<int> g_current{-1};
std::mutex g_updateMutex;
std::atomic<bool> g_recorded{false};

QString bundleString(const char* key)
{
    return platform::mainBundleInfoValue(QLatin1String(key)).toString();
}

bool copyInto(char* target, std::size_t size, const QByteArray& value)
{
    if (std::size_t(value.size()) >= size)
        return false;
    std::memcpy(target, value.constData(), std::size_t(value.size()) + 1);
    return true;
}

// --- Async-signal-safe helpers: no allocation, no locks, no stdio. ---

struct Text {
    char data[PATH_MAX + 64];
    std::size_t length = 0;
    void add(const char* s)
    {
        while (*s && length + 1 < sizeof data)
            data[length++] = *s++;
        data[length] = '\0';
    }
    void addNumber(long long value, int minDigits = 1)
    {
        char digits[24];
        int count = 0;
        const bool negative = value < 0;
        unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                                : static_cast<unsigned long long>(value);
        do {
            digits[count++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude && count < 23);
        while (count < minDigits && count < 23)
            digits[count++] = '0';
        if (negative)
            add("-");
        char reversed[24];
        for (int i = 0; i < count; ++i)
            reversed[i] = digits[count - 1 - i];
        reversed[count] = '\0';
        add(reversed);
    }
};

void writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        size -= std::size_t(written);
    }
}

void writeString(int fd, const char* s)
{
    if (s)
        writeAll(fd, s, std::strlen(s));
}

// The current UTC time as the platform's date description, "2024-05-01 10:11:12 +0000", without gmtime.
void addDate(Text& text)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    long long seconds = now.tv_sec;
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    // Days since 1970-01-01 to a civil date (proleptic Gregorian).
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long mp = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    text.addNumber(year, 4);
    text.add("-");
    text.addNumber(month, 2);
    text.add("-");
    text.addNumber(day, 2);
    text.add(" ");
    text.addNumber(rest / 3600, 2);
    text.add(":");
    text.addNumber(rest / 60 % 60, 2);
    text.add(":");
    text.addNumber(rest % 60, 2);
    text.add(" +0000");
}

}  // namespace

QString crashInfoLogPath()
{
    return platform::userLogsFolder() + QLatin1Char('/') + bundleString("CFBundleName")
           + QStringLiteral(" Crash Info.log");
}

void writeCrashInfoLog(const QString& message)
{
    g_recorded.store(true);
    const QString path = crashInfoLogPath();
    QDir().mkpath(platform::userLogsFolder());
    const QString content = QStringLiteral("Date: %1\nPID: %2\nVersion: %3\nInfo:\n")
                                .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")),
                                     QString::number(qint64(getpid())), bundleString("CFBundleVersion"))
                            + message;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(content.toUtf8());
    file.commit();
}

void updateCrashInfoLogLocation()
{
    std::lock_guard lock(g_updateMutex);
    const int next = g_current.load() == 0 ? 1 : 0;
    SignalSlot& slot = g_slots[next];
    const bool complete = copyInto(slot.stateHome, sizeof slot.stateHome, QFile::encodeName(platform::stateHome()))
                          && copyInto(slot.folder, sizeof slot.folder, QFile::encodeName(platform::userLogsFolder()))
                          && copyInto(slot.path, sizeof slot.path - 32, QFile::encodeName(crashInfoLogPath()));
    if (!copyInto(slot.version, sizeof slot.version, bundleString("CFBundleVersion").toUtf8()))
        slot.version[0] = '\0';
    g_current.store(complete ? next : -1);
}

void writeCrashInfoLogFromSignalHandler(const char* message, const char* detail)
{
    if (g_recorded.exchange(true))
        return;
    const int current = g_current.load();
    if (current < 0)
        return;
    const SignalSlot& slot = g_slots[current];
    ::mkdir(slot.stateHome, 0700);
    ::mkdir(slot.folder, 0700);

    Text temporary;
    temporary.add(slot.path);
    temporary.add(".");
    temporary.addNumber(getpid());
    temporary.add(".tmp");
    const int fd = ::open(temporary.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    Text head;
    head.add("Date: ");
    addDate(head);
    head.add("\nPID: ");
    head.addNumber(getpid());
    head.add("\nVersion: ");
    head.add(slot.version);
    head.add("\nInfo:\n");
    writeAll(fd, head.data, head.length);
    writeString(fd, message);
    if (detail) {
        writeAll(fd, "\n", 1);
        writeString(fd, detail);
    }
    ::close(fd);
    ::rename(temporary.data, slot.path);
}

}  // namespace foundation
