#include "platform/PortalRequestWaiter.h"

#include <QDBusArgument>
#include <QTimer>

namespace platform {

namespace {
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
}

PortalRequestWaiter::PortalRequestWaiter(QDBusConnection connection, QString requestPath)
    : m_connection(std::move(connection)), m_requestPath(std::move(requestPath))
{
    m_subscribed = m_connection.connect(QString(), m_requestPath, kRequestInterface, QStringLiteral("Response"), this,
                                        SLOT(handleResponse(QDBusMessage)));
}

PortalRequestWaiter::~PortalRequestWaiter()
{
    if (m_subscribed)
        m_connection.disconnect(QString(), m_requestPath, kRequestInterface, QStringLiteral("Response"), this,
                                SLOT(handleResponse(QDBusMessage)));
}

PortalRequestWaiter::Outcome PortalRequestWaiter::wait(int timeoutMs)
{
    if (m_answered)
        return Outcome::Answered;
    QEventLoop loop;
    QTimer timer;
    bool timedOut = false;
    if (timeoutMs > 0) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        timer.start(timeoutMs);
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return Outcome::Cancelled;
        m_loop = &loop;
    }
    if (!m_answered)
        loop.exec();
    {
        std::lock_guard lock(m_mutex);
        m_loop = nullptr;
        if (!m_answered && m_cancelled)
            return Outcome::Cancelled;
    }
    if (m_answered)
        return Outcome::Answered;
    return timedOut ? Outcome::TimedOut : Outcome::Cancelled;
}

void PortalRequestWaiter::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    if (m_loop)
        QMetaObject::invokeMethod(m_loop, &QEventLoop::quit, Qt::QueuedConnection);
}

void PortalRequestWaiter::handleResponse(const QDBusMessage& message)
{
    if (m_answered)
        return;
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    m_response = arguments.at(0).toUInt();
    if (arguments.at(1).canConvert<QDBusArgument>())
        arguments.at(1).value<QDBusArgument>() >> m_results;
    else
        m_results = arguments.at(1).toMap();
    m_answered = true;
    std::lock_guard lock(m_mutex);
    if (m_loop)
        m_loop->quit();
}

}  // namespace platform
