#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

// Announces the computer's remote-control listener on the local network: the DNS-SD service "_mvpl-rmt._tcp"
// on the listener's port, with a TXT record of the discovery information. Main thread.
class XRRemoteAdvertiser
{
public:
    using TxtRecord = QList<QPair<QString, QString>>;
    // Called on the main thread when the announcement cannot start or breaks for good.
    using FailureHandler = std::function<void(const QString& reason)>;

    static inline const QString kServiceType = QStringLiteral("_mvpl-rmt._tcp");

    virtual ~XRRemoteAdvertiser() = default;
    // Begins announcing; a name already taken on the network is replaced by an alternative ("name #2").
    virtual void start(const QString& name, quint16 port, const TxtRecord& txt, FailureHandler failed) = 0;
    // Withdraws the announcement. Safe when not started.
    virtual void stop() = 0;

    // Through the system's Avahi daemon.
    static std::unique_ptr<XRRemoteAdvertiser> avahi();
};
