#pragma once

// Notifications between processes of the same user session, carried as D-Bus signals on the session bus.
//
// A notification is one signal `Notification` on interface kInterface at path kObjectPath, with three arguments:
// the name (D-Bus member names cannot hold the dots of "org.tessaro.Tessaro.controls.start", so the name travels
// as an argument), the object (a string, empty for none) and the user info as a binary property list (empty for
// none). Name, object and user info arrive unchanged. Every post is delivered immediately; there is no
// suspension or coalescing.
//
// The sender's name is self-declared, so the receiver asks the bus for the sender's process id; observers that
// act on a notification compare it with the process they started.

#include "platform/NotificationCenter.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>

class QDBusMessage;

namespace platform {

struct DistributedNotification
{
    QString name;
    QString object;  // empty when the poster gave none
    QVariantMap userInfo;
    // The posting process as the bus knows it; 0 when the bus could not tell (the sender already left).
    qint64 senderPid = 0;
};

// Thread-safe: any thread may post and register. Observers are called on the thread this object lives in, the
// main thread for defaultCenter(), from its Qt event loop. Without a session bus, posts log at level 1 and do
// nothing, and observers are never called.
class DistributedNotificationCenter : public QObject
{
    Q_OBJECT

public:
    using Callback = std::function<void(const DistributedNotification&)>;

    static inline const QString kObjectPath = QStringLiteral("/org/tessaro/DistributedNotificationCenter");
    static inline const QString kInterface = QStringLiteral("org.tessaro.DistributedNotificationCenter");
    static inline const QString kSignalName = QStringLiteral("Notification");

    // Created on first use; it moves itself to the application's main thread when a QCoreApplication exists,
    // so first use before the application object exists must happen on the main thread.
    static DistributedNotificationCenter& defaultCenter();

    DistributedNotificationCenter();
    ~DistributedNotificationCenter() override;

    // False when there is no session bus or the user info is not a property list (nothing is sent then).
    bool post(const QString& name, const QVariantMap& userInfo = {}, const QString& object = {});

    // An empty name or object matches every name or object. Once this returns, every notification that any
    // process posts later reaches the observer.
    ObserverToken addObserver(const QString& name, const QString& object, Callback callback);
    // Same guarantees as NotificationCenter::removeObserver.
    void removeObserver(const ObserverToken& token);

    bool isConnected() const;

private slots:
    void handleSignal(const QDBusMessage& message);

private:
    struct Filter
    {
        QString name;
        QString object;
        bool matches(const DistributedNotification& notification) const;
    };

    bool ensureListening();
    qint64 senderPid(const QString& uniqueName);

    detail::ObserverRegistry<Filter, DistributedNotification> m_observers;
    std::mutex m_listenMutex;
    bool m_listening = false;            // guarded by m_listenMutex
    QHash<QString, qint64> m_pidsByName;  // used on this object's thread only; unique names are never reused
};

}  // namespace platform
