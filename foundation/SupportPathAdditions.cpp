#include "foundation/SupportPathAdditions.h"

#include "platform/Bundle.h"
#include "platform/Paths.h"

#include <QDir>

#include <mutex>

#include <sys/stat.h>

namespace appkit {
namespace {

std::mutex g_delegateMutex;
std::function<QString()> g_delegateAnswer;  // guarded by g_delegateMutex

// Asks outside the lock, so that an answer may itself use these functions.
bool delegateAnswer(QString* answer)
{
    std::function<QString()> delegate;
    {
        std::lock_guard lock(g_delegateMutex);
        delegate = g_delegateAnswer;
    }
    if (!delegate)
        return false;
    *answer = delegate();
    return true;
}

QString bundleString(const QString& key)
{
    const QVariant value = platform::mainBundleInfoValue(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString firstDataDir()
{
    const QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            return dir;
    return QStringLiteral("/usr/local/share");
}

QString supportBase(unsigned domainMask)
{
    const QString suite = QStringLiteral("tessaro");
    if (domainMask & NSUserDomainMask)
        return QDir(platform::dataHome()).filePath(suite);
    if (domainMask & NSLocalDomainMask)
        return QDir(firstDataDir()).filePath(suite);
    if (domainMask & NSSystemDomainMask)
        return QDir(QStringLiteral("/usr/share")).filePath(suite);
    return {};
}

QString appended(const QString& folder, const QString& name)
{
    if (folder.isNull() || name.isNull())
        return {};
    return QDir(folder).filePath(name);
}

// Any file-system object counts, a dangling symbolic link included.
bool somethingExistsAt(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

void createIfMissing(const QString& path)
{
    if (!path.isEmpty() && !somethingExistsAt(path))
        QDir().mkpath(path);
}

}  // namespace

void setApplicationSupportFolderNameDelegate(std::function<QString()> answer)
{
    std::lock_guard lock(g_delegateMutex);
    g_delegateAnswer = std::move(answer);
}

QString applicationSupportFolderName()
{
    QString answer;
    if (delegateAnswer(&answer))
        return answer;
    return bundleString(QStringLiteral("CFBundleIdentifier"));
}

QString mv_applicationSupportFolderName()
{
    QString answer;
    if (delegateAnswer(&answer))
        return answer;
    const QString configured = bundleString(QStringLiteral("MVApplicationSupportFolderName"));
    if (!configured.isNull())
        return configured;
    return bundleString(QStringLiteral("CFBundleIdentifier"));
}

QString applicationSupportDirectory(unsigned domainMask)
{
    return appended(supportBase(domainMask), applicationSupportFolderName());
}

QString mv_applicationSupportDirectory(unsigned domainMask)
{
    return appended(supportBase(domainMask), mv_applicationSupportFolderName());
}

QString directoryInApplicationSupportDirectory(const QString& name, unsigned domainMask, bool createDirectories)
{
    const QString path = appended(applicationSupportDirectory(domainMask), name);
    if (createDirectories)
        createIfMissing(path);
    return path;
}

QString pathInApplicationSupportDirectory(const QString& name, unsigned domainMask, bool createDirectories)
{
    const QString folder = applicationSupportDirectory(domainMask);
    if (createDirectories)
        createIfMissing(folder);
    return appended(folder, name);
}

QString mv_pathInApplicationSupportDirectory(const QString& name, unsigned domainMask, bool isDirectory,
                                             bool createDirectories)
{
    const QString folder = mv_applicationSupportDirectory(domainMask);
    const QString path = appended(folder, name);
    if (!createDirectories)
        return path;
    createIfMissing(folder);
    if (isDirectory)
        createIfMissing(path);
    return path;
}

}  // namespace appkit
