#include "update/MVUpdateProcesses.h"

#include "platform/PropertyList.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace update {

namespace {

struct CStrings {
    std::vector<QByteArray> storage;
    std::vector<char*> pointers;
    explicit CStrings(const QStringList& list)
    {
        for (const QString& item : list)
            storage.push_back(item.toLocal8Bit());
        for (QByteArray& bytes : storage)
            pointers.push_back(bytes.data());
        pointers.push_back(nullptr);
    }
};

}  // namespace

pid_t spawnProcess(const QStringList& arguments, const QStringList& environment, bool inheritEnvironment,
                   bool newSession, int stdoutFd)
{
    if (arguments.isEmpty()) {
        errno = EINVAL;
        return -1;
    }
    CStrings argv(arguments);
    CStrings envp(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (newSession)
        flags |= POSIX_SPAWN_SETSID;
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, flags);
    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, argv.pointers[0], &actions, &attributes, argv.pointers.data(),
                                     inheritEnvironment ? environ : envp.pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        errno = result;
        return -1;
    }
    return pid;
}

pid_t startRelaunchJob(pid_t pid, const QString& executable)
{
    // A process that has ended but was not yet reaped by its parent still has its /proc entry, in state Z.
    static const QString script = QStringLiteral(
        "while [ -e \"/proc/$1\" ]; do "
        "s=$(sed -n 's/.*) \\(.\\).*/\\1/p' \"/proc/$1/stat\" 2>/dev/null); [ \"$s\" = Z ] && break; sleep 0.1; "
        "done; exec \"$2\"");
    return spawnProcess({QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                         QString::number(pid), executable},
                        {}, true, true);
}

pid_t openPath(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        const QVariantMap plist =
            platform::readPropertyListFile(path + QStringLiteral("/Info.plist"), nullptr, nullptr, 1 << 20).toMap();
        QString name = plist.value(QStringLiteral("CFBundleExecutable")).toString();
        if (name.isEmpty() || name.contains(QLatin1Char('/')))
            name = QStringLiteral("Tessaro");
        const QString executable = path + QLatin1Char('/') + name;
        if (QFileInfo(executable).isExecutable())
            return spawnProcess({executable}, {}, true, true);
    } else if (info.isFile() && info.isExecutable()) {
        return spawnProcess({path}, {}, true, true);
    }
    return spawnProcess({QStringLiteral("/usr/bin/xdg-open"), path}, {}, true, true);
}

}  // namespace update
