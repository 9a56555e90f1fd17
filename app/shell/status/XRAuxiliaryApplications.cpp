#include "app/shell/status/XRAuxiliaryApplications.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace {

QString& programFolder()
{
    static QString folder;
    return folder;
}

}  // namespace

void XRAuxiliaryApplications::setProgramFolder(const QString& folder)
{
    programFolder() = folder;
}

XRAuxiliaryApplications& XRAuxiliaryApplications::shared()
{
    static XRAuxiliaryApplications* applications = new XRAuxiliaryApplications;
    return *applications;
}

bool XRAuxiliaryApplications::launch(const QString& name, QProcess*& process, QString* errorText)
{
    if (process && process->state() != QProcess::NotRunning)
        return true;
    const QString folder = programFolder().isEmpty() ? QCoreApplication::applicationDirPath() : programFolder();
    const QString path = QDir(folder).filePath(name);
    if (!QFileInfo(path).isExecutable())
        return true;
    delete process;
    process = new QProcess;
    process->setProgram(path);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    if (!process->waitForStarted(5000)) {
        const QString text = process->errorString();
        MVLog(kMVLogLevelError, "Failed to launch %s: %s", qUtf8Printable(name), qUtf8Printable(text));
        if (errorText)
            *errorText = text;
        return false;
    }
    return true;
}

bool XRAuxiliaryApplications::launchRecordingControls()
{
    return launch(kControlsName, m_controls, nullptr);
}

bool XRAuxiliaryApplications::launchScreenMarkup(QString* errorText)
{
    return launch(kPainterName, m_painter, errorText);
}

qint64 XRAuxiliaryApplications::controlsProcessId() const
{
    return m_controls && m_controls->state() == QProcess::Running ? m_controls->processId() : 0;
}

qint64 XRAuxiliaryApplications::painterProcessId() const
{
    return m_painter && m_painter->state() == QProcess::Running ? m_painter->processId() : 0;
}

bool XRAuxiliaryApplications::isTrustedSender(qint64 pid) const
{
    return pid > 0 && (pid == ::getpid() || pid == controlsProcessId() || pid == painterProcessId());
}

void XRAuxiliaryApplications::terminateAll()
{
    for (QProcess* process : {m_controls, m_painter}) {
        if (process && process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(2000))
                process->kill();
        }
    }
}
