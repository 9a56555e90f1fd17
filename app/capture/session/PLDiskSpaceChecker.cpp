#include "app/capture/session/PLDiskSpaceChecker.h"

#include "platform/Assert.h"
#include "platform/DispatchQueue.h"

#include <QFile>
#include <QTimer>

#include <algorithm>

#include <sys/statvfs.h>

// The repeating timer of one start. The Qt timer lives on the main thread; `cancelled` tells a tick that is
// already queued that the checker has stopped (and may be gone), so a tick never reaches a stopped checker.
struct PLDiskSpaceChecker::Timer
{
    std::mutex mutex;
    bool cancelled = false;     // guarded by mutex
    QTimer* qtimer = nullptr;   // main thread only
};

std::unique_ptr<PLDiskSpaceChecker> PLDiskSpaceChecker::checkerForVolume(const QUrl& volumeURL,
                                                                         std::uint64_t minimumBytes)
{
    return std::unique_ptr<PLDiskSpaceChecker>(new PLDiskSpaceChecker(volumeURL, minimumBytes));
}

PLDiskSpaceChecker::PLDiskSpaceChecker(const QUrl& volumeURL, std::uint64_t minimumBytes)
    : m_volumeURL(volumeURL), m_minimumNumberOfBytes(minimumBytes), m_freeSpace(&PLDiskSpaceChecker::freeBytesOnVolume),
      m_clock(&std::chrono::steady_clock::now)
{
}

PLDiskSpaceChecker::~PLDiskSpaceChecker()
{
    std::lock_guard lock(m_mutex);
    MV_ASSERT(!m_timer);
    MV_ASSERT(!m_lowDiskSpaceHandler);
}

void PLDiskSpaceChecker::start(std::function<void()> lowDiskSpaceHandler)
{
    std::lock_guard lock(m_mutex);
    MV_ASSERT(!m_lowDiskSpaceHandler);
    MV_ASSERT(!m_timer);
    m_lowDiskSpaceHandler = std::move(lowDiskSpaceHandler);
    m_lastFreeBytes.reset();
    m_currentIntervalMs = m_checkIntervalMs;
    auto timer = std::make_shared<Timer>();
    m_timer = timer;
    const int intervalMs = m_checkIntervalMs;
    platform::DispatchQueue::main().async([this, timer, intervalMs] {
        std::lock_guard timerLock(timer->mutex);
        if (timer->cancelled)
            return;
        timer->qtimer = new QTimer();
        timer->qtimer->setInterval(intervalMs);
        QObject::connect(timer->qtimer, &QTimer::timeout, timer->qtimer, [this, timer] {
            std::lock_guard tickLock(timer->mutex);
            if (timer->cancelled)
                return;
            check();
            if (const int next = currentIntervalMs(); next != timer->qtimer->interval())
                timer->qtimer->setInterval(next);
        });
        timer->qtimer->start();
    });
}

void PLDiskSpaceChecker::stop()
{
    std::shared_ptr<Timer> timer;
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        if (!m_timer)
            return;
        timer = std::move(m_timer);
        handler = std::move(m_lowDiskSpaceHandler);
        m_timer.reset();
        m_lowDiskSpaceHandler = nullptr;
    }
    {
        // Waits for a tick in progress, so none reaches this checker once stop() returns.
        std::lock_guard timerLock(timer->mutex);
        timer->cancelled = true;
    }
    platform::DispatchQueue::main().async([timer] {
        delete timer->qtimer;
        timer->qtimer = nullptr;
    });
}

void PLDiskSpaceChecker::check()
{
    FreeSpaceQuery query;
    Clock clock;
    {
        std::lock_guard lock(m_mutex);
        query = m_freeSpace;
        clock = m_clock;
    }
    const std::optional<std::uint64_t> freeBytes = query ? query(m_volumeURL.toLocalFile()) : std::nullopt;
    if (!freeBytes)
        return;
    const std::chrono::steady_clock::time_point now = clock();
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        // What the recording is expected to write before the next look, from how fast the space went since the
        // last one; space freed meanwhile counts as no fall.
        double lookAhead = 0.0;
        if (m_lastFreeBytes && *m_lastFreeBytes > *freeBytes) {
            const double elapsedMs = std::max(1.0, std::chrono::duration<double, std::milli>(now - m_lastLook).count());
            const double bytesPerMs = double(*m_lastFreeBytes - *freeBytes) / elapsedMs;
            lookAhead = bytesPerMs * m_checkIntervalMs * kLookAheadMargin;
        }
        m_lastFreeBytes = freeBytes;
        m_lastLook = now;
        const double stopAt = double(m_minimumNumberOfBytes) + lookAhead;
        if (double(*freeBytes) >= stopAt) {
            const bool close = lookAhead > 0 && double(*freeBytes) - stopAt < lookAhead * kCloseLooks;
            m_currentIntervalMs = close ? std::max(1, m_checkIntervalMs / 10) : m_checkIntervalMs;
            return;
        }
        handler = std::move(m_lowDiskSpaceHandler);
        m_lowDiskSpaceHandler = nullptr;
    }
    if (handler)
        platform::DispatchQueue::main().async(std::move(handler));
}

void PLDiskSpaceChecker::setFreeSpaceQuery(FreeSpaceQuery query)
{
    std::lock_guard lock(m_mutex);
    m_freeSpace = std::move(query);
}

void PLDiskSpaceChecker::setCheckIntervalMs(int intervalMs)
{
    std::lock_guard lock(m_mutex);
    m_checkIntervalMs = intervalMs;
    m_currentIntervalMs = intervalMs;
}

void PLDiskSpaceChecker::setClock(Clock clock)
{
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

int PLDiskSpaceChecker::currentIntervalMs() const
{
    std::lock_guard lock(m_mutex);
    return m_currentIntervalMs;
}

std::optional<std::uint64_t> PLDiskSpaceChecker::freeBytesOnVolume(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

bool PLDiskHasMinimumAvailableSpace(const QUrl& url, std::uint64_t bytes)
{
    const std::optional<std::uint64_t> freeBytes = PLDiskSpaceChecker::freeBytesOnVolume(url.toLocalFile());
    return !freeBytes || *freeBytes >= bytes;
}
