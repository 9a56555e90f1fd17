#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace platform {

// The running program's information dictionary (the platform's main-bundle info): CFBundleName,
// CFBundleIdentifier, CFBundleVersion, CFBundleShortVersionString, and whatever a program adds at start-up.
// Defaults describe the application; other programs (the export process, helpers) set their own at start-up.
// Thread-safe.
QVariantMap mainBundleInfo();
QVariant mainBundleInfoValue(const QString& key);
void setMainBundleInfoValue(const QString& key, const QVariant& value);

QString mainBundleIdentifier();

inline const QString kApplicationBundleIdentifier = QStringLiteral("org.tessaro.Tessaro");
inline const QString kApplicationErrorDomain = QStringLiteral("org.tessaro.Tessaro.ErrorDomain");

}  // namespace platform
