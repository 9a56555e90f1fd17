#include "app/capture/core/XRRecordingClock.h"
#include "app/store/support/XRHostTime.h"

#include <gtest/gtest.h>

namespace {

constexpr double kStart = 100.0;  // seconds of host time at the start

std::uint64_t at(double secondsAfterStart)
{
    return XRConvertSecondsToHostTime(kStart + secondsAfterStart);
}

struct QueryCase {
    const char* name;
    double at;  // seconds after the start
    double recordingTime;
    bool recording;
};

// Started at S, paused at S+10, resumed at S+15, paused at S+20 (entered ahead), stopped at S+30.
class XRRecordingClockQuery : public testing::TestWithParam<QueryCase>
{
protected:
    void SetUp() override
    {
        m_clock.startAtHostTime(at(0));
        m_clock.pauseAtHostTime(at(10));
        m_clock.resumeAtHostTime(at(15));
        m_clock.pauseAtHostTime(at(20));
        m_clock.resumeAtHostTime(at(22));
        m_clock.stopAtHostTime(at(30));
    }
    XRRecordingClock m_clock;
};

TEST_P(XRRecordingClockQuery, AnswersFromTheEntries)
{
    EXPECT_NEAR(m_clock.recordingTimeForHostTime(at(GetParam().at)), GetParam().recordingTime, 1e-6);
    EXPECT_EQ(m_clock.isRecordingAtHostTime(at(GetParam().at)), GetParam().recording);
    EXPECT_FALSE(m_clock.canBePausedAtHostTime(at(GetParam().at)));  // stopped
}

INSTANTIATE_TEST_SUITE_P(
    Times, XRRecordingClockQuery,
    testing::Values(QueryCase{"BeforeStart", -5, 0.0, false}, QueryCase{"AtStart", 0, 0.0, true},
                    QueryCase{"Running", 5, 5.0, true}, QueryCase{"AtPause", 10, 10.0, false},
                    QueryCase{"Paused", 12, 10.0, false}, QueryCase{"Resumed", 17, 12.0, true},
                    QueryCase{"SecondPause", 21, 15.0, false}, QueryCase{"SecondResume", 25, 18.0, true},
                    QueryCase{"AtStop", 30, 23.0, false}, QueryCase{"AfterStop", 99, 23.0, false}),
    [](const testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

TEST(XRRecordingClock, RunningClockWithoutStop)
{
    XRRecordingClock clock;
    EXPECT_EQ(clock.recordingTimeForHostTime(at(5)), 0.0);
    EXPECT_FALSE(clock.isRecordingAtHostTime(at(5)));
    clock.startAtHostTime(at(0));
    EXPECT_EQ(clock.startingHostTime(), at(0));
    EXPECT_NEAR(clock.recordingTimeForHostTime(at(5)), 5.0, 1e-6);
    EXPECT_TRUE(clock.canBePausedAtHostTime(at(5)));
    EXPECT_FALSE(clock.canBePausedAtHostTime(at(-1)));
    // A pause entered ahead of time: before it the clock still runs.
    clock.pauseAtHostTime(at(10));
    EXPECT_TRUE(clock.isRecordingAtHostTime(at(9.5)));
    EXPECT_NEAR(clock.recordingTimeForHostTime(at(50)), 10.0, 1e-6);
}

TEST(XRRecordingClock, IgnoresActionsOutOfTurn)
{
    XRRecordingClock clock;
    clock.pauseAtHostTime(at(1));
    clock.resumeAtHostTime(at(2));
    clock.stopAtHostTime(at(3));
    EXPECT_EQ(clock.numberOfClockEntries(), 0);
    clock.startAtHostTime(at(0));
    clock.startAtHostTime(at(4));
    EXPECT_EQ(clock.startingHostTime(), at(0));
    clock.stopAtHostTime(at(30));
    clock.pauseAtHostTime(at(31));
    clock.stopAtHostTime(at(40));
    EXPECT_EQ(clock.numberOfClockEntries(), 2);
    EXPECT_NEAR(clock.recordingTimeForHostTime(at(50)), 30.0, 1e-6);
}

TEST(XRRecordingClock, EntriesGrowInStepsOfTen)
{
    XRRecordingClock clock;
    EXPECT_EQ(clock.capacityOfClockEntries(), 20);
    clock.startAtHostTime(at(0));
    for (int i = 1; i < 20; ++i) {
        if (i % 2)
            clock.pauseAtHostTime(at(i));
        else
            clock.resumeAtHostTime(at(i));
    }
    EXPECT_EQ(clock.capacityOfClockEntries(), 20);
    clock.resumeAtHostTime(at(20));  // the 21st entry
    EXPECT_EQ(clock.capacityOfClockEntries(), 30);
    for (int i = 21; i < 31; ++i)
        clock.pauseAtHostTime(at(i));
    EXPECT_EQ(clock.numberOfClockEntries(), 31);
    EXPECT_EQ(clock.capacityOfClockEntries(), 40);
}

}  // namespace
