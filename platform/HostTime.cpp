#include "platform/HostTime.h"

#include <atomic>
#include <ctime>

namespace platform {

namespace {

// Numerator in the high half, denominator in the low half, so a reader never sees one field of an old
// timebase beside one of a new one.
constexpr std::uint64_t pack(HostTime::Timebase timebase)
{
    return (std::uint64_t(timebase.numerator) << 32) | timebase.denominator;
}

std::atomic<std::uint64_t> g_timebase{pack({1, 1})};
std::atomic<bool> g_testClock{false};
std::atomic<std::uint64_t> g_testNow{0};

}  // namespace

std::uint64_t HostTime::now()
{
    if (g_testClock.load(std::memory_order_acquire)) [[unlikely]]
        return g_testNow.load(std::memory_order_acquire);
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000000u + std::uint64_t(ts.tv_nsec);
}

HostTime::Timebase HostTime::timebase()
{
    const std::uint64_t packed = g_timebase.load(std::memory_order_acquire);
    return {std::uint32_t(packed >> 32), std::uint32_t(packed)};
}

void HostTime::installTestClock(Timebase timebase, std::uint64_t nowTicks)
{
    if (timebase.numerator == 0 || timebase.denominator == 0)
        return;
    g_testNow.store(nowTicks, std::memory_order_release);
    g_timebase.store(pack(timebase), std::memory_order_release);
    g_testClock.store(true, std::memory_order_release);
}

void HostTime::setTestNow(std::uint64_t nowTicks)
{
    g_testNow.store(nowTicks, std::memory_order_release);
}

void HostTime::advanceTestNow(std::uint64_t ticks)
{
    g_testNow.fetch_add(ticks, std::memory_order_acq_rel);
}

void HostTime::removeTestClock()
{
    g_testClock.store(false, std::memory_order_release);
    g_timebase.store(pack({1, 1}), std::memory_order_release);
}

}  // namespace platform
