#include "platform/HostTime.h"

#include <gtest/gtest.h>

#include <ctime>

using platform::HostTime;

TEST(HostTime, CountsMonotonicNanosecondsWithAUnitTimebase)
{
    timespec before;
    clock_gettime(CLOCK_MONOTONIC, &before);
    const std::uint64_t ticks = HostTime::now();
    timespec after;
    clock_gettime(CLOCK_MONOTONIC, &after);
    EXPECT_GE(ticks, std::uint64_t(before.tv_sec) * 1000000000u + std::uint64_t(before.tv_nsec));
    EXPECT_LE(ticks, std::uint64_t(after.tv_sec) * 1000000000u + std::uint64_t(after.tv_nsec));
    EXPECT_EQ(HostTime::timebase().numerator, 1u);
    EXPECT_EQ(HostTime::timebase().denominator, 1u);
}

TEST(HostTime, TestClockReplacesTimebaseAndNowUntilRemoved)
{
    {
        HostTime::ScopedTestClock clock({125, 3}, 24000000);
        EXPECT_EQ(HostTime::timebase().numerator, 125u);
        EXPECT_EQ(HostTime::timebase().denominator, 3u);
        EXPECT_EQ(HostTime::now(), 24000000u);
        HostTime::advanceTestNow(6);
        EXPECT_EQ(HostTime::now(), 24000006u);
        HostTime::setTestNow(5);
        EXPECT_EQ(HostTime::now(), 5u);
        // A timebase that cannot convert is refused and the installed one stays.
        HostTime::installTestClock({0, 1}, 7);
        EXPECT_EQ(HostTime::timebase().numerator, 125u);
        EXPECT_EQ(HostTime::now(), 5u);
    }
    EXPECT_EQ(HostTime::timebase().numerator, 1u);
    EXPECT_GT(HostTime::now(), 5u);
}
