#pragma once

#include "app/capture/core/XRSessionRecorders.h"

#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Watches the free space of the volume that holds the movies folder while a recording runs, and calls its
// handler once when the space falls below the minimum; the recording session then stops the recording. Between
// two looks a fast recording can write far more than the minimum, so each look also counts what the recording is
// expected to write before the next one (the fall since the last look, at that rate, with a margin) and stops
// while that still fits; and as the space left above that shrinks, it looks more often.
//
// Thread-safe; the timer runs on the main thread and the handler is called there. A started checker must be
// stopped before it is destroyed.
class PLDiskSpaceChecker : public XRSessionDiskSpaceChecker
{
public:
    // The bytes this process may still write on the file system that holds `path`; nothing when it cannot be
    // read.
    using FreeSpaceQuery = std::function<std::optional<std::uint64_t>(const QString& path)>;

    static constexpr int kCheckIntervalMs = 10'000;
    // The expected fall before the next look is counted this many times over.
    static constexpr double kLookAheadMargin = 2.0;
    // Within this many looks' worth of the stopping point, looks come ten times as often.
    static constexpr double kCloseLooks = 4.0;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // A checker neither started nor holding a handler.
    static std::unique_ptr<PLDiskSpaceChecker> checkerForVolume(const QUrl& volumeURL, std::uint64_t minimumBytes);
    ~PLDiskSpaceChecker() override;
    PLDiskSpaceChecker(const PLDiskSpaceChecker&) = delete;
    PLDiskSpaceChecker& operator=(const PLDiskSpaceChecker&) = delete;

    // Starts checking every kCheckIntervalMs. Starting a checker that already runs is a broken invariant.
    void start(std::function<void()> lowDiskSpaceHandler) override;
    // Stops the timer and drops the handler; a stopped checker can be started again.
    void stop() override;
    // One check: below the minimum, the handler is sent to the main queue and dropped, so it runs at most once
    // per start. The timer keeps running until stop().
    void check();

    const QUrl& volumeURL() const { return m_volumeURL; }
    std::uint64_t minimumNumberOfBytes() const { return m_minimumNumberOfBytes; }

    // For tests: how the free space is read (statvfs by default), the timer's period and the clock.
    void setFreeSpaceQuery(FreeSpaceQuery query);
    void setCheckIntervalMs(int intervalMs);
    void setClock(Clock clock);
    // The period the next look comes after: the check interval, or a tenth of it close to the stopping point.
    int currentIntervalMs() const;

    // statvfs: available blocks × fragment size.
    static std::optional<std::uint64_t> freeBytesOnVolume(const QString& path);

private:
    struct Timer;

    PLDiskSpaceChecker(const QUrl& volumeURL, std::uint64_t minimumBytes);

    const QUrl m_volumeURL;
    const std::uint64_t m_minimumNumberOfBytes;
    mutable std::mutex m_mutex;
    // Guarded by m_mutex.
    std::shared_ptr<Timer> m_timer;
    std::function<void()> m_lowDiskSpaceHandler;
    FreeSpaceQuery m_freeSpace;
    int m_checkIntervalMs = kCheckIntervalMs;
    int m_currentIntervalMs = kCheckIntervalMs;
    Clock m_clock;
    std::optional<std::uint64_t> m_lastFreeBytes;  // at the last look of this start
    std::chrono::steady_clock::time_point m_lastLook;
};

// The same test done once: whether the volume that holds `url` has at least `bytes` free. True when the free
// space cannot be read.
bool PLDiskHasMinimumAvailableSpace(const QUrl& url, std::uint64_t bytes);
