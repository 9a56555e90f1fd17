#include "app/store/support/MVDisplayLink.h"

#include "app/store/support/XRHostTime.h"
#include "foundation/MVNSErrorBuilder.h"
#include "foundation/ScreenAdditions.h"

#include <QScreen>

#include <chrono>

namespace {

platform::Error displayLinkError(qint64 code, const char* step)
{
    return MVMakeError([&](MVNSErrorBuilder& builder) {
        builder.setDomain(MVDisplayLinkErrorDomain);
        builder.setCode(code);
        builder.setLocalizedDescription(QStringLiteral("Could not create display link."));
        builder.setLocalizedFailureReason(QString::asprintf("%s error code %i occurred.", step, int(code)));
    });
}

// Nanoseconds between refreshes of the screen with the id, or 0 when no screen has it.
std::int64_t refreshPeriodOfDisplay(std::uint32_t displayID)
{
    QScreen* screen = appkit::screenWithDisplayID(displayID);
    if (!screen)
        return 0;
    double rate = screen->refreshRate();
    if (!(rate >= 1.0 && rate <= 1000.0))
        rate = 60.0;
    return std::int64_t(1e9 / rate + 0.5);
}

}  // namespace

std::unique_ptr<MVDisplayLink> MVDisplayLink::create(std::uint32_t displayID, Handler handler, platform::Error* error)
{
    const std::int64_t period = refreshPeriodOfDisplay(displayID);
    if (period == 0) {
        platform::fail(error, displayLinkError(kCVReturnInvalidDisplay, "CVDisplayLinkCreateWithCGDisplay"));
        return nullptr;
    }
    if (!handler) {
        platform::fail(error, displayLinkError(kCVReturnInvalidArgument, "CVDisplayLinkSetOutputCallback"));
        return nullptr;
    }
    std::unique_ptr<MVDisplayLink> link(new MVDisplayLink(displayID, std::move(handler)));
    link->m_periodNanos = period;
    return link;
}

MVDisplayLink::MVDisplayLink(std::uint32_t displayID, Handler handler)
    : m_displayID(displayID), m_handler(std::move(handler))
{
}

MVDisplayLink::~MVDisplayLink()
{
    stop();
}

bool MVDisplayLink::setDisplayID(std::uint32_t displayID)
{
    const std::int64_t period = refreshPeriodOfDisplay(displayID);
    if (period == 0)
        return false;
    m_periodNanos = period;
    m_displayID = displayID;
    return true;
}

bool MVDisplayLink::start()
{
    if (m_running.load())
        return false;
    if (m_thread.joinable())
        m_thread.join();  // a previous run that ended itself
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = false;
    }
    m_measuredPeriodNanos = 0;
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

bool MVDisplayLink::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = true;
    }
    m_wake.notify_all();
    const bool wasRunning = m_running.exchange(false);
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    return wasRunning;
}

double MVDisplayLink::actualOutputVideoRefreshPeriod() const
{
    return double(m_measuredPeriodNanos.load()) / 1e9;
}

double MVDisplayLink::nominalOutputVideoRefreshPeriod() const
{
    return double(m_periodNanos.load()) / 1e9;
}

void MVDisplayLink::run()
{
    using Clock = std::chrono::steady_clock;
    std::int64_t period = m_periodNanos.load();
    auto next = Clock::now() + std::chrono::nanoseconds(period);
    std::int64_t refreshes = 0;
    std::uint64_t previousHostTime = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_wake.wait_until(lock, next, [this] { return m_stopRequested; }))
            return;
        lock.unlock();

        period = m_periodNanos.load();
        const std::uint64_t hostTime = XRCurrentHostTime();
        if (previousHostTime != 0)
            m_measuredPeriodNanos = std::int64_t(hostTime - previousHostTime);
        previousHostTime = hostTime;
        ++refreshes;

        MVDisplayLinkTimeStamp now;
        now.hostTime = hostTime;
        now.videoTime = refreshes * period;
        now.videoRefreshPeriod = period;
        MVDisplayLinkTimeStamp output = now;
        output.hostTime = hostTime + std::uint64_t(period);
        output.videoTime = now.videoTime + period;
        m_handler(now, output);

        // Refreshes missed while the handler ran are skipped, as a display does, rather than called in a burst.
        next += std::chrono::nanoseconds(period);
        const auto current = Clock::now();
        if (next <= current)
            next = current + std::chrono::nanoseconds(period);
        lock.lock();
    }
}
