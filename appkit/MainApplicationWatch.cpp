#include "appkit/MainApplicationWatch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <cerrno>
#include <csignal>
#include <syslog.h>

namespace appkit {

void auxiliaryLog(const char* ident, const QString& line)
{
    static const char* opened = nullptr;
    if (opened != ident) {
        ::openlog(ident, LOG_PID | LOG_PERROR, LOG_USER);
        opened = ident;
    }
    ::syslog(LOG_NOTICE, "%s", line.toUtf8().constData());
}

MainApplicationWatch::MainApplicationWatch(const char* logIdent) : m_logIdent(logIdent) {}

bool MainApplicationWatch::find()
{
    if (isFound())
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(kBusName);
    if (!owner.isValid() || owner.value().isEmpty())
        return false;
    const QDBusReply<uint> pid = bus.interface()->servicePid(owner.value());
    if (!pid.isValid() || pid.value() == 0)
        return false;
    m_uniqueName = owner.value();
    m_pid = pid.value();
    return true;
}

bool MainApplicationWatch::hasTerminated() const
{
    if (!isFound())
        return false;
    if (::kill(pid_t(m_pid), 0) != 0 && errno == ESRCH)
        return true;
    // Unique names are never given out twice: once the kept one is gone, so is the process we found, even if
    // its pid has been reused.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(m_uniqueName);
    return registered.isValid() && !registered.value();
}

bool MainApplicationWatch::acceptsSender(const platform::DistributedNotification& notification)
{
    // A notification may come before the first watch has looked: look now, so the main application's first
    // words are not taken for a stranger's.
    if ((isFound() || find()) && notification.senderPid == m_pid)
        return true;
    ++m_droppedSinceLog;
    if (!m_sinceLastDropLog.isValid() || m_sinceLastDropLog.elapsed() >= kLogIntervalMs) {
        auxiliaryLog(m_logIdent, QStringLiteral("ignoring %1 from process %2, which is not Tessaro (%3 ignored)")
                                     .arg(notification.name)
                                     .arg(notification.senderPid)
                                     .arg(m_droppedSinceLog));
        m_droppedSinceLog = 0;
        m_sinceLastDropLog.start();
    }
    return false;
}

platform::ObserverToken MainApplicationWatch::observe(
    const QString& suffix, std::function<void(const platform::DistributedNotification&)> handler)
{
    return platform::DistributedNotificationCenter::defaultCenter().addObserver(
        kBusName + suffix, QString(), [this, handler = std::move(handler)](const platform::DistributedNotification& n) {
            if (acceptsSender(n))
                handler(n);
        });
}

}  // namespace appkit
