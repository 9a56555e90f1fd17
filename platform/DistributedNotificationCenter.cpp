#include "platform/DistributedNotificationCenter.h"

#include "platform/Log.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QThread>

namespace platform {

namespace {

// Distinct sender processes seen over a session are few; the bound only keeps a long-running process flat.
constexpr int kMaxCachedSenders = 256;

const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kBusInterface = QStringLiteral("org.freedesktop.DBus");

// A connection of our own rather than QDBusConnection::sessionBus(): Qt holds back delivery on that one until the
// main event loop first runs and then replays what it held back after newer messages, so notifications that
// arrive early would reach observers out of order. Named connections deliver from the start.
// Looked up once: each connectToBus() is a blocking call into Qt's D-Bus thread, which a status posted ten times
// a second paid every time. Qt keeps a named connection, connected or failed, under its name for the process.
QDBusConnection sessionBus()
{
    static const QDBusConnection bus = QDBusConnection::connectToBus(
        QDBusConnection::SessionBus, QStringLiteral("org.tessaro.DistributedNotificationCenter"));
    return bus;
}

// Logs the missing bus once per process rather than at every post.
bool connectedOrLogged()
{
    const QDBusConnection bus = sessionBus();
    if (bus.isConnected())
        return true;
    static std::once_flag logged;
    std::call_once(logged, [&] {
        MVLog(1, "DistributedNotificationCenter: no D-Bus session bus (%s); distributed notifications are off",
              qUtf8Printable(bus.lastError().message()));
    });
    return false;
}

}  // namespace

bool DistributedNotificationCenter::Filter::matches(const DistributedNotification& notification) const
{
    return (name.isEmpty() || name == notification.name) && (object.isEmpty() || object == notification.object);
}

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter()
{
    // Never destroyed: the bus connection may still deliver while static destructors run.
    static DistributedNotificationCenter* center = [] {
        auto* created = new DistributedNotificationCenter;
        if (QCoreApplication* app = QCoreApplication::instance(); app && created->thread() != app->thread())
            created->moveToThread(app->thread());
        return created;
    }();
    return *center;
}

DistributedNotificationCenter::DistributedNotificationCenter() = default;

DistributedNotificationCenter::~DistributedNotificationCenter()
{
    std::lock_guard lock(m_listenMutex);
    if (m_listening)
        sessionBus().disconnect(QString(), kObjectPath, kInterface, kSignalName, this,
                                SLOT(handleSignal(QDBusMessage)));
}

bool DistributedNotificationCenter::isConnected() const
{
    return sessionBus().isConnected();
}

bool DistributedNotificationCenter::post(const QString& name, const QVariantMap& userInfo, const QString& object)
{
    if (!connectedOrLogged())
        return false;
    QByteArray payload;
    if (!userInfo.isEmpty()) {
        Error error;
        payload = writePropertyList(userInfo, PropertyListFormat::Binary, &error);
        if (payload.isEmpty()) {
            MVLog(1, "DistributedNotificationCenter: user info of %s is not a property list: %s",
                  qUtf8Printable(name), qUtf8Printable(error.description()));
            return false;
        }
    }
    QDBusMessage message = QDBusMessage::createSignal(kObjectPath, kInterface, kSignalName);
    message << name << object << payload;
    if (!sessionBus().send(message)) {
        MVLog(1, "DistributedNotificationCenter: could not send %s: %s", qUtf8Printable(name),
              qUtf8Printable(sessionBus().lastError().message()));
        return false;
    }
    return true;
}

ObserverToken DistributedNotificationCenter::addObserver(const QString& name, const QString& object,
                                                         Callback callback)
{
    const ObserverToken token = m_observers.add(Filter{name, object}, std::move(callback));
    ensureListening();
    return token;
}

void DistributedNotificationCenter::removeObserver(const ObserverToken& token)
{
    m_observers.remove(token);
}

bool DistributedNotificationCenter::ensureListening()
{
    std::lock_guard lock(m_listenMutex);
    if (m_listening)
        return true;
    if (!connectedOrLogged())
        return false;
    QDBusConnection bus = sessionBus();
    if (!bus.connect(QString(), kObjectPath, kInterface, kSignalName, this, SLOT(handleSignal(QDBusMessage)))) {
        MVLog(1, "DistributedNotificationCenter: cannot listen on the session bus: %s",
              qUtf8Printable(bus.lastError().message()));
        return false;
    }
    // The bus handles one connection's messages in order: once this call is answered, our match rule is in
    // place, so whatever another process posts from now on reaches us.
    bus.call(QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface, QStringLiteral("GetId")),
             QDBus::Block);
    m_listening = true;
    return true;
}

qint64 DistributedNotificationCenter::senderPid(const QString& uniqueName)
{
    if (uniqueName.isEmpty())
        return 0;
    if (const auto it = m_pidsByName.constFind(uniqueName); it != m_pidsByName.constEnd())
        return *it;
    // QDBus::Block, not the interface's default: that one runs a nested event loop on the main thread, which
    // would hand later notifications to observers before this one.
    QDBusMessage call = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface,
                                                       QStringLiteral("GetConnectionUnixProcessID"));
    call << uniqueName;
    const QDBusReply<uint> reply = sessionBus().call(call, QDBus::Block);
    if (!reply.isValid()) {
        MVLog(2, "DistributedNotificationCenter: no process id for sender %s: %s", qUtf8Printable(uniqueName),
              qUtf8Printable(reply.error().message()));
        return 0;
    }
    if (m_pidsByName.size() >= kMaxCachedSenders)
        m_pidsByName.clear();
    m_pidsByName.insert(uniqueName, reply.value());
    return reply.value();
}

void DistributedNotificationCenter::handleSignal(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (message.signature() != QLatin1String("ssay") || arguments.size() != 3) {
        MVLog(2, "DistributedNotificationCenter: ignoring a signal with arguments (%s) from %s",
              qUtf8Printable(message.signature()), qUtf8Printable(message.service()));
        return;
    }
    DistributedNotification notification;
    notification.name = arguments.at(0).toString();
    notification.object = arguments.at(1).toString();
    const QByteArray payload = arguments.at(2).toByteArray();
    if (!payload.isEmpty()) {
        // Any process of the session may send this signal: the payload is outside input.
        Error error;
        const QVariant userInfo = readPropertyList(payload, nullptr, &error);
        if (userInfo.metaType() != QMetaType::fromType<QVariantMap>()) {
            MVLog(2, "DistributedNotificationCenter: ignoring %s from %s: user info is not a dictionary (%s)",
                  qUtf8Printable(notification.name), qUtf8Printable(message.service()),
                  qUtf8Printable(error.description()));
            return;
        }
        notification.userInfo = userInfo.toMap();
    }
    notification.senderPid = senderPid(message.service());
    m_observers.deliver(notification);
}

}  // namespace platform
