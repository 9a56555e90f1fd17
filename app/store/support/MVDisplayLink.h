#pragma once

#include "platform/Error.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

inline const QString MVDisplayLinkErrorDomain = QStringLiteral("com.apple.CoreVideo");
// The display-link result codes that a failure carries as its error code.
inline constexpr qint64 kCVReturnInvalidArgument = -6661;
inline constexpr qint64 kCVReturnInvalidDisplay = -6670;

// A moment of the display's refresh: the host time (CLOCK_MONOTONIC nanoseconds), the refresh count since
// the link started in the video time scale (nanoseconds), and the refresh period in the same scale.
struct MVDisplayLinkTimeStamp {
    std::uint64_t hostTime = 0;
    std::int64_t videoTime = 0;
    std::int32_t videoTimeScale = 1'000'000'000;
    std::int64_t videoRefreshPeriod = 0;
    double rateScalar = 1.0;
};

// Calls a handler on every refresh of one display, on a thread of its own (never the main thread), with the
// time of the call and the time at which the frame being prepared will be shown (one refresh later). The
// refresh rate is the screen's, read when the link is made or moved (60 Hz when the screen reports none).
// Make it, move it and query it from the thread of the QGuiApplication; the handler must not destroy the
// link. Releasing the link stops it.
class MVDisplayLink
{
public:
    using Handler = std::function<void(const MVDisplayLinkTimeStamp& now, const MVDisplayLinkTimeStamp& output)>;

    // Null with an error of MVDisplayLinkErrorDomain (description "Could not create display link.") when no
    // screen has the display id or the handler is empty.
    static std::unique_ptr<MVDisplayLink> create(std::uint32_t displayID, Handler handler, platform::Error* error);
    ~MVDisplayLink();
    MVDisplayLink(const MVDisplayLink&) = delete;
    MVDisplayLink& operator=(const MVDisplayLink&) = delete;

    std::uint32_t displayID() const { return m_displayID; }
    // Moves the link to another display; the id is kept only when the move succeeds.
    bool setDisplayID(std::uint32_t displayID);

    bool start();
    bool stop();
    bool isRunning() const { return m_running.load(); }

    // Seconds: the measured period between calls (0 before two calls), the screen's period and the delay
    // between a frame's preparation and its showing beyond the period (none known here).
    double actualOutputVideoRefreshPeriod() const;
    double nominalOutputVideoRefreshPeriod() const;
    double outputVideoLatency() const { return 0.0; }

private:
    MVDisplayLink(std::uint32_t displayID, Handler handler);
    void run();

    std::uint32_t m_displayID;
    Handler m_handler;
    std::atomic<std::int64_t> m_periodNanos{16'666'667};
    std::atomic<std::int64_t> m_measuredPeriodNanos{0};
    std::atomic<bool> m_running{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopRequested = false;
    std::thread m_thread;
};
