#pragma once

#include <QObject>

#include <functional>

namespace platform {

// Receives logind's PrepareForSleep signal for PowerAssertions::observeWillSleep; lives on the thread that asked
// for the watch.
class SleepNoticeReceiver : public QObject
{
    Q_OBJECT

public:
    explicit SleepNoticeReceiver(std::function<void()> willSleep) : m_willSleep(std::move(willSleep)) {}

public slots:
    void prepareForSleep(bool start)
    {
        // The same signal with false announces the wake-up.
        if (start && m_willSleep)
            m_willSleep();
    }

private:
    std::function<void()> m_willSleep;
};

}  // namespace platform
