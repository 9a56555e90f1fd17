#include "app/shell/preferences/MVAppRelaunch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <spawn.h>

extern char** environ;

namespace relaunch {

QString relauncherPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("MVAppRelaunch"));
}

bool startRelauncher(qint64 processID, const QString& applicationPath, platform::Error* error)
{
    const QString helper = relauncherPath();
    if (!QFileInfo(helper).isExecutable())
        return platform::fail(error, platform::Error::posix(ENOENT, helper));
    const QByteArray program = QFile::encodeName(helper);
    const QByteArray pid = QByteArray::number(processID);
    const QByteArray path = QFile::encodeName(applicationPath);
    // Arguments go to the helper as they are, never through a shell.
    char* const arguments[] = {const_cast<char*>(program.constData()), const_cast<char*>(pid.constData()),
                               const_cast<char*>(path.constData()), nullptr};
    pid_t child = 0;
    if (const int rc = posix_spawn(&child, program.constData(), nullptr, nullptr, arguments, environ); rc != 0)
        return platform::fail(error, platform::Error::posix(rc, helper));
    return true;
}

}  // namespace relaunch
