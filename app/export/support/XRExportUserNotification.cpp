#include "app/export/support/XRExportUserNotification.h"

#include "platform/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>

void XRExportUserNotification::deliver(const XRExportUserNotification& notification)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        MVLogString(4, QStringLiteral("No session bus for the export notification \"%1\"").arg(notification.title));
        return;
    }
    // Servers may read the body as markup; a file name must show as it is.
    QStringList lines;
    if (!notification.subtitle.isEmpty())
        lines << notification.subtitle.toHtmlEscaped();
    if (!notification.informativeText.isEmpty())
        lines << notification.informativeText.toHtmlEscaped();
    QVariantMap hints;
    for (auto it = notification.userInfo.cbegin(); it != notification.userInfo.cend(); ++it)
        hints.insert(kHintPrefix + it.key(), it.value());

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    call << QStringLiteral("Tessaro") << quint32(0) << QString() << notification.title << lines.join(QLatin1Char('\n'))
         << QStringList() << hints << qint32(-1);
    if (!bus.send(call))
        MVLogString(4, QStringLiteral("Could not send the export notification: %1").arg(bus.lastError().message()));
}
