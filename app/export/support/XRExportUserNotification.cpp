#include "app/export/support/XRExportUserNotification.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <atomic>

namespace {

// At most this many notices are remembered; the oldest go first, so a server that never closes them keeps the
// table bounded.
constexpr int kMaxOpenNotifications = 64;

// Lives on the main thread; every member is touched there only.
class NotificationClicks : public QObject
{
    Q_OBJECT
public:
    std::function<void(const QVariantMap&)> handler;
    QHash<quint32, QVariantMap> open;
    QList<quint32> order;

    void remember(quint32 id, const QVariantMap& userInfo)
    {
        open.insert(id, userInfo);
        order.append(id);
        while (order.size() > kMaxOpenNotifications)
            open.remove(order.takeFirst());
    }

public slots:
    void actionInvoked(quint32 id, const QString& action, const QDBusMessage& message)
    {
        if (!fromServer(message) || !open.contains(id))
            return;
        if (action == QLatin1String("default") && handler)
            handler(open.value(id));
    }
    void notificationClosed(quint32 id, quint32, const QDBusMessage& message)
    {
        if (!fromServer(message))
            return;
        open.remove(id);
        order.removeAll(id);
    }

private:
    // Only the notification server may say that a notice was clicked or closed.
    static bool fromServer(const QDBusMessage& message)
    {
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        return bus && !message.service().isEmpty() && message.service() == bus->serviceOwner(XRExportUserNotification::kService).value();
    }
};

std::atomic<NotificationClicks*> gClicks{nullptr};

QDBusMessage notifyCall(const XRExportUserNotification& notification, bool withAction)
{
    // Servers may read the body as markup; a file name must show as it is.
    QStringList lines;
    if (!notification.subtitle.isEmpty())
        lines << notification.subtitle.toHtmlEscaped();
    if (!notification.informativeText.isEmpty())
        lines << notification.informativeText.toHtmlEscaped();
    QVariantMap hints;
    for (auto it = notification.userInfo.cbegin(); it != notification.userInfo.cend(); ++it)
        hints.insert(XRExportUserNotification::kHintPrefix + it.key(), it.value());
    const QStringList actions = withAction ? QStringList{QStringLiteral("default"), QStringLiteral("Show")} : QStringList();
    QDBusMessage call = QDBusMessage::createMethodCall(XRExportUserNotification::kService, XRExportUserNotification::kPath,
                                                       XRExportUserNotification::kInterface, QStringLiteral("Notify"));
    call << QStringLiteral("Tessaro") << quint32(0) << QString() << notification.title << lines.join(QLatin1Char('\n'))
         << actions << hints << qint32(-1);
    return call;
}

}  // namespace

void XRExportUserNotification::setActivationHandler(std::function<void(const QVariantMap& userInfo)> handler)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto* clicks = new NotificationClicks;
    clicks->handler = std::move(handler);
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), clicks,
                SLOT(actionInvoked(quint32, QString, QDBusMessage)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), clicks,
                SLOT(notificationClosed(quint32, quint32, QDBusMessage)));
    gClicks.store(clicks);
}

int XRExportUserNotification::openNotificationCount()
{
    NotificationClicks* clicks = gClicks.load();
    return clicks ? clicks->open.size() : 0;
}

void XRExportUserNotification::deliver(const XRExportUserNotification& notification)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        MVLogString(4, QStringLiteral("No session bus for the export notification \"%1\"").arg(notification.title));
        return;
    }
    NotificationClicks* clicks = gClicks.load();
    if (!clicks || notification.userInfo.isEmpty()) {
        if (!bus.send(notifyCall(notification, false)))
            MVLogString(4, QStringLiteral("Could not send the export notification: %1").arg(bus.lastError().message()));
        return;
    }
    // The reply's id is kept on the main thread, where the clicks arrive.
    QMetaObject::invokeMethod(clicks, [clicks, notification] {
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notifyCall(notification, true)), clicks);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, clicks, [clicks, watcher, info = notification.userInfo] {
            const QDBusPendingReply<quint32> reply = *watcher;
            if (reply.isValid())
                clicks->remember(reply.value(), info);
            watcher->deleteLater();
        });
    });
}

#include "XRExportUserNotification.moc"
