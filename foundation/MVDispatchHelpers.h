#pragma once

// Running work later, less often, or one block per key at a time.

#include "platform/DispatchQueue.h"

#include <QVariant>

#include <atomic>
#include <functional>

// Runs `block` on the calling thread when more than `seconds` have passed since the last run recorded in
// *lastRunTime (seconds since the platform's reference date, 2001-01-01 UTC, on the wall clock), and records
// now as the last run. The caller keeps one last-run time per call site, starting at 0 so that the first call
// runs; it is atomic because every thread that reaches the site shares it, and of several threads arriving at
// once only one runs the block:
//     static std::atomic<double> lastLog{0};
//     __AllowOnceEvery([&] { MVLog(2, "dropping frames"); }, &lastLog, 5.0);
void __AllowOnceEvery(const std::function<void()>& block, std::atomic<double>* lastRunTime, double seconds);

// The reserved key: never a key of a block. Cancelling it drops every pending block.
inline constexpr const void* MVAllEnqueuedBlocks = nullptr;

// Runs `block` on `queue`, coalesced by `key` (compared by address): per key at most one block runs at a time
// and at most one waits behind it; a block enqueued while another waits replaces it. Blocks of different keys do
// not affect each other. Waits only for the kit's private bookkeeping queue, never for a block. A null key,
// queue or block raises NSInvalidArgumentException and enqueues nothing. Thread-safe.
void MVEnqueueCoalescedBlock(const void* key, const platform::DispatchQueue& queue, platform::DispatchBlock block);

// Drops the waiting block of `key` (a running one finishes); MVAllEnqueuedBlocks drops the waiting blocks of
// every key. Thread-safe.
void MVCancelEnqueuedBlock(const void* key);

// Calls the generator until it returns nil (an invalid QVariant) and the processor with each item, in order; the
// generator of item n + 1 runs on the global queue at the same time as the processor of item n. Returns when
// the last item has been processed.
void MVGenerateAndProcess(const std::function<QVariant()>& generator, const std::function<void(const QVariant&)>& processor);

namespace foundation {

// Seconds since 2001-01-01 00:00:00 UTC, on the wall clock.
double timeIntervalSinceReferenceDate();

// The throttle of a repeated log line or check: allow() answers true at most once per interval, whichever
// thread asks, by the same rule as __AllowOnceEvery but on the monotonic clock, so a step of the wall clock
// neither floods nor silences a log. The first call is allowed. Thread-safe; no allocation.
class OnceEvery
{
public:
    explicit OnceEvery(std::int64_t intervalMs) : m_intervalSeconds(double(intervalMs) / 1000.0) {}
    bool allow();

private:
    const double m_intervalSeconds;
    std::atomic<double> m_lastRunSeconds{-1.0e300};
};

namespace detail {
// __AllowOnceEvery with the current time given, so its rule can be checked against exact times.
void allowOnceEvery(const std::function<void()>& block, std::atomic<double>* lastRunTime, double seconds, double now);
// A delay in seconds as nanoseconds, truncated, saturating at the far future.
std::int64_t delayNs(double seconds);
}  // namespace detail

}  // namespace foundation
