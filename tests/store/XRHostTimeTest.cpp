#include "app/store/support/XRHostTime.h"

#include "platform/HostTime.h"

#include <gtest/gtest.h>

using platform::HostTime;

namespace {

struct HostTimeCase {
    HostTime::Timebase timebase;
    double seconds;
    std::uint64_t hostTime;  // seconds in ticks
    std::uint64_t nanos;     // hostTime in whole nanoseconds
};

void PrintTo(const HostTimeCase& c, std::ostream* os)
{
    *os << c.timebase.numerator << "/" << c.timebase.denominator << " " << c.seconds << " s";
}

class XRHostTimeConversion : public testing::TestWithParam<HostTimeCase> {};

TEST_P(XRHostTimeConversion, ConvertsThroughTheTimebase)
{
    const HostTimeCase& c = GetParam();
    HostTime::ScopedTestClock clock(c.timebase, c.hostTime);
    EXPECT_EQ(XRConvertSecondsToHostTime(c.seconds), c.hostTime);
    EXPECT_EQ(XRConvertNanosToHostTime(c.nanos), c.hostTime);
    EXPECT_DOUBLE_EQ(XRConvertHostTimeToSeconds(c.hostTime), double(c.nanos) / 1e9);
    const platform::MediaTime media = XRConvertHostTimeToCMTime(c.hostTime);
    EXPECT_EQ(media.value(), std::int64_t(c.nanos));
    EXPECT_EQ(media.timescale(), 1000000000);
    EXPECT_EQ(XRCurrentHostTime(), c.hostTime);
    EXPECT_DOUBLE_EQ(XRCurrentHostSeconds(), double(c.nanos) / 1e9);
}

INSTANTIATE_TEST_SUITE_P(
    Table, XRHostTimeConversion,
    testing::Values(HostTimeCase{{1, 1}, 1.5, 1500000000, 1500000000},
                    HostTimeCase{{1, 1}, 0.0000000026, 3, 3},  // 2.6 ns rounds to 3
                    HostTimeCase{{1, 1}, 0.0000000025, 3, 3},  // halves away from zero
                    HostTimeCase{{1, 1}, 86400.0 * 365, 31536000000000000, 31536000000000000},
                    HostTimeCase{{125, 3}, 1.0, 24000000, 1000000000},
                    HostTimeCase{{125, 3}, 0.5, 12000000, 500000000},
                    // Past 2^64 / 125 ticks the product no longer fits 64 bits; the result still does.
                    HostTimeCase{{125, 3}, 86400.0 * 365 * 200, 151372800000000000, 6307200000000000000}));

TEST(XRHostTime, TruncatesToWholeTicksOnACoarseTimebase)
{
    HostTime::ScopedTestClock clock({125, 3}, 0);
    EXPECT_EQ(XRConvertSecondsToHostTime(0.0000000026), 0u);  // 3 ns is 0.072 ticks
    EXPECT_EQ(XRConvertNanosToHostTime(125), 3u);
    EXPECT_EQ(XRConvertNanosToHostTime(124), 2u);
    EXPECT_DOUBLE_EQ(XRConvertHostTimeToSeconds(1), 41e-9);  // 41.67 ns truncated
}

TEST(XRHostTime, NegativeDurationsSubtractWhenAdded)
{
    const std::uint64_t start = 5000000000;
    EXPECT_EQ(start + XRConvertSecondsToHostTime(-1.5), 3500000000u);
    EXPECT_EQ(XRConvertSecondsToHostTime(std::nan("")), 0u);
}

TEST(XRHostTime, RealClockAdvances)
{
    const std::uint64_t first = XRCurrentHostTime();
    const double seconds = XRCurrentHostSeconds();
    EXPECT_GE(XRCurrentHostTime(), first);
    EXPECT_GE(seconds, XRConvertHostTimeToSeconds(first));
}

}  // namespace
