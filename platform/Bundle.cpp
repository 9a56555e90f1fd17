#include "platform/Bundle.h"

#include <mutex>

namespace platform {

namespace {

std::mutex g_mutex;

QVariantMap& info()
{
    static QVariantMap map{
        {QStringLiteral("CFBundleName"), QStringLiteral("Tessaro")},
        {QStringLiteral("CFBundleIdentifier"), kApplicationBundleIdentifier},
        {QStringLiteral("CFBundleVersion"), QStringLiteral(TESSARO_BUILD_NUMBER)},
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral(TESSARO_VERSION)},
    };
    return map;
}

}  // namespace

QVariantMap mainBundleInfo()
{
    std::lock_guard lock(g_mutex);
    return info();
}

QVariant mainBundleInfoValue(const QString& key)
{
    std::lock_guard lock(g_mutex);
    return info().value(key);
}

void setMainBundleInfoValue(const QString& key, const QVariant& value)
{
    std::lock_guard lock(g_mutex);
    info().insert(key, value);
}

QString mainBundleIdentifier()
{
    return mainBundleInfoValue(QStringLiteral("CFBundleIdentifier")).toString();
}

}  // namespace platform
