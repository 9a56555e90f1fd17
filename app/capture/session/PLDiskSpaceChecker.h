#pragma once

#include "app/capture/session/XRSessionRecorders.h"

#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Watches the free space of the volume that holds the movies folder while a recording runs, and calls its
// handler once when the space falls below the minimum; the recording session then stops the recording.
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

    // For tests: how the free space is read (statvfs by default) and the timer's period.
    void setFreeSpaceQuery(FreeSpaceQuery query);
    void setCheckIntervalMs(int intervalMs);

    // statvfs: available blocks × fragment size.
    static std::optional<std::uint64_t> freeBytesOnVolume(const QString& path);

private:
    struct Timer;

    PLDiskSpaceChecker(const QUrl& volumeURL, std::uint64_t minimumBytes);

    const QUrl m_volumeURL;
    const std::uint64_t m_minimumNumberOfBytes;
    std::mutex m_mutex;
    // Guarded by m_mutex.
    std::shared_ptr<Timer> m_timer;
    std::function<void()> m_lowDiskSpaceHandler;
    FreeSpaceQuery m_freeSpace;
    int m_checkIntervalMs = kCheckIntervalMs;
};

// The same test done once: whether the volume that holds `url` has at least `bytes` free. True when the free
// space cannot be read.
bool PLDiskHasMinimumAvailableSpace(const QUrl& url, std::uint64_t bytes);
