#pragma once

#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include <functional>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Root reads, writes and removes anywhere, so a permission failure can only be shown by an ordinary user. When the
// tests run as root, `check` runs in a child process as uid and gid 65534 (nobody), after every path in `owned`
// (and everything below it) has been given to that user; the answer is the child's. Otherwise `check` runs here.
// `check` reports through its result only: expectations inside a child are not seen by the test.
inline bool runAsUnprivilegedUser(const std::function<bool()>& check, const QStringList& owned = {})
{
    if (::geteuid() != 0)
        return check();
    constexpr uid_t kNobody = 65534;
    for (const QString& path : owned) {
        if (::lchown(QFile::encodeName(path).constData(), kNobody, kNobody) != 0)
            return false;
        QDirIterator entries(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            if (::lchown(QFile::encodeName(entries.next()).constData(), kNobody, kNobody) != 0)
                return false;
        }
    }
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
