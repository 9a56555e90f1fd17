#include "update/MVUpdateHost.h"

#include "platform/Bundle.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

#include <mutex>
#include <sys/statvfs.h>

namespace {

std::mutex g_mutex;
std::unique_ptr<MVUpdateHost> g_host;
QString g_versionOverride;
bool g_hasVersionOverride = false;

QString defaultBundlePath()
{
    if (!QCoreApplication::instance())
        return {};
    const QString folder = QCoreApplication::applicationDirPath();
    const QVariant info = platform::readPropertyListFile(folder + QStringLiteral("/Info.plist"), nullptr, nullptr);
    if (info.toMap().value(QStringLiteral("CFBundleIdentifier")).toString() == platform::kApplicationBundleIdentifier)
        return folder;
    return {};
}

}  // namespace

MVUpdateHost& MVUpdateHost::host()
{
    std::lock_guard lock(g_mutex);
    if (!g_host)
        g_host = std::make_unique<MVUpdateHost>(defaultBundlePath());
    return *g_host;
}

void MVUpdateHost::setSharedBundlePath(const QString& bundlePath)
{
    std::lock_guard lock(g_mutex);
    g_host = std::make_unique<MVUpdateHost>(bundlePath);
    g_hasVersionOverride = false;
}

MVUpdateHost::MVUpdateHost(const QString& bundlePath)
    : mBundlePath(bundlePath.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(bundlePath).absoluteFilePath()))
{
    if (hasBundle()) {
        mInfo = platform::readPropertyListFile(mBundlePath + QStringLiteral("/Info.plist"), nullptr, nullptr).toMap();
    } else {
        mInfo = platform::mainBundleInfo();
    }
    mName = mInfo.value(QStringLiteral("CFBundleDisplayName")).toString();
    if (mName.isEmpty())
        mName = mInfo.value(QStringLiteral("CFBundleName")).toString();
    if (mName.isEmpty() && hasBundle())
        mName = QFileInfo(mBundlePath).completeBaseName();
    mVersion = mInfo.value(QStringLiteral("CFBundleVersion")).toString();
    mDisplayVersion = mInfo.value(QStringLiteral("CFBundleShortVersionString")).toString();
    if (mDisplayVersion.isEmpty())
        mDisplayVersion = mVersion;
    int major = 0, minor = 0, patch = 0;
    systemVersion(&major, &minor, &patch);
    mSystemVersionString = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

QString MVUpdateHost::bundleIdentifier() const
{
    return mInfo.value(QStringLiteral("CFBundleIdentifier")).toString();
}

QString MVUpdateHost::executablePath() const
{
    if (!hasBundle())
        return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    QString name = mInfo.value(QStringLiteral("CFBundleExecutable")).toString();
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") || name == QLatin1String("."))
        name = QStringLiteral("Tessaro");
    return mBundlePath + QLatin1Char('/') + name;
}

QString MVUpdateHost::version() const
{
    std::lock_guard lock(g_mutex);
    return this == g_host.get() && g_hasVersionOverride ? g_versionOverride : mVersion;
}

void MVUpdateHost::setVersion(const QString& version)
{
    std::lock_guard lock(g_mutex);
    if (this == g_host.get()) {
        g_versionOverride = version;
        g_hasVersionOverride = true;
    } else {
        mVersion = version;
    }
}

QByteArray MVUpdateHost::publicKey() const
{
    const QVariant value = mInfo.value(QStringLiteral("MVUpdatePublicKey"));
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    return QByteArray::fromBase64(value.toString().toLatin1());
}

bool MVUpdateHost::isRunningOnReadOnlyVolume() const
{
    const QString path = hasBundle() ? mBundlePath
                                     : (QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString());
    if (path.isEmpty())
        return false;
    struct statvfs stats {};
    if (::statvfs(QFile::encodeName(path).constData(), &stats) != 0)
        return false;
    return (stats.f_flag & ST_RDONLY) != 0;
}

void MVUpdateHost::systemVersion(int* major, int* minor, int* patch)
{
    const QStringList parts = QSysInfo::productVersion().split(QLatin1Char('.'));
    bool ok = false;
    const int first = parts.value(0).toInt(&ok);
    *major = ok ? first : 0;
    *minor = parts.value(1).toInt();
    *patch = parts.value(2).toInt();
}

int MVUpdateOSVersion()
{
    int major = 0, minor = 0, patch = 0;
    MVUpdateHost::systemVersion(&major, &minor, &patch);
    return ((major % 256) << 16) | ((minor % 256) << 8) | (patch % 256);
}
