#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// Starting the updater's helper programs without a shell in between and without double forks, so that a helper
// that waits for its parent (MVUpdateLauncher) sees us as that parent.
namespace update {

// posix_spawn of argv[0] with these arguments. `environment` is the whole environment ("NAME=value"); with
// `inheritEnvironment` the process's own is used instead. `newSession` puts the child in a session of its own, so
// it outlives this process's session and terminal. `stdoutFd` >= 0 becomes the child's standard output. Answers
// the pid, or -1 with errno set.
pid_t spawnProcess(const QStringList& arguments, const QStringList& environment, bool inheritEnvironment,
                   bool newSession, int stdoutFd = -1);

// A job in its own session that waits until process `pid` has ended (testing every 0.1 s) and then starts
// `executable`. The shell text is fixed; the pid and the path travel as positional parameters.
pid_t startRelaunchJob(pid_t pid, const QString& executable);

// What "opening" an application path means here: the executable named by a folder's Info.plist, the file itself
// when it is executable, or xdg-open for anything else. Answers the pid or -1.
pid_t openPath(const QString& path);

}  // namespace update
