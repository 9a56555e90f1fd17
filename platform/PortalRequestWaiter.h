#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QObject>
#include <QVariantMap>

#include <mutex>

namespace platform {

// Waits, in a local event loop on the calling thread, for the Response signal of one portal request object.
// The signal is subscribed to before the request is made (the portal may answer before the call returns), and
// the wait ends at the answer, at the time limit or at cancel(), whichever comes first.
//
// Used by one thread at a time; cancel() is thread-safe.
class PortalRequestWaiter final : public QObject
{
    Q_OBJECT

public:
    enum class Outcome { Answered, TimedOut, Cancelled };

    PortalRequestWaiter(QDBusConnection connection, QString requestPath);
    ~PortalRequestWaiter() override;

    // Runs the event loop until the answer; timeoutMs <= 0 waits without a limit (until cancel()).
    Outcome wait(int timeoutMs);
    // The portal's response code (0 success, 1 cancelled by the user, 2 other) and results, once answered.
    quint32 response() const { return m_response; }
    const QVariantMap& results() const { return m_results; }

    // Thread-safe: ends a wait() in progress, or the next one at once.
    void cancel();

private slots:
    void handleResponse(const QDBusMessage& message);

private:
    QDBusConnection m_connection;
    QString m_requestPath;
    bool m_subscribed = false;
    bool m_answered = false;
    quint32 m_response = 2;
    QVariantMap m_results;
    // Guarded by m_mutex: the loop of a wait in progress, and whether cancel() came first.
    std::mutex m_mutex;
    QEventLoop* m_loop = nullptr;
    bool m_cancelled = false;
};

}  // namespace platform
