#include "platform/Paths.h"

#include <QDir>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// The rules ignore relative values: a relative XDG_STATE_HOME would put files wherever the program was started.
QString absoluteEnvironmentPath(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || value[0] != '/')
        return {};
    return QDir::cleanPath(QFile::decodeName(value));
}

QString underHome(const char* relative)
{
    return QDir::cleanPath(homeFolder() + QLatin1Char('/') + QLatin1String(relative));
}

}  // namespace

QString homeFolder()
{
    const QString home = absoluteEnvironmentPath("HOME");
    if (!home.isEmpty())
        return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir
        && result->pw_dir[0] == '/')
        return QDir::cleanPath(QFile::decodeName(result->pw_dir));
    return QDir::rootPath();
}

QString stateHome()
{
    const QString value = absoluteEnvironmentPath("XDG_STATE_HOME");
    return value.isEmpty() ? underHome(".local/state") : value;
}

QString configHome()
{
    const QString value = absoluteEnvironmentPath("XDG_CONFIG_HOME");
    return value.isEmpty() ? underHome(".config") : value;
}

QString dataHome()
{
    const QString value = absoluteEnvironmentPath("XDG_DATA_HOME");
    return value.isEmpty() ? underHome(".local/share") : value;
}

QString runtimeDir()
{
    const QString value = absoluteEnvironmentPath("XDG_RUNTIME_DIR");
    if (!value.isEmpty())
        return value;
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
}

QString userLogsFolder()
{
    return stateHome() + QStringLiteral("/tessaro");
}

}  // namespace platform
