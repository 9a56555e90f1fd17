#pragma once

// Waits of the link and intent commands that never block a thread: a notification observer and a time limit on
// the main loop, whichever ends first answers, once.

#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

// One reply, whichever of its waits ends first.
class XRReplyOnce
{
public:
    explicit XRReplyOnce(std::function<void(const QVariantMap&)> reply) : m_reply(std::move(reply)) {}
    void operator()(const QVariantMap& value)
    {
        if (m_reply) {
            auto reply = std::move(m_reply);
            m_reply = nullptr;
            reply(value);
        }
    }
    bool done() const { return !m_reply; }

private:
    std::function<void(const QVariantMap&)> m_reply;
};

// Waits on the main loop for a notification that `accept` takes, or for the time limit.
inline void waitForNotification(const QString& name, qint64 timeoutMs,
                         std::function<std::optional<QVariantMap>(const platform::Notification&)> accept,
                         QVariantMap onTimeout, std::shared_ptr<XRReplyOnce> reply)
{
    auto token = std::make_shared<platform::ObserverToken>();
    auto timer = std::make_shared<QTimer>();
    auto finish = [token, timer, reply](const QVariantMap& value) {
        platform::NotificationCenter::defaultCenter().removeObserver(*token);
        timer->stop();
        (*reply)(value);
    };
    *token = platform::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, [accept, finish](const platform::Notification& notification) {
            if (const std::optional<QVariantMap> value = accept(notification))
                // Off the poster's stack: the observer removes itself.
                QMetaObject::invokeMethod(QCoreApplication::instance(), [finish, value = *value] { finish(value); }, Qt::QueuedConnection);
        });
    timer->setSingleShot(true);
    // QTimer takes at most about 24 days; the export bound is far below that.
    timer->setInterval(static_cast<int>(std::min<qint64>(timeoutMs, std::numeric_limits<int>::max())));
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [finish, onTimeout] { finish(onTimeout); });
    timer->start();
}

