#include "foundation/MVAuthentication.h"

#include "foundation/FileTreeOperations.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <chrono>
#include <thread>

using namespace foundation;

namespace {

const QString kPkexec = QStringLiteral("/usr/bin/pkexec");
const QString kRm = QStringLiteral("/bin/rm");
const QString kCp = QStringLiteral("/bin/cp");
const QString kMv = QStringLiteral("/bin/mv");
const QString kMkdir = QStringLiteral("/bin/mkdir");

// pkexec's own exit codes: the request was dismissed, or the right was not granted (no agent, wrong password).
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;

constexpr auto kRetryDelay = std::chrono::seconds(2);

struct Tool
{
    QString path;
    QStringList options;
    qsizetype pathCount;
};

const Tool* toolNamed(const QString& path)
{
    static const Tool tools[] = {
        {kRm, {QStringLiteral("-R"), QStringLiteral("-d"), QStringLiteral("-f")}, 1},
        {kCp, {QStringLiteral("-f")}, 2},
        {kMv, {QStringLiteral("-f")}, 2},
        {kMkdir, {}, 1},
    };
    for (const Tool& tool : tools) {
        if (tool.path == path)
            return &tool;
    }
    return nullptr;
}

MVPrivilegedRun runProcess(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    MVPrivilegedRun run;
    if (!process.waitForStarted(-1))
        return run;
    process.waitForFinished(-1);
    run.standardError = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (process.exitStatus() == QProcess::CrashExit) {
        run.outcome = MVPrivilegedRun::Outcome::Crashed;
        return run;
    }
    run.outcome = MVPrivilegedRun::Outcome::Exited;
    run.exitCode = process.exitCode();
    return run;
}

QString joinPath(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

}  // namespace

namespace foundation {

bool isAbsoluteNormalizedPath(const QString& path)
{
    return path.startsWith(QLatin1Char('/')) && !path.contains(QChar(0)) && QDir::cleanPath(path) == path;
}

}  // namespace foundation

MVAuthentication& MVAuthentication::sharedInstance()
{
    static MVAuthentication instance;
    return instance;
}

QString MVAuthentication::authorizationErrorString(qint32 status)
{
    switch (status) {
    case errAuthorizationSuccess:
        return QStringLiteral("The operation completed successfully.");
    case errAuthorizationInvalidSet:
        return QStringLiteral("The set parameter is invalid.");
    case errAuthorizationInvalidRef:
        return QStringLiteral("The authorization parameter is invalid.");
    case errAuthorizationInvalidTag:
        return QStringLiteral("The tag parameter is invalid.");
    case errAuthorizationInvalidPointer:
        return QStringLiteral("The authorizedRights parameter is invalid.");
    case errAuthorizationDenied:
        return QStringLiteral("The authorization was denied.");
    case errAuthorizationCanceled:
        return QStringLiteral("The authorization was cancelled by the user.");
    case errAuthorizationInteractionNotAllowed:
        return QStringLiteral("The authorization was denied since no user interaction was possible.");
    case errAuthorizationInternal:
        return QStringLiteral("something else went wrong");
    case errAuthorizationExternalizeNotAllowed:
        return QStringLiteral("authorization externalization denied");
    case errAuthorizationInternalizeNotAllowed:
        return QStringLiteral("authorization internalization denied");
    case errAuthorizationInvalidFlags:
        return QStringLiteral("invalid option flag(s)");
    case errAuthorizationToolExecuteFailure:
        return QStringLiteral("cannot execute privileged tool");
    case errAuthorizationToolEnvironmentError:
        return QStringLiteral("The privileged tool failed to return a success or error code.");
    case errAuthorizationBadAddress:
        return QStringLiteral("invalid socket address requested");
    default:
        return QString(QLatin1String(""));
    }
}

bool MVAuthentication::commandLineForTask(const QString& toolPath, const QStringList& arguments, QString* program,
                                          QStringList* programArguments)
{
    const Tool* tool = toolNamed(toolPath);
    if (!tool)
        return false;
    QStringList options;
    qsizetype i = 0;
    while (i < arguments.size() && tool->options.contains(arguments.at(i)))
        options.append(arguments.at(i++));
    if (i < arguments.size() && arguments.at(i) == QLatin1String("--"))
        ++i;
    const QStringList paths = arguments.mid(i);
    if (paths.size() != tool->pathCount)
        return false;
    for (const QString& path : paths) {
        if (!isAbsoluteNormalizedPath(path))
            return false;
    }
    *program = kPkexec;
    *programArguments = QStringList{toolPath} + options + QStringList{QStringLiteral("--")} + paths;
    return true;
}

void MVAuthentication::setRunner(Runner runner)
{
    std::lock_guard lock(m_mutex);
    m_runner = std::move(runner);
}

qint32 MVAuthentication::runOnce(const QString& program, const QStringList& arguments)
{
    Runner runner;
    {
        std::lock_guard lock(m_mutex);
        runner = m_runner;
    }
    const MVPrivilegedRun run = runner ? runner(program, arguments) : runProcess(program, arguments);
    switch (run.outcome) {
    case MVPrivilegedRun::Outcome::FailedToStart:
        MVLog(kMVLogLevelError, "Could not start %s", qUtf8Printable(program));
        return errAuthorizationToolExecuteFailure;
    case MVPrivilegedRun::Outcome::Crashed:
        return errAuthorizationToolEnvironmentError;
    case MVPrivilegedRun::Outcome::Exited:
        break;
    }
    switch (run.exitCode) {
    case 0:
        return errAuthorizationSuccess;
    case kPkexecDismissed:
        return errAuthorizationCanceled;
    case kPkexecNotAuthorized:
        return errAuthorizationDenied;
    default:
        MVLog(kMVLogLevelError, "%s exited with %d: %s", qUtf8Printable(arguments.value(0)), run.exitCode,
              qUtf8Printable(run.standardError));
        return errAuthorizationInternal;
    }
}

qint32 MVAuthentication::executeTask(const QString& toolPath, const QStringList& arguments, quint32 options)
{
    (void)options;
    QString program;
    QStringList programArguments;
    if (!commandLineForTask(toolPath, arguments, &program, &programArguments)) {
        MVLog(kMVLogLevelError, "Refused to run %s with %s", qUtf8Printable(toolPath),
              qUtf8Printable(arguments.join(QLatin1Char(' '))));
        return errAuthorizationToolExecuteFailure;
    }
    qint32 status = runOnce(program, programArguments);
    if (status == errAuthorizationToolEnvironmentError) {
        std::this_thread::sleep_for(kRetryDelay);
        status = runOnce(program, programArguments);
    }
    return status;
}

bool MVAuthentication::createFolderAtPath(const QString& path, platform::Error* error)
{
    (void)error;
    if (filetree::itemExists(path))
        return true;
    const qint32 status = executeTask(kMkdir, {path}, 0);
    if (status == errAuthorizationSuccess)
        return true;
    if (status != errAuthorizationCanceled)
        MVLogString(kMVLogLevelError, QStringLiteral("Could not create folder. %1").arg(authorizationErrorString(status)));
    return false;
}

bool MVAuthentication::createFoldersInPath(const QString& path, platform::Error* error)
{
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString root = path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    QString partial;
    for (const QString& component : components) {
        partial = partial.isEmpty() ? root + component : partial + QLatin1Char('/') + component;
        if (!filetree::itemExists(partial) && !createFolderAtPath(partial, error))
            return false;
    }
    return true;
}

namespace {

bool statusToResult(qint32 status, const QString& description, platform::Error* error)
{
    if (status == errAuthorizationSuccess)
        return true;
    if (status == errAuthorizationCanceled)
        return false;
    return platform::fail(error, platform::Error(platform::NSOSStatusErrorDomain, status,
                                                 {{platform::NSLocalizedDescriptionKey, description},
                                                  {platform::NSLocalizedRecoverySuggestionErrorKey,
                                                   MVAuthentication::authorizationErrorString(status)}}));
}

}  // namespace

bool MVAuthentication::movePath(const QString& fromPath, const QString& toPath, platform::Error* error)
{
    const qint32 status = executeTask(kMv, {QStringLiteral("-f"), fromPath, toPath}, 0);
    return statusToResult(status, QStringLiteral("Could not move the file."), error);
}

bool MVAuthentication::removeItemAtPath(const QString& path, platform::Error* error)
{
    if (!filetree::itemExists(path))
        return false;
    QStringList arguments{QStringLiteral("-f")};
    if (filetree::isDirectory(path))
        arguments.append(QStringLiteral("-R"));
    arguments.append(path);
    const qint32 status = executeTask(kRm, arguments, 0);
    return statusToResult(status, QStringLiteral("Could not remove the file."), error);
}

namespace foundation {

qint32 authorizedRemoveFileAtPath(const QString& path, bool removeDirectories, bool recursive)
{
    QStringList arguments;
    if (recursive)
        arguments.append(QStringLiteral("-R"));
    if (removeDirectories)
        arguments.append(QStringLiteral("-d"));
    arguments << QStringLiteral("-f") << path;
    return MVAuthentication::sharedInstance().executeTask(kRm, arguments, 0);
}

qint32 authorizedCopyPath(const QString& fromPath, const QString& toPath, bool replace)
{
    QStringList arguments;
    if (replace)
        arguments.append(QStringLiteral("-f"));
    arguments << fromPath << toPath;
    return MVAuthentication::sharedInstance().executeTask(kCp, arguments, 0);
}

qint32 authorizedMovePath(const QString& fromPath, const QString& toPath, bool replace)
{
    QStringList arguments;
    if (replace)
        arguments.append(QStringLiteral("-f"));
    arguments << fromPath << toPath;
    return MVAuthentication::sharedInstance().executeTask(kMv, arguments, 0);
}

qint32 authorizedMoveContentsOfDirectoryAtPath(const QString& fromFolder, const QString& intoFolder, bool replace)
{
    std::vector<QByteArray> names;
    platform::Error listError;
    if (fromFolder.isEmpty() || !filetree::listDirectory(QFile::encodeName(fromFolder), &names, &listError)) {
        MVLogString(kMVLogLevelError, QStringLiteral("Could not list %1: %2").arg(fromFolder, listError.description()));
        return errAuthorizationInternal;
    }
    for (const QByteArray& entry : names) {
        if (entry.startsWith('.'))
            continue;
        const QString name = QFile::decodeName(entry);
        const QString destination = joinPath(intoFolder, name);
        if (replace && filetree::itemExists(destination)) {
            const bool folder = filetree::isDirectory(destination);
            if (const qint32 status = authorizedRemoveFileAtPath(destination, folder, folder))
                return status;
        }
        if (!filetree::itemExists(destination)) {
            if (const qint32 status = authorizedMovePath(joinPath(fromFolder, name), destination, false))
                return status;
        }
    }
    return errAuthorizationSuccess;
}

}  // namespace foundation
