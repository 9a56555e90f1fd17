#include "app/store/support/MVTimerTarget.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

std::unique_ptr<MVTimerTarget> MVTimerTarget::scheduleTimerWithTimeInterval(double seconds, QObject* target,
                                                                            Action action, QVariant userInfo,
                                                                            bool repeats)
{
    std::unique_ptr<MVTimerTarget> timerTarget(
        new MVTimerTarget(target, std::move(action), std::move(userInfo), repeats));
    // A repeating timer of no interval would spin; like the platform's timers, take a tenth of a millisecond as
    // the least interval (rounded up to the millisecond a QTimer counts in).
    const double milliseconds = std::isfinite(seconds) ? std::clamp(seconds * 1000.0, 0.1, 2.0e9) : 2.0e9;
    timerTarget->m_timer->setSingleShot(!repeats);
    timerTarget->m_timer->setTimerType(Qt::PreciseTimer);
    timerTarget->m_timer->start(int(std::ceil(milliseconds)));
    return timerTarget;
}

MVTimerTarget::MVTimerTarget(QObject* target, Action action, QVariant userInfo, bool repeats)
    : m_target(target), m_action(std::move(action)), m_userInfo(std::move(userInfo)), m_repeats(repeats),
      m_timer(std::make_unique<QTimer>())
{
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] {
        if (!m_repeats)
            invalidate();  // a one-shot timer is spent once it fires
        if (!m_target) {
            invalidate();
            return;
        }
        if (m_action)
            m_action(m_target.data(), *this);
    });
    m_valid = true;
}

MVTimerTarget::~MVTimerTarget()
{
    // The owner may release this from inside the action, while the timer is still emitting: the timer goes
    // later, from the event loop.
    m_timer->disconnect();
    m_timer->stop();
    m_timer.release()->deleteLater();
}

void MVTimerTarget::fire()
{
    if (!m_target) {
        invalidate();
        return;
    }
    if (m_action)
        m_action(m_target.data(), *this);
}

void MVTimerTarget::invalidate()
{
    m_valid = false;
    m_timer->stop();
}

bool MVTimerTarget::isValid() const
{
    return m_valid;
}
