#include "foundation/MVByteFormatter.h"
#include "foundation/MVRollingSampler.h"
#include "foundation/MVTimeFormatter.h"

#include "platform/Exception.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

struct TimeCase
{
    double value;
    unsigned style;
    unsigned options;
    bool fractions;
    const char* text;
};

class MVTimeFormatterText : public testing::TestWithParam<TimeCase> {};

TEST_P(MVTimeFormatterText, WritesTheDuration)
{
    const TimeCase& c = GetParam();
    MVTimeFormatter formatter;
    formatter.setTimeStyle(c.style);
    formatter.setOptions(c.options);
    formatter.setShowsFractions(c.fractions);
    EXPECT_EQ(formatter.stringForObjectValue(c.value), QString::fromUtf8(c.text));
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Examples, MVTimeFormatterText,
    testing::Values(TimeCase{3725, 0, 0, false, "1h 2m 5s"},
                    TimeCase{3725, 1, 0, false, "1 hr 2 mins 5 secs"},
                    TimeCase{3725, 2, 0, false, "1 hour, 2 minutes, 5 seconds"},
                    TimeCase{3725, 3, 0, false, "1 hour, 2 minutes, 5 seconds"},
                    TimeCase{3725, 1, 1, false, "1 hr 2 mins"},
                    TimeCase{0.4, 2, 0, false, "0 seconds"},
                    TimeCase{3725, 4, 0, false, "1:02:5"},
                    TimeCase{65.25, 4, 0, true, "1:5.25"}));

INSTANTIATE_TEST_SUITE_P(
    Edges, MVTimeFormatterText,
    testing::Values(TimeCase{59, 1, 0, false, "59 secs"},
                    TimeCase{60, 1, 0, false, "1 min"},
                    TimeCase{86400, 1, 0, false, "1 day"},
                    TimeCase{90000, 1, 2, false, "1 day"},
                    TimeCase{90061, 1, 0, false, "1 day 1 hr 1 min 1 sec"},
                    TimeCase{172800 + 5, 2, 0, false, "2 days, 5 seconds"},
                    TimeCase{3725, 1, 2, false, "1 hr"},
                    TimeCase{125, 1, 2, false, "2 mins"},
                    TimeCase{1, 2, 0, false, "1 second"},
                    TimeCase{2, 2, 0, false, "2 seconds"},
                    TimeCase{1, 0, 0, false, "1s"},
                    TimeCase{2, 0, 0, false, "2s"},
                    TimeCase{61.5, 1, 0, true, "1 min 1.50 secs"},
                    TimeCase{61.5, 1, 0, false, "1 min 2 secs"},
                    TimeCase{0.005, 1, 0, true, "0 secs"},
                    TimeCase{0.5, 0, 0, true, "0.50s"},
                    TimeCase{0, 1, 0, false, "0 secs"},
                    TimeCase{kInfinity, 1, 0, false, ""},
                    TimeCase{std::nan(""), 1, 0, false, ""},
                    TimeCase{-5, 1, 0, false, "0 secs"},
                    TimeCase{3600, 4, 0, false, "1:00:0"},
                    TimeCase{90061, 4, 0, false, "1 day 1:01:1"},
                    TimeCase{2 * 86400 + 0.5, 4, 0, true, "2 days 0:00:0.50"},
                    TimeCase{5, 4, 0, false, "0:5"},
                    TimeCase{3725.5, 4, 1, true, "1:02:5.50"}));

// A duration reads as the nearest value the text can show, rounded before it is split into units.
INSTANTIATE_TEST_SUITE_P(
    Rounding, MVTimeFormatterText,
    testing::Values(TimeCase{0.97, 2, 0, false, "1 second"},
                    TimeCase{0.49, 2, 0, false, "0 seconds"},
                    TimeCase{1.5, 0, 0, false, "2s"},
                    TimeCase{59.6, 2, 0, false, "1 minute"},
                    TimeCase{3599.5, 1, 1, false, "1 hr"},
                    TimeCase{86399.7, 1, 0, false, "1 day"},
                    TimeCase{59.996, 1, 0, true, "1 min"},
                    TimeCase{1.006, 1, 0, true, "1.01 secs"},
                    TimeCase{59.6, 4, 0, false, "1:0"},
                    TimeCase{59.999, 4, 0, true, "1:0.00"}));

