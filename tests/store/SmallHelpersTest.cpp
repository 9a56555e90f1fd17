#include "app/store/support/MVAudioDescriptions.h"
#include "app/store/support/MVDeltaDurationMeasurements.h"
#include "app/store/support/MVDimensionsFormatter.h"
#include "app/store/support/MVDisplayLink.h"
#include "app/store/support/MVDurationFormatter.h"
#include "app/store/support/MVTimerTarget.h"
#include "app/store/support/PLDimensionsFormatter.h"
#include "foundation/ScreenAdditions.h"
#include "platform/Assert.h"
#include "tests/common/EventLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QSize>
#include <QSizeF>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace {

struct FormatterCase {
    const char* name;
    QVariant value;
    const char* text;
};

class DurationFormatter : public testing::TestWithParam<FormatterCase> {};

TEST_P(DurationFormatter, ShowsHoursMinutesAndSeconds)
{
    EXPECT_EQ(MVDurationFormatter().stringForObjectValue(GetParam().value), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Values, DurationFormatter,
    testing::Values(FormatterCase{"TwoHours", 7200.0, "2 hr 0 sec"},
                    FormatterCase{"HoursMinutesAndFraction", 3725.5, "1 hr 2 min 5.5 sec"},
                    FormatterCase{"FractionBelowAHundredth", 60.004, "1 min 0 sec"},
                    FormatterCase{"HalfASecond", 0.5, "0.5 sec"},
                    FormatterCase{"UnderAMinute", 59.0, "59 sec"},
                    FormatterCase{"Zero", 0.0, "0 sec"},
                    FormatterCase{"NotANumber", std::nan(""), "0 sec"},
                    // Rounded to the tenth shown before the split: never "60.0 sec" or "0.0 sec".
                    FormatterCase{"RoundsUpIntoTheMinute", 59.97, "1 min 0 sec"},
                    FormatterCase{"RoundsDownToWholeSeconds", 4.04, "4 sec"},
                    FormatterCase{"RoundsToTheNearestTenth", 2.46, "2.5 sec"},
                    FormatterCase{"Negative", -5.0, "0 sec"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DurationFormatterParsing, ParsesNothingBack)
{
    QVariant value;
    EXPECT_FALSE(MVDurationFormatter().getObjectValue(&value, QStringLiteral("5 sec"), nullptr));
}

struct DimensionsCase {
    const char* name;
    QVariant value;
    const char* mvText;
    const char* plText;
};

class DimensionsFormatters : public testing::TestWithParam<DimensionsCase> {};

TEST_P(DimensionsFormatters, ShowWidthByHeight)
{
    EXPECT_EQ(MVDimensionsFormatter().stringForObjectValue(GetParam().value), QString::fromUtf8(GetParam().mvText));
    EXPECT_EQ(PLDimensionsFormatter().stringForObjectValue(GetParam().value), QString::fromUtf8(GetParam().plText));
}

INSTANTIATE_TEST_SUITE_P(
    Values, DimensionsFormatters,
    testing::Values(DimensionsCase{"SizeOfDoubles", QSizeF(1920.9, 1080.2), "1920 x 1080", "0 x 0"},
                    DimensionsCase{"SizeOfIntegers", QSize(1280, 720), "0 x 0", "1280 x 720"},
                    DimensionsCase{"String", QStringLiteral("1280 x 720"), "0 x 0", "0 x 0"},
                    DimensionsCase{"Nothing", QVariant(), "0 x 0", "0 x 0"},
                    DimensionsCase{"HugeDoubles", QSizeF(1e300, -1e300), "2147483647 x -2147483648", "0 x 0"}),
    [](const auto& info) { return std::string(info.param.name); });

// Describers.
struct DescriberCase {
    const char* name;
    std::function<QString()> describe;
    const char* text;
};

class Describers : public testing::TestWithParam<DescriberCase> {};

TEST_P(Describers, DescribeAsText)
{
    EXPECT_EQ(GetParam().describe(), QString::fromUtf8(GetParam().text));
}

AudioTimeStamp sampleTimeStamp()
{
    AudioTimeStamp t;
    t.mSampleTime = 512;
    t.mHostTime = 123456789;
    t.mRateScalar = 1;
    t.mFlags = kAudioTimeStampSampleTimeValid | kAudioTimeStampRateScalarValid;
    return t;
}

INSTANTIATE_TEST_SUITE_P(
    Values, Describers,
    testing::Values(
        DescriberCase{"FormatFlagsNone", [] { return NSStringFromAudioFormatFlags(0); }, "0"},
        DescriberCase{"FormatFlagsFloatPacked", [] { return NSStringFromAudioFormatFlags(0x9); }, "IsFloat IsPacked "},
        DescriberCase{"FormatFlagsAllClearAndUnnamed",
                      [] { return NSStringFromAudioFormatFlags(0x80000000u | 0x40u | 0x100u); },
                      "IsNonMixable AreAllClear 256"},
        DescriberCase{"StreamDescription",
                      [] {
                          AudioStreamBasicDescription d;
                          d.mSampleRate = 48000;
                          d.mFormatID = 0x6C70636D;  // 'lpcm'
                          d.mFormatFlags = 0x9;
                          d.mBytesPerPacket = 8;
                          d.mFramesPerPacket = 1;
                          d.mBytesPerFrame = 8;
                          d.mChannelsPerFrame = 2;
                          d.mBitsPerChannel = 32;
                          return NSStringFromASBD(d);
                      },
                      "Rate: 48000.000000,  Fmt ID: 'lpcm',  Fmt Flgs: IsFloat IsPacked ,  Byts/Pkt: 8,  Frms/Pkt: 1,  "
                      "Byts/Frm: 8,  Chns/Frm: 2,  Bits/Chan: 32,  rsrvd: 0"},
        DescriberCase{"TimeStamp", [] { return NSStringFromAudioTimeStamp(sampleTimeStamp()); },
                      "mSampleTime: 512.000000,  mHostTime: 123456789,  mRateScalar: 1.000000,  mFlags: 5 "
                      "(SampleTimeValid  RateScalarValid)"},
        DescriberCase{"FileRegion",
                      [] {
                          ScheduledAudioFileRegion r;
                          r.mTimeStamp = sampleTimeStamp();
                          r.mLoopCount = 2;
                          r.mStartFrame = -5;
                          r.mFramesToPlay = 4096;
                          return NSStringFromScheduledAudioFileRegion(r);
                      },
                      "Timestamp: mSampleTime: 512.000000,  mHostTime: 123456789,  mRateScalar: 1.000000,  mFlags: 5 "
                      "(SampleTimeValid  RateScalarValid)\nLoop Count: 2\nStart frame: -5\nFrames to play: 4096"},
        DescriberCase{"LayoutTagStereo", [] { return NSStringFromAudioChannelLayoutTag(kAudioChannelLayoutTag_Stereo); },
                      "Stereo"},
        DescriberCase{"LayoutTagOther", [] { return NSStringFromAudioChannelLayoutTag(12345); }, "12345"},
        DescriberCase{"Bitmap", [] { return NSStringFromAudioChannelBitmap(0x3 | (1u << 17) | (1u << 20)); },
                      "Left Right TopBackRight 1048576"},
        DescriberCase{"LabelUnknown", [] { return NSStringFromAudioChannelLabel(kAudioChannelLabel_Unknown); },
                      "Unknown"},
        DescriberCase{"LabelOther", [] { return NSStringFromAudioChannelLabel(42); }, "42"},
        DescriberCase{"Layout",
                      [] {
                          AudioChannelLayout layout;
                          AudioChannelDescription d;
                          d.mChannelLabel = kAudioChannelLabel_Left;
                          d.mCoordinates[0] = 1.5f;
                          layout.mChannelDescriptions.push_back(d);
                          return NSStringFromAudioChannelLayout(layout);
                      },
                      "{\tTag:    Use Chan Descs\n\tBitmap: 0\n\tDescs:  1\n\t{ Label: Left\n\t  Flags: 0\n"
                      "\t  Coords: {1.500000, 0.000000, 0.000000} }\n}"},
        DescriberCase{"NoDiscontinuities", [] { return NSStringFromCoreMediaDiscontinuityFlags(0); },
                      "kCMIOSampleBufferNoDiscontinuities"},
        DescriberCase{"DroppedAndOverrun", [] { return NSStringFromCoreMediaDiscontinuityFlags(0x40 | 0x80); },
                      "kCMIOSampleBufferDiscontinuityFlag_DataWasDropped, kCMIOSampleBufferDiscontinuityFlag_BufferOverrun"},
        DescriberCase{"FirstAndLastFlags", [] { return NSStringFromCoreMediaDiscontinuityFlags(0x1 | 0x20000 | 0x2000); },
                      "kCMIOSampleBufferDiscontinuityFlag_UnknownDiscontinuity, "
                      "kCMIOSampleBufferDiscontinuityFlag_DataFormatChanged, "
                      "kCMIOSampleBufferDiscontinuityFlag_CodecSettingsChanged"}),
    [](const auto& info) { return std::string(info.param.name); });

// Timing statistics.
TEST(DeltaDurationMeasurements, GathersIntervalsDurationsAndTheirSpread)
{
    MVDeltaDurationMeasurements m(3);
    m.addStartTime(10'000, 12'000);   // reference start; duration 2000
    m.addStartTime(20'000, 26'000);   // delta 10000, duration 6000
    m.addStartTime(24'000, 25'000);   // delta 4000, duration 1000
    m.addStartTime(40'000, 41'000);   // delta 16000; the durations are full
    m.addStartTime(50'000, 90'000);   // beyond the capacity: only the elapsed time
    m.done();

    EXPECT_EQ(m.minDelta(), 4000u);
    EXPECT_EQ(m.minDeltaTime(), 15'000u);
    EXPECT_EQ(m.maxDelta(), 16'000u);
    EXPECT_EQ(m.maxDeltaTime(), 31'000u);
    EXPECT_EQ(m.averageDelta(), 10'000u);
    EXPECT_DOUBLE_EQ(m.stdDevDelta(), std::sqrt(24.0) * 1000.0);  // (0 + 36 + 36) / 3

    EXPECT_EQ(m.minDuration(), 1000u);
    EXPECT_EQ(m.minDurationTime(), 15'000u);
    EXPECT_EQ(m.maxDuration(), 6000u);
    EXPECT_EQ(m.maxDurationTime(), 16'000u);
    EXPECT_EQ(m.averageDuration(), 3000u);
    EXPECT_DOUBLE_EQ(m.stdDevDuration(), 2000.0);  // (1 + 9 + 4) / 3 = 4 in whole steps
    EXPECT_EQ(m.elapsedTime(), 80'000u);
}

void throwingAssertionHandler(const char*, const char*, int, const char* expression)
{
    throw std::runtime_error(expression);
}

TEST(DeltaDurationMeasurements, DoneBeforeTwoSamplesIsABrokenInvariant)
{
    const auto previous = platform::setAssertionHandler(&throwingAssertionHandler);
    MVDeltaDurationMeasurements m(4);
    m.addStartTime(1, 2);
    EXPECT_THROW(m.done(), std::runtime_error);
    platform::setAssertionHandler(previous);
}

using testsupport::application;
using testsupport::spinUntil;

TEST(TimerTarget, CallsTheTargetWithoutOwningIt)
{
    application();
    auto owner = std::make_unique<QObject>();
    int calls = 0;
    QObject* seen = nullptr;
    auto timer = MVTimerTarget::scheduleTimerWithTimeInterval(
        0.005, owner.get(),
        [&](QObject* target, MVTimerTarget& t) {
            seen = target;
            EXPECT_EQ(t.userInfo().toString(), "info");
            ++calls;
        },
        QStringLiteral("info"), true);
    ASSERT_TRUE(spinUntil([&] { return calls >= 2; }));
    EXPECT_EQ(seen, owner.get());
    EXPECT_TRUE(timer->isValid());

    owner.reset();  // the timer did not keep it alive; the next firing invalidates instead of calling
    const int before = calls;
    ASSERT_TRUE(spinUntil([&] { return !timer->isValid(); }));
    EXPECT_EQ(calls, before);
}

TEST(TimerTarget, OneShotFiresOnceAndMayBeReleasedFromItsAction)
{
    application();
    QObject owner;
    int calls = 0;
    std::unique_ptr<MVTimerTarget> timer;
    timer = MVTimerTarget::scheduleTimerWithTimeInterval(
        0.001, &owner, [&](QObject*, MVTimerTarget&) { ++calls; timer.reset(); }, {}, false);
    ASSERT_TRUE(spinUntil([&] { return calls == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(timer);

    auto manual = MVTimerTarget::scheduleTimerWithTimeInterval(60, &owner, [&](QObject*, MVTimerTarget&) { ++calls; },
                                                               {}, false);
    manual->fire();
    EXPECT_EQ(calls, 2);
    manual->invalidate();
    EXPECT_FALSE(manual->isValid());
}

TEST(DisplayLink, CallsItsHandlerOnItsOwnThreadAtTheScreensRate)
{
    QGuiApplication& app = application();
    QScreen* screen = app.primaryScreen();
    if (!screen)
        GTEST_SKIP() << "no screen";
    const std::uint32_t id = appkit::displayID(screen);
    std::atomic<int> calls{0};
    std::atomic<bool> onMainThread{false};
    std::atomic<std::int64_t> lastPeriod{0};
    const auto mainThread = std::this_thread::get_id();
    platform::Error error;
    auto link = MVDisplayLink::create(
        id,
        [&](const MVDisplayLinkTimeStamp& now, const MVDisplayLinkTimeStamp& output) {
            if (std::this_thread::get_id() == mainThread)
                onMainThread = true;
            EXPECT_EQ(output.hostTime, now.hostTime + std::uint64_t(now.videoRefreshPeriod));
            lastPeriod = now.videoRefreshPeriod;
            ++calls;
        },
        &error);
    ASSERT_TRUE(link) << error.description().toStdString();
    EXPECT_FALSE(link->isRunning());
    EXPECT_GT(link->nominalOutputVideoRefreshPeriod(), 0.0);
    ASSERT_TRUE(link->start());
    EXPECT_TRUE(link->isRunning());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (calls < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(link->stop());
    EXPECT_FALSE(link->isRunning());
    const int afterStop = calls;
    EXPECT_GE(afterStop, 3);
    EXPECT_FALSE(onMainThread);
    EXPECT_EQ(double(lastPeriod) / 1e9, link->nominalOutputVideoRefreshPeriod());
    EXPECT_GT(link->actualOutputVideoRefreshPeriod(), 0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls, afterStop);

    EXPECT_FALSE(link->setDisplayID(0xFFFFFFF0u));
    EXPECT_EQ(link->displayID(), id);
}

struct DisplayLinkFailure {
    const char* name;
    bool unknownDisplay;
    qint64 code;
    const char* reason;
};

class DisplayLinkCreation : public testing::TestWithParam<DisplayLinkFailure> {};

TEST_P(DisplayLinkCreation, FailsWithTheStepThatFailed)
{
    QGuiApplication& app = application();
    if (!app.primaryScreen())
        GTEST_SKIP() << "no screen";
    const std::uint32_t id = GetParam().unknownDisplay ? 0xFFFFFFF0u : appkit::displayID(app.primaryScreen());
    MVDisplayLink::Handler handler;
    if (GetParam().unknownDisplay)
        handler = [](const MVDisplayLinkTimeStamp&, const MVDisplayLinkTimeStamp&) {};
    platform::Error error;
    EXPECT_FALSE(MVDisplayLink::create(id, handler, &error));
    EXPECT_EQ(error.domain(), "com.apple.CoreVideo");
    EXPECT_EQ(error.code(), GetParam().code);
    EXPECT_EQ(error.localizedDescription(), "Could not create display link.");
    EXPECT_EQ(error.localizedFailureReason(), QString::fromUtf8(GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DisplayLinkCreation,
    testing::Values(DisplayLinkFailure{"UnknownDisplay", true, -6670,
                                       "CVDisplayLinkCreateWithCGDisplay error code -6670 occurred."},
                    DisplayLinkFailure{"NoHandler", false, -6661,
                                       "CVDisplayLinkSetOutputCallback error code -6661 occurred."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
