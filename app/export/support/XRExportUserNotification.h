#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

// The desktop notice that ends a long export, delivered to the session's notification server
// (org.freedesktop.Notifications). Without a server nothing happens. Once the application listens for clicks
// (setActivationHandler), a notice with a user info carries the default action, and a click on it hands that
// user info back: each notice's id is kept with its user info until the server closes it, and only the
// server itself is believed.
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

    // Main thread, once: `handler` gets the user info of a clicked notice, on the main thread.
    static void setActivationHandler(std::function<void(const QVariantMap& userInfo)> handler);
    // The notices still open, by id (tests).
    static int openNotificationCount();
};
