#include "platform/MediaTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using platform::MediaTime;

namespace platform {
void PrintTo(const MediaTime& time, std::ostream* os)
{
    *os << time.description().toStdString();
}
}  // namespace platform

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

struct ConvertCase {
    std::int64_t value;
    std::int32_t from, to;
    std::int64_t expected;
    bool rounded;
};

void PrintTo(const ConvertCase& c, std::ostream* os)
{
    *os << c.value << "/" << c.from << " to " << c.to;
}

class MediaTimeConvert : public testing::TestWithParam<ConvertCase> {};

TEST_P(MediaTimeConvert, RoundsHalfAwayFromZero)
{
    const ConvertCase& c = GetParam();
    const MediaTime converted = MediaTime(c.value, c.from).convertScale(c.to);
    EXPECT_EQ(converted.value(), c.expected);
    EXPECT_EQ(converted.timescale(), c.to);
    EXPECT_TRUE(converted.isNumeric());
    EXPECT_EQ(converted.hasBeenRounded(), c.rounded);
}

INSTANTIATE_TEST_SUITE_P(Table, MediaTimeConvert,
                         testing::Values(ConvertCase{1, 2, 1, 1, true},      // 0.5 -> 1
                                         ConvertCase{-1, 2, 1, -1, true},    // -0.5 -> -1
                                         ConvertCase{1, 3, 1, 0, true},      // 0.33 -> 0
                                         ConvertCase{2, 3, 1, 1, true},      // 0.67 -> 1
                                         ConvertCase{-2, 3, 1, -1, true},
                                         ConvertCase{3, 2, 4, 6, false},     // exact
                                         ConvertCase{1001, 30000, 600, 20, true},  // 20.02 -> 20
                                         ConvertCase{25, 1000, 600, 15, false},
                                         ConvertCase{5, 1000000000, 1000, 0, true},
                                         ConvertCase{500000, 1000000000, 1000, 1, true},  // exactly half
                                         ConvertCase{kInt64Max, 1000000000, 1000000000, kInt64Max, false},
                                         ConvertCase{kInt64Max / 2, 600, 600, kInt64Max / 2, false}));

TEST(MediaTime, ConversionThatOverflowsBecomesInfinityOfItsSign)
{
    EXPECT_TRUE(MediaTime(kInt64Max / 2, 1).convertScale(1000).isPositiveInfinity());
    EXPECT_TRUE(MediaTime(-kInt64Max / 2, 1).convertScale(1000).isNegativeInfinity());
    EXPECT_FALSE(MediaTime(1, 1).convertScale(0).isValid());
    EXPECT_TRUE(MediaTime::indefinite().convertScale(600).isIndefinite());
}

struct SecondsCase {
    double seconds;
    std::int32_t timescale;
    std::int64_t value;
    std::int32_t expectedTimescale;
    bool rounded;
};

void PrintTo(const SecondsCase& c, std::ostream* os)
{
    *os << c.seconds << " s at " << c.timescale;
}

class MediaTimeFromSeconds : public testing::TestWithParam<SecondsCase> {};

TEST_P(MediaTimeFromSeconds, MakesTheNearestValue)
{
    const SecondsCase& c = GetParam();
    const MediaTime time = MediaTime::fromSeconds(c.seconds, c.timescale);
    ASSERT_TRUE(time.isNumeric());
    EXPECT_EQ(time.value(), c.value);
    EXPECT_EQ(time.timescale(), c.expectedTimescale);
    EXPECT_EQ(time.hasBeenRounded(), c.rounded);
}

INSTANTIATE_TEST_SUITE_P(Table, MediaTimeFromSeconds,
                         testing::Values(SecondsCase{1.5, 600, 900, 600, false},
                                         SecondsCase{0.0025, 1000, 3, 1000, true},    // 2.5 ms -> 3
                                         SecondsCase{-0.0025, 1000, -3, 1000, true},
                                         SecondsCase{1.0 / 3.0, 10, 3, 10, true},
                                         SecondsCase{0, 1000000000, 0, 1000000000, false},
                                         // 1e12 s does not fit in nanoseconds: the timescale halves until it does.
                                         SecondsCase{1e12, 1000000000, 1000000000000LL * 7812500, 7812500, true}));

