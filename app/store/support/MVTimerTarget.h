#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>

class QTimer;

// Stands between a timer and its real target so that the timer never keeps its owner alive: the target is
// watched, not owned, and a target that has gone away is no longer called (the timer is then invalidated).
// The timer runs on the thread that scheduled it, which needs an event loop; releasing the MVTimerTarget
// invalidates the timer (and may be done from inside the action).
class MVTimerTarget
{
public:
    using Action = std::function<void(QObject* target, MVTimerTarget& timerTarget)>;

    static std::unique_ptr<MVTimerTarget> scheduleTimerWithTimeInterval(double seconds, QObject* target,
                                                                        Action action, QVariant userInfo,
                                                                        bool repeats);
    ~MVTimerTarget();
    MVTimerTarget(const MVTimerTarget&) = delete;
    MVTimerTarget& operator=(const MVTimerTarget&) = delete;

    // Sends the action now, as a firing would.
    void fire();
    void invalidate();
    bool isValid() const;
    const QVariant& userInfo() const { return m_userInfo; }
    QObject* target() const { return m_target.data(); }

private:
    MVTimerTarget(QObject* target, Action action, QVariant userInfo, bool repeats);

    QPointer<QObject> m_target;
    Action m_action;
    QVariant m_userInfo;
    bool m_repeats;
    std::unique_ptr<QTimer> m_timer;
    bool m_valid = false;
};
