// Opens an application once the process that started it has ended: MVUpdateLauncher <pid> <path> <"debug" or "">.

#include "update/MVUpdateProcesses.h"

#include <QString>

#include <cstdlib>
#include <syslog.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 1;
    // The launcher is a direct child of the process it waits for; when that ends, the launcher gets a new parent.
    const pid_t pid = pid_t(std::strtol(argv[1], nullptr, 10));
    const QString path = QString::fromLocal8Bit(argv[2]);
    const bool debug = QString::fromLocal8Bit(argv[3]) == QLatin1String("debug");
    if (debug)
        syslog(LOG_NOTICE, "MVUpdateLauncher is waiting for app to terminate...");
    while (::getppid() == pid)
        ::sleep(1);
    if (debug)
        syslog(LOG_NOTICE, "MVUpdateLauncher will launch %s", argv[2]);
    update::openPath(path);
    return 0;
}
