#pragma once

#include "platform/DistributedNotificationCenter.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>

namespace appkit {

// The main application as the two auxiliary programs see it: the owner of its well-known name on the session
// bus, found once and then kept, so a new main application started later is not mistaken for the one found.
// Main thread only.
class MainApplicationWatch
{
public:
    static inline const QString kBusName = QStringLiteral("org.tessaro.Tessaro");

    // The ident names the program in the system log ("Tessaro Controls").
    explicit MainApplicationWatch(const char* logIdent);

    // Looks for the owner when none is kept yet; true once one is kept.
    bool find();
    bool isFound() const { return m_pid > 0; }
    qint64 pid() const { return m_pid; }
    QString uniqueName() const { return m_uniqueName; }
    // The kept owner has left the bus or its process has ended. False while none is kept.
    bool hasTerminated() const;

    // True only for a notification posted by the kept process. Others are dropped with a log line, at most one
    // every kLogIntervalMs (with the count dropped meanwhile), so a flood cannot fill the log.
    bool acceptsSender(const platform::DistributedNotification& notification);
    // Observes `bundle id + suffix`, calling `handler` only for notifications that acceptsSender() lets through.
    platform::ObserverToken observe(const QString& suffix,
                                    std::function<void(const platform::DistributedNotification&)> handler);

    static constexpr qint64 kLogIntervalMs = 10'000;

private:
    const char* m_logIdent;
    QString m_uniqueName;
    qint64 m_pid = 0;
    QElapsedTimer m_sinceLastDropLog;
    int m_droppedSinceLog = 0;
};

// Writes one line to the system log under the program's name (and to standard error, where tests read it).
void auxiliaryLog(const char* ident, const QString& line);

}  // namespace appkit
