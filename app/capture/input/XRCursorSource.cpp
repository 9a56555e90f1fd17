#include "app/capture/input/XRCursorSource.h"

#include "app/capture/input/XRSystemCursor.h"
#include "platform/Log.h"

#include <pthread.h>

#include <chrono>
#include <cmath>

XRCursorSource::XRCursorSource()
    : XRCursorSource([]() -> Sampler {
          platform::Error error;
          std::shared_ptr<XRSystemCursor> system = XRSystemCursor::open(&error);
          if (!system) {
              MVLogString(2, QStringLiteral("XRCursorSource: the cursor cannot be read: %1").arg(error.description()));
              return [] { return std::optional<XRCursor>(); };
          }
          return [system] { return system->currentSystemCursor(); };
      })
{
}

XRCursorSource::XRCursorSource(SamplerFactory factory)
    : m_factory(std::move(factory))
{
}

XRCursorSource::~XRCursorSource()
{
    stop();
}

void XRCursorSource::start()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (m_recording)
        return;
    m_recording = true;
    m_thread = std::thread([this] { run(); });
}

void XRCursorSource::stop()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_recording = false;
        thread = std::move(m_thread);
    }
    m_stateChanged.notify_all();
    if (thread.joinable())
        thread.join();
}

bool XRCursorSource::isRecording() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_recording;
}

void XRCursorSource::run()
{
    pthread_setname_np(pthread_self(), "XRCursorSource");
    const Sampler sample = m_factory();
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::nanoseconds(1'000'000'000 / kSamplesPerSecond);
    auto deadline = Clock::now();
    std::unique_lock<std::mutex> lock(m_stateMutex);
    while (m_recording) {
        lock.unlock();
        addCursor(sample());
        lock.lock();
        deadline += period;
        const auto now = Clock::now();
        if (now > deadline + period) {
            // Behind by more than a tick: skip to the next deadline ahead instead of sampling in a burst.
            const auto behind = (now - deadline) / period;
            m_missedTicks += behind;
            deadline += behind * period;
        }
        m_stateChanged.wait_until(lock, deadline, [this] { return !m_recording; });
    }
}

void XRCursorSource::addCursor(const std::optional<XRCursor>& cursor)
{
    if (!cursor)
        return;
    std::lock_guard<std::mutex> lock(m_cursorsMutex);
    if (m_cursors.size() >= kMaxSamples)
        m_cursors.pop_front();
    m_cursors.push_back(*cursor);
}

std::optional<XRCursor> XRCursorSource::cursorForHostTimestamp(double t)
{
    std::lock_guard<std::mutex> lock(m_cursorsMutex);
    if (m_cursors.empty())
        return std::nullopt;
    std::size_t b = 0;
    while (b < m_cursors.size() && !(m_cursors[b].hostTimeSeconds() > t))
        ++b;
    if (b == m_cursors.size())
        return m_cursors.back();
    XRCursor result = m_cursors[b];
    if (b > 0) {
        const XRCursor& before = m_cursors[b - 1];
        if (std::fabs(before.hostTimeSeconds() - t) <= std::fabs(result.hostTimeSeconds() - t))
            result = before;
        if (b >= 2)
            m_cursors.erase(m_cursors.begin(), m_cursors.begin() + std::ptrdiff_t(b - 1));
    }
    return result;
}

std::size_t XRCursorSource::count() const
{
    std::lock_guard<std::mutex> lock(m_cursorsMutex);
    return m_cursors.size();
}

std::uint64_t XRCursorSource::missedTicks() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_missedTicks;
}