TEST(MVTimeFormatter, ParsesNothingAndRefusesUnknownStyles)
{
    MVTimeFormatter formatter;
    QVariant object;
    EXPECT_FALSE(formatter.getObjectValue(&object, "5 secs", nullptr));
    EXPECT_THROW(formatter.setTimeStyle(5), platform::Exception);
    EXPECT_EQ(formatter.timeStyle(), 0u);
    // Values beyond any duration do not wrap.
    EXPECT_FALSE(formatter.stringForObjectValue(1e300).startsWith(u'-'));
}

// The digits follow the default locale; pin it so the table reads the same everywhere.
class MVByteFormatterTest : public testing::Test
{
protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

struct SizeCase
{
    quint64 bytes;
    const char* format;  // null: the default
    const char* text;
};

class MVByteFormatterText : public MVByteFormatterTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(MVByteFormatterText, WritesTheSize)
{
    MVByteFormatter formatter;
    if (GetParam().format)
        formatter.setNumberFormat(GetParam().format);
    EXPECT_EQ(formatter.stringForObjectValue(QVariant::fromValue(GetParam().bytes)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, MVByteFormatterText,
                         testing::Values(SizeCase{0, nullptr, "0 Bytes"},
                                         SizeCase{1024, nullptr, "1024 Bytes"},
                                         SizeCase{1025, nullptr, "1 KB"},
                                         SizeCase{1536, nullptr, "1.5 KB"},
                                         SizeCase{1048576, nullptr, "1024 KB"},
                                         SizeCase{1048577, nullptr, "1 MB"},
                                         SizeCase{5000000000, nullptr, "4.7 GB"},
                                         SizeCase{5000000000000, nullptr, "4656.6 GB"},
                                         SizeCase{1126, nullptr, "1.1 KB"},
                                         SizeCase{1536, "###0", "2 KB"},
                                         SizeCase{2560, "###0", "2 KB"},   // 2.5: half to even
                                         SizeCase{3584, "###0", "4 KB"},   // 3.5
                                         SizeCase{1536, "#,##0.00", "1.50 KB"},
                                         SizeCase{5000000000000, "#,##0.0", "4,656.6 GB"},
                                         SizeCase{18446744073709551615ull, nullptr, "17179869184 GB"}));

TEST_F(MVByteFormatterTest, ReadsCountsOutOfOtherNumbersAndNothingOutOfText)
{
    MVByteFormatter formatter;
    EXPECT_EQ(formatter.stringForObjectValue(2048), "2 KB");
    EXPECT_EQ(formatter.stringForObjectValue(1536.9), "1.5 KB");
    EXPECT_EQ(formatter.stringForObjectValue("not a number"), "0 Bytes");
    EXPECT_EQ(formatter.stringForObjectValue(QVariant()), "0 Bytes");
}

TEST_F(MVByteFormatterTest, UsesTheLocaleSeparators)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(MVByteFormatter().stringForObjectValue(1536), "1,5 KB");
    EXPECT_EQ(MVByteFormatter::formatNumber(1234567.25, "#,##0.0"), "1.234.567,2");
}

struct ParseCase
{
    const char* text;
    bool ok;
    quint64 bytes;
};

class MVByteFormatterParse : public testing::TestWithParam<ParseCase> {};

TEST_P(MVByteFormatterParse, ReadsANumberAndAUnit)
{
    const ParseCase& c = GetParam();
    MVByteFormatter formatter;
    QVariant object;
    QString error;
    EXPECT_EQ(formatter.getObjectValue(&object, c.text, &error), c.ok);
    if (c.ok) {
        EXPECT_EQ(object.metaType(), QMetaType::fromType<quint64>());
        EXPECT_EQ(object.toULongLong(), c.bytes);
        EXPECT_TRUE(error.isEmpty());
    } else {
        EXPECT_FALSE(object.isValid());
        EXPECT_EQ(error, "Couldn't convert to bytes");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MVByteFormatterParse,
                         testing::Values(ParseCase{"1.5 kb", true, 1536},
                                         ParseCase{"2", true, 2097152},
                                         ParseCase{"  12 Bytes", true, 12},
                                         ParseCase{"12b", true, 12},
                                         ParseCase{"3 GB", true, 3221225472},
                                         ParseCase{"0.5MB", true, 524288},
                                         ParseCase{"1.9 B", true, 1},
                                         ParseCase{"2 TB", true, 2097152},  // not a unit: megabytes
                                         ParseCase{"1e3 kb", true, 1024000},
                                         ParseCase{"KB", false, 0},
                                         ParseCase{"", false, 0},
                                         ParseCase{"-5 MB", false, 0},
                                         ParseCase{"1e30 GB", false, 0}));

TEST(MVByteFormatterParse, ErrorTextIsOptional)
{
    EXPECT_FALSE(MVByteFormatter().getObjectValue(nullptr, "none", nullptr));
    EXPECT_TRUE(MVByteFormatter().getObjectValue(nullptr, "1", nullptr));
}

// A clock the test moves by hand.
class MVRollingSamplerTest : public testing::Test
{
protected:
    double m_now = 1000;
    MVRollingSampler::Clock clock()
    {
        return [this] { return m_now; };
    }
};

TEST_F(MVRollingSamplerTest, SumsTheLastWindowOfSamples)
{
    MVRollingSampler sampler(3, clock());
    for (double value : {1, 2, 3, 4}) {
        sampler.addSample(value);
        m_now += 0.1;
    }
    const MVRollingSamplerResult result = sampler.resultForPreviousSeconds(1);
    EXPECT_EQ(result.total, 9);
    EXPECT_EQ(result.sampleCount, 3u);
    EXPECT_NEAR(result.duration, 0.2, 1e-9);
}

TEST_F(MVRollingSamplerTest, LeavesOutSamplesOlderThanTheSpan)
{
    MVRollingSampler sampler(10, clock());
    sampler.addSample(5);
    m_now += 2;
    sampler.addSample(7);
    m_now += 0.5;
    EXPECT_EQ(sampler.resultForPreviousSeconds(1).total, 7);
    EXPECT_EQ(sampler.resultForPreviousSeconds(2.5).sampleCount, 2u);
    EXPECT_EQ(sampler.resultForPreviousSeconds(2.5).duration, 2);
    m_now += 10;
    const MVRollingSamplerResult none = sampler.resultForPreviousSeconds(1);
    EXPECT_EQ(none.sampleCount, 0u);
    EXPECT_EQ(none.total, 0);
    EXPECT_EQ(none.duration, 0);
}

TEST_F(MVRollingSamplerTest, RemovingAllStartsAgainFromTheFirstSlot)
{
    MVRollingSampler sampler(2, clock());
    sampler.addSample(1);
    sampler.addSample(2);
    sampler.removeAllSamples();
    EXPECT_EQ(sampler.resultForPreviousSeconds(1).sampleCount, 0u);
    sampler.addSample(10);
    const MVRollingSamplerResult result = sampler.resultForPreviousSeconds(1);
    EXPECT_EQ(result.sampleCount, 1u);
    EXPECT_EQ(result.total, 10);
}

TEST(MVRollingSampler, RefusesAnEmptyWindowAndUsesTheWallClock)
{
    EXPECT_THROW(MVRollingSampler(0), platform::Exception);
    // 2020-01-01 is 599616000 s after the reference date.
    EXPECT_GT(MVRollingSampler::wallClockSecondsSinceReferenceDate(), 599616000.0);
    MVRollingSampler sampler(3);
    for (double value : {1, 2, 3, 4})
        sampler.addSample(value);
    EXPECT_EQ(sampler.resultForPreviousSeconds(1).total, 9);
}

TEST(MVRollingSampler, ProducersAndReadersMayBeOnDifferentThreads)
{
    MVRollingSampler sampler(64);
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 0; i < 20000; ++i)
            sampler.addSample(1);
        done = true;
    });
    while (!done)
        EXPECT_LE(sampler.resultForPreviousSeconds(60).sampleCount, 64u);
    producer.join();
    EXPECT_EQ(sampler.resultForPreviousSeconds(60).total, 64);
}