TEST(MediaTime, SpecialSecondsGiveSpecialTimes)
{
    EXPECT_FALSE(MediaTime::fromSeconds(std::nan(""), 600).isValid());
    EXPECT_TRUE(MediaTime::fromSeconds(std::numeric_limits<double>::infinity(), 600).isPositiveInfinity());
    EXPECT_TRUE(MediaTime::fromSeconds(-std::numeric_limits<double>::infinity(), 600).isNegativeInfinity());
    EXPECT_TRUE(std::isnan(MediaTime::invalid().seconds()));
    EXPECT_TRUE(std::isnan(MediaTime::indefinite().seconds()));
    EXPECT_EQ(MediaTime::positiveInfinity().seconds(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(MediaTime::negativeInfinity().seconds(), -std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(MediaTime(1001, 30000).seconds(), 1001.0 / 30000.0);
    EXPECT_FALSE(MediaTime(1, 0).isValid());
    EXPECT_FALSE(MediaTime(1, -600).isValid());
}

TEST(MediaTime, OrderingFollowsThePlatformTotalOrder)
{
    // Ascending; each entry is greater than every entry before it.
    const MediaTime ascending[] = {MediaTime::negativeInfinity(), MediaTime(-kInt64Max, 1), MediaTime(-1, 2),
                                   MediaTime::zero(),             MediaTime(1, 1000000000), MediaTime(1001, 30000),
                                   MediaTime(kInt64Max, 1),       MediaTime::indefinite(),  MediaTime::positiveInfinity(),
                                   MediaTime::invalid()};
    for (size_t i = 0; i < std::size(ascending); ++i) {
        EXPECT_EQ(ascending[i], ascending[i]);
        for (size_t j = i + 1; j < std::size(ascending); ++j) {
            EXPECT_LT(ascending[i], ascending[j]) << i << " " << j;
            EXPECT_GT(ascending[j], ascending[i]) << i << " " << j;
        }
    }
    EXPECT_EQ(MediaTime(1, 2), MediaTime(2, 4));
    EXPECT_EQ(MediaTime(0, 1), MediaTime(0, 600));
}

struct ArithmeticCase {
    MediaTime a, b;
    MediaTime sum, difference;
};

void PrintTo(const ArithmeticCase& c, std::ostream* os)
{
    *os << c.a.description().toStdString() << " and " << c.b.description().toStdString();
}

class MediaTimeArithmetic : public testing::TestWithParam<ArithmeticCase> {};

TEST_P(MediaTimeArithmetic, AddsAndSubtractsInACommonTimescale)
{
    const ArithmeticCase& c = GetParam();
    const MediaTime sum = c.a + c.b;
    const MediaTime difference = c.a - c.b;
    EXPECT_EQ(sum.flags() & ~MediaTime::HasBeenRounded, c.sum.flags());
    EXPECT_EQ(difference.flags() & ~MediaTime::HasBeenRounded, c.difference.flags());
    EXPECT_EQ(sum.value(), c.sum.value());
    EXPECT_EQ(sum.timescale(), c.sum.timescale());
    EXPECT_EQ(difference.value(), c.difference.value());
    EXPECT_EQ(difference.timescale(), c.difference.timescale());
}

const MediaTime kInvalid = MediaTime::invalid();
const MediaTime kPlusInf = MediaTime::positiveInfinity();
const MediaTime kMinusInf = MediaTime::negativeInfinity();
const MediaTime kIndefinite = MediaTime::indefinite();

INSTANTIATE_TEST_SUITE_P(
    Table, MediaTimeArithmetic,
    testing::Values(ArithmeticCase{MediaTime(1, 600), MediaTime(2, 600), MediaTime(3, 600), MediaTime(-1, 600)},
                    // Different timescales meet in their least common multiple.
                    ArithmeticCase{MediaTime(1, 600), MediaTime(1, 1000), MediaTime(8, 3000), MediaTime(2, 3000)},
                    ArithmeticCase{MediaTime(1001, 30000), MediaTime(1, 24), MediaTime(2251, 30000),
                                   MediaTime(-249, 30000)},
                    ArithmeticCase{MediaTime(1, 25), MediaTime(1, 30), MediaTime(11, 150), MediaTime(1, 150)},
                    // Coprime large timescales exceed 32 bits: the result uses the largest timescale, rounded.
                    ArithmeticCase{MediaTime(1, 1000000007), MediaTime(1, 999999937), MediaTime(4, 0x7fffffff),
                                   MediaTime(0, 0x7fffffff)},
                    ArithmeticCase{MediaTime(kInt64Max, 1), MediaTime(1, 1), kPlusInf, MediaTime(kInt64Max - 1, 1)},
                    ArithmeticCase{MediaTime(1, 1), kInvalid, kInvalid, kInvalid},
                    ArithmeticCase{kIndefinite, MediaTime(1, 1), kIndefinite, kIndefinite},
                    ArithmeticCase{kIndefinite, kPlusInf, kIndefinite, kIndefinite},
                    ArithmeticCase{kPlusInf, MediaTime(1, 1), kPlusInf, kPlusInf},
                    ArithmeticCase{MediaTime(1, 1), kPlusInf, kPlusInf, kMinusInf},
                    ArithmeticCase{kPlusInf, kPlusInf, kPlusInf, kInvalid},
                    ArithmeticCase{kPlusInf, kMinusInf, kInvalid, kPlusInf},
                    ArithmeticCase{kMinusInf, kMinusInf, kMinusInf, kInvalid}));

TEST(MediaTime, RoundingIsRememberedThroughArithmetic)
{
    const MediaTime rounded = MediaTime(1, 3).convertScale(10);
    ASSERT_TRUE(rounded.hasBeenRounded());
    EXPECT_TRUE((rounded + MediaTime(1, 10)).hasBeenRounded());
    EXPECT_FALSE((MediaTime(1, 10) + MediaTime(1, 10)).hasBeenRounded());
    EXPECT_TRUE((MediaTime(1, 1000000007) + MediaTime(1, 999999937)).hasBeenRounded());
}

}  // namespace
