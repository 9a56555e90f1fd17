#pragma once

#include <QString>
#include <QVariantMap>

// The desktop notice that ends a long export, delivered to the session's notification server
// (org.freedesktop.Notifications). Fire and forget: no reply is awaited, and without a server nothing happens.
struct XRExportUserNotification
{
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
    // The hint that carries each user-info entry: "x-tessaro-" and the entry's key.
    static inline const QString kHintPrefix = QStringLiteral("x-tessaro-");

    QString title;
    QString subtitle;
    QString informativeText;
    QVariantMap userInfo;

    // Thread-safe.
    static void deliver(const XRExportUserNotification& notification);
};
