#include "app/media/remote/XRRemoteClock.h"

#include "app/media/remote/PLRMessage.h"

#include <QTimer>

#include <cmath>

namespace {

class QtTimer final : public XRRemoteTimer
{
public:
    QtTimer(double seconds, bool repeats, std::function<void()> fire) : m_timer(new QTimer)
    {
        m_timer->setSingleShot(!repeats);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(fire));
        m_timer->start(int(std::lround(std::max(0.0, seconds) * 1000.0)));
    }
    // The callback may drop the last reference to its own timer; the QTimer goes once its signal has returned.
    ~QtTimer() override
    {
        m_timer->stop();
        m_timer->deleteLater();
    }
    void invalidate() override { m_timer->stop(); }

private:
    QTimer* m_timer;
};

class SystemClock final : public XRRemoteClock
{
public:
    double now() const override { return PLRTimeIntervalSinceReferenceDate(); }
    XRRemoteTimerRef schedule(double seconds, bool repeats, std::function<void()> fire) override
    {
        return std::make_shared<QtTimer>(seconds, repeats, std::move(fire));
    }
};

}  // namespace

std::shared_ptr<XRRemoteClock> XRRemoteClock::system()
{
    return std::make_shared<SystemClock>();
}
