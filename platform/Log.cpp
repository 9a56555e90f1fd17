#include "platform/Log.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace {

struct FileOutput {
    QString path;
    FILE* file = nullptr;
    int level = -1;
};

struct LogState {
    std::mutex mutex;
    int level = 5;
    std::vector<FileOutput> files;
};

LogState& state()
{
    static LogState* s = new LogState;  // never destroyed: logging must work during static destruction
    return *s;
}

void writeLine(int level, const QByteArray& message)
{
    LogState& s = state();
    const QByteArray stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
    std::lock_guard lock(s.mutex);
    const bool toConsole = level <= s.level;
    if (toConsole)
        std::fprintf(stderr, "%s [%d] %s\n", stamp.constData(), level, message.constData());
    for (FileOutput& out : s.files) {
        const int limit = out.level < 0 ? s.level : out.level;
        if (level <= limit)
            std::fprintf(out.file, "%s [%d] %s\n", stamp.constData(), level, message.constData());
    }
}

}  // namespace

void MVLog(int level, const char* format, ...)
{
    {
        LogState& s = state();
        std::lock_guard lock(s.mutex);
        bool wanted = level <= s.level;
        for (const FileOutput& out : s.files)
            wanted = wanted || level <= (out.level < 0 ? s.level : out.level);
        if (!wanted)
            return;
    }
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    QByteArray message(needed > 0 ? needed : 0, Qt::Uninitialized);
    if (needed > 0)
        std::vsnprintf(message.data(), size_t(needed) + 1, format, args);
    va_end(args);
    writeLine(level, message);
}

void MVLogString(int level, const QString& message)
{
    MVLog(level, "%s", qUtf8Printable(message));
}

int MVLogGetLevel()
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    return s.level;
}

void MVLogSetLevel(int level)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.level = level;
}

bool MVLogStartWritingToFile(const QString& path, int level, int flags)
{
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "a");
    if (!file)
        return false;
    if (flags & 1) {
        const QByteArray name = QCoreApplication::applicationName().toUtf8();
        std::fprintf(file, "---- %s [%d] %s ----\n", name.constData(), int(getpid()),
                     QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8().constData());
    }
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.files.push_back(FileOutput{path, file, level});
    return true;
}

void MVLogStopWritingToFile(const QString& path)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    for (auto it = s.files.begin(); it != s.files.end();) {
        if (it->path == path) {
            std::fclose(it->file);
            it = s.files.erase(it);
        } else {
            ++it;
        }
    }
}

void MVLogFlush()
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    std::fflush(stderr);
    for (FileOutput& out : s.files)
        std::fflush(out.file);
}
