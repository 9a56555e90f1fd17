// The VP8/VP9 encoder against libvpx's own decoder: known colours come back in studio range with each codec's
// matrix, times and key frames follow the settings, and the queue's limits and failures are reported.

#include "WebMTestSupport.h"

#include <vpx/vpx_encoder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace webmtest;

namespace {

const platform::MediaTime kFrameDuration(1, 30);

struct PropertiesCase {
    const char* name;
    QVariantMap properties;
    std::uint32_t codec;
    std::uint32_t kbps;
    std::uint64_t deadline;
    std::uint32_t strategy;
};

class VPXEncoderPropertiesTest : public ::testing::TestWithParam<PropertiesCase>
{
};

TEST_P(VPXEncoderPropertiesTest, ReadsTheSettingsAsTheExportPanelSendsThem)
{
    const PropertiesCase& c = GetParam();
    platform::Error error;
    const auto encoder = VPXEncoder::create(c.properties, &error);
    ASSERT_TRUE(encoder) << error.description().toStdString();
    EXPECT_EQ(encoder->codec(), c.codec);
    EXPECT_EQ(encoder->targetKilobitsPerSecond(), c.kbps);
    EXPECT_EQ(encoder->deadline(), c.deadline);
    EXPECT_EQ(encoder->bitRateStrategy(), c.strategy);
    EXPECT_EQ(encoder->state(), VPXEncoder::Created);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VPXEncoderPropertiesTest,
    ::testing::Values(
        PropertiesCase{"Defaults", {}, VPXEncoder::kCodecVP8, 20000, VPXEncoder::kDeadlineBestQuality, 0},
        // The page sends megabits × 2^20; integer division by 1000 gives the kilobits.
        PropertiesCase{"PanelVP9",
                       {{"Codec", VPXEncoder::kCodecVP9}, {"AverageBitRate", 5242880}, {"RealTime", false}},
                       VPXEncoder::kCodecVP9, 5242, VPXEncoder::kDeadlineBestQuality, 0},
        PropertiesCase{"RealTime", {{"RealTime", true}, {"PrioritizeEncodingSpeedOverQuality", false}},
                       VPXEncoder::kCodecVP8, 20000, VPXEncoder::kDeadlineRealTime, 0},
        PropertiesCase{"RealTimeDecidesOverSpeed", {{"RealTime", false}, {"PrioritizeEncodingSpeedOverQuality", true}},
                       VPXEncoder::kCodecVP8, 20000, VPXEncoder::kDeadlineBestQuality, 0},
        PropertiesCase{"SpeedWithoutRealTime", {{"PrioritizeEncodingSpeedOverQuality", true}}, VPXEncoder::kCodecVP8,
                       20000, VPXEncoder::kDeadlineGoodQuality, 0},
        PropertiesCase{"ConstantBitRate", {{"BitRateStrategy", 1}, {"AverageBitRate", 999}}, VPXEncoder::kCodecVP8, 0,
                       VPXEncoder::kDeadlineBestQuality, 1},
        PropertiesCase{"UnknownStrategyStaysVariable", {{"BitRateStrategy", 7}}, VPXEncoder::kCodecVP8, 20000,
                       VPXEncoder::kDeadlineBestQuality, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct TuningCase {
    const char* name;
    std::uint32_t codec;
    unsigned cores;
};

class VPXEncoderTuningTest : public ::testing::TestWithParam<TuningCase>
{
};

// libvpx's best deadline took minutes for one 1080p frame on one core. No quality setting asks for it, a higher
// setting never takes a faster (worse) preset than a lower one, only real time takes libvpx's real-time modes,
// and a 1080p picture is shared by several threads wherever there are several processors.
TEST_P(VPXEncoderTuningTest, EveryQualityTakesAModeAUserCanWaitFor)
{
    const TuningCase& c = GetParam();
    const VPXEncoderTuning best = VPXEncoder::tuningFor(c.codec, VPXEncoder::kDeadlineBestQuality, 1920, c.cores);
    const VPXEncoderTuning speed = VPXEncoder::tuningFor(c.codec, VPXEncoder::kDeadlineGoodQuality, 1920, c.cores);
    const VPXEncoderTuning realTime = VPXEncoder::tuningFor(c.codec, VPXEncoder::kDeadlineRealTime, 1920, c.cores);
    EXPECT_EQ(best.deadline, std::uint64_t(VPX_DL_GOOD_QUALITY));
    EXPECT_EQ(speed.deadline, std::uint64_t(VPX_DL_GOOD_QUALITY));
    EXPECT_EQ(realTime.deadline, std::uint64_t(VPX_DL_REALTIME));
    EXPECT_LE(best.cpuUsed, speed.cpuUsed);
    for (const VPXEncoderTuning& tuning : {best, speed, realTime}) {
        EXPECT_GE(tuning.threads, 1u);
        EXPECT_LE(tuning.threads, std::max(c.cores, 1u));
        if (c.cores >= 4)
            EXPECT_GE(tuning.threads, 4u);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, VPXEncoderTuningTest,
                         ::testing::Values(TuningCase{"VP8OneCore", VPXEncoder::kCodecVP8, 1},
                                           TuningCase{"VP8EightCores", VPXEncoder::kCodecVP8, 8},
                                           TuningCase{"VP9UnknownCores", VPXEncoder::kCodecVP9, 0},
                                           TuningCase{"VP9EightCores", VPXEncoder::kCodecVP9, 8},
                                           TuningCase{"VP9SixtyFourCores", VPXEncoder::kCodecVP9, 64}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VPXEncoderTest, ACodecOtherThanVP8OrVP9IsRefusedWithAnError)
{
    platform::Error error;
    EXPECT_FALSE(VPXEncoder::create({{"Codec", 0x61766331u}}, &error));
    EXPECT_EQ(error.domain(), VPXEncoder::kErrorDomain);
}

struct RoundTripCase {
    const char* name;
    std::uint32_t codec;
    platform::PixelFormat format;
    const std::array<Colour, 4>* expected;
};

class VPXEncoderRoundTripTest : public ::testing::TestWithParam<RoundTripCase>
{
};

// Twelve frames with a key-frame interval of 5: one output per frame at exact multiples of the frame duration,
// key frames at 0, 5 and 10 only, and every frame decodes to the quadrants' studio-range values: BT.601 for VP8
// from RGB (red's luma near 81, not BT.709's 63), BT.709 for VP9; YCbCr sources keep their values.
TEST_P(VPXEncoderRoundTripTest, EncodesKnownColoursThatDecodeInTheCodecsStudioRange)
{
    const RoundTripCase& c = GetParam();
    constexpr int kWidth = 64, kHeight = 48, kFrames = 12;
    const auto encoder = VPXEncoder::create({{"Codec", c.codec}, {"MaxKeyFrameInterval", 5}}, nullptr);
    ASSERT_TRUE(encoder);
    OutputCollector collector;
    collector.attach(*encoder);
    const platform::PixelBufferRef picture = quadrantPicture(c.format, kWidth, kHeight);
    ASSERT_TRUE(picture);
    for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(encoder->encodeFrame(picture, platform::MediaTime(i, 30), kFrameDuration), 0);
    encoder->completeFrames();
    EXPECT_EQ(encoder->state(), VPXEncoder::Finished);
    EXPECT_TRUE(encoder->error().isNull());
    EXPECT_EQ(encoder->encodeFrame(picture, platform::MediaTime(kFrames, 30), kFrameDuration),
              VPXEncoder::kStatusCompleting);

    const std::vector<Output> outputs = collector.outputs();
    ASSERT_EQ(outputs.size(), std::size_t(kFrames));
    VPXDecoder decoder(c.codec);
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        const Output& out = outputs[std::size_t(i)];
        ASSERT_EQ(out.status, 0);
        ASSERT_TRUE(out.sample);
        EXPECT_EQ(platform::MediaTime::compare(out.pts, platform::MediaTime(i, 30)), 0);
        EXPECT_EQ(platform::MediaTime::compare(out.duration, kFrameDuration), 0);
        const auto frame = out.sample->payload<VPXEncodedFrame>();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->isKeyFrame(), i % 5 == 0);
        EXPECT_EQ(out.sample->totalSampleSize(), frame->data().size());
        const vpx_image_t* image = decoder.decode(frame->data());
        ASSERT_TRUE(image);
        ASSERT_EQ(int(image->d_w), kWidth);
        ASSERT_EQ(int(image->d_h), kHeight);
        for (int q = 0; q < 4; ++q) {
            const int x = (q % 2) * kWidth / 2 + kWidth / 4, y = (q / 2) * kHeight / 2 + kHeight / 4;
            const Colour& colour = (*c.expected)[std::size_t(q)];
            EXPECT_NEAR(planeValue(*image, VPX_PLANE_Y, x, y), colour.y, 4) << "quadrant " << q;
            EXPECT_NEAR(planeValue(*image, VPX_PLANE_U, x / 2, y / 2), colour.cb, 4) << "quadrant " << q;
            EXPECT_NEAR(planeValue(*image, VPX_PLANE_V, x / 2, y / 2), colour.cr, 4) << "quadrant " << q;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, VPXEncoderRoundTripTest,
    ::testing::Values(
        RoundTripCase{"VP8_BGRA", VPXEncoder::kCodecVP8, platform::PixelFormat::BGRA32, &kQuadrantsBT601},
        RoundTripCase{"VP8_ARGB", VPXEncoder::kCodecVP8, platform::PixelFormat::ARGB32, &kQuadrantsBT601},
        RoundTripCase{"VP8_2vuy", VPXEncoder::kCodecVP8, platform::PixelFormat::YUV422_2vuy, &kQuadrants},
        RoundTripCase{"VP9_BGRA", VPXEncoder::kCodecVP9, platform::PixelFormat::BGRA32, &kQuadrants},
        RoundTripCase{"VP9_ARGB", VPXEncoder::kCodecVP9, platform::PixelFormat::ARGB32, &kQuadrants},
        RoundTripCase{"VP9_2vuy", VPXEncoder::kCodecVP9, platform::PixelFormat::YUV422_2vuy, &kQuadrants}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VPXEncoderTest, CompletingBeforeAnyFrameReturnsAtOnceAndInvalidTimesAreRefused)
{
    const auto encoder = VPXEncoder::create({}, nullptr);
    OutputCollector collector;
    collector.attach(*encoder);
    encoder->completeFrames();
    EXPECT_EQ(encoder->state(), VPXEncoder::Created);

    const auto picture = quadrantPicture(platform::PixelFormat::BGRA32, 16, 16);
    EXPECT_EQ(encoder->encodeFrame(picture, platform::MediaTime(0, 30), platform::MediaTime::invalid()),
              VPXEncoder::kStatusInvalidParameter);
    EXPECT_EQ(encoder->encodeFrame(picture, platform::MediaTime::invalid(), kFrameDuration),
              VPXEncoder::kStatusInvalidParameter);
    EXPECT_EQ(encoder->pendingFrameCount(), 0u);
    EXPECT_TRUE(collector.outputs().empty());
}

// With 10,000 frames waiting one more is still queued; with 10,001 waiting the next is dropped, answered with
// 0 and reported to the handler with flag 2, its time and no sample.
TEST(VPXEncoderTest, DropsFramesOnlyPastTenThousandWaiting)
{
    const auto encoder = VPXEncoder::create({}, nullptr);
    OutputCollector collector;
    collector.attach(*encoder);
    const auto picture = quadrantPicture(platform::PixelFormat::BGRA32, 16, 16);
    encoder->encodingQueue().suspend();
    for (std::size_t i = 0; i < VPXEncoder::kMaxEntriesWaitingToEncode; ++i)
        ASSERT_EQ(encoder->encodeFrame(picture, platform::MediaTime(std::int64_t(i), 30), kFrameDuration), 0);
    ASSERT_EQ(encoder->pendingFrameCount(), 10000u);
    EXPECT_EQ(encoder->encodeFrame(picture, platform::MediaTime(10000, 30), kFrameDuration), 0);
    EXPECT_EQ(encoder->pendingFrameCount(), 10001u);
    EXPECT_TRUE(collector.outputs().empty());
    EXPECT_EQ(encoder->encodeFrame(picture, platform::MediaTime(10001, 30), kFrameDuration), 0);
    EXPECT_EQ(encoder->pendingFrameCount(), 10001u);

    const std::vector<Output> outputs = collector.outputs();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].status, 0);
    EXPECT_EQ(outputs[0].flags, VPXEncoder::kInfoFrameDropped);
    EXPECT_FALSE(outputs[0].sample);
    EXPECT_EQ(platform::MediaTime::compare(outputs[0].pts, platform::MediaTime(10001, 30)), 0);
    EXPECT_FALSE(outputs[0].duration.isValid());

    // Invalid, the waiting frames go without being encoded.
    encoder->invalidate();
    encoder->encodingQueue().resume();
    encoder->encodingQueue().sync([] {});
    EXPECT_EQ(encoder->pendingFrameCount(), 0u);
    EXPECT_EQ(encoder->encodeFrame(picture, platform::MediaTime(0, 30), kFrameDuration), VPXEncoder::kStatusInvalidated);
}

// A frame that cannot be converted like the first (another size) invalidates the encoder with -3 and an error;
// later frames are refused with -2, and completing returns at once.
TEST(VPXEncoderTest, AFrameThatCannotBeConvertedInvalidatesTheEncoder)
{
    const auto encoder = VPXEncoder::create({{"Codec", VPXEncoder::kCodecVP9}}, nullptr);
    OutputCollector collector;
    collector.attach(*encoder);
    ASSERT_EQ(encoder->encodeFrame(quadrantPicture(platform::PixelFormat::BGRA32, 32, 32), platform::MediaTime(0, 30),
                                   kFrameDuration),
              0);
    ASSERT_EQ(encoder->encodeFrame(quadrantPicture(platform::PixelFormat::BGRA32, 48, 32), platform::MediaTime(1, 30),
                                   kFrameDuration),
              0);
    encoder->encodingQueue().sync([] {});
    EXPECT_EQ(encoder->state(), VPXEncoder::Invalid);
    EXPECT_EQ(encoder->error().domain(), QStringLiteral("com.apple.VideoToolbox"));
    EXPECT_EQ(encoder->encodeFrame(quadrantPicture(platform::PixelFormat::BGRA32, 32, 32), platform::MediaTime(2, 30),
                                   kFrameDuration),
              VPXEncoder::kStatusInvalidated);
    encoder->completeFrames();
    const std::vector<Output> outputs = collector.outputs();
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(outputs.back().status, VPXEncoder::kStatusFailed);
    EXPECT_FALSE(outputs.back().sample);
}

}  // namespace

// The encoder's threads split a 1080p picture (VP9's tile columns and their rows, VP8's rows): two encodings of
// the same moving frames give the same bytes, and they decode.
TEST(VPXEncoderTest, ThreadedEncodingsOfTheSameFramesAreTheSameBytes)
{
    constexpr int kWidth = 1920, kHeight = 1080, kFrames = 6;
    for (const std::uint32_t codec : {VPXEncoder::kCodecVP8, VPXEncoder::kCodecVP9}) {
        SCOPED_TRACE(codec);
        std::vector<std::vector<std::uint8_t>> runs[2];
        for (auto& run : runs) {
            const auto encoder = VPXEncoder::create({{"Codec", codec}, {"MaxKeyFrameInterval", 5}}, nullptr);
            ASSERT_TRUE(encoder);
            OutputCollector collector;
            collector.attach(*encoder);
            for (int i = 0; i < kFrames; ++i) {
                const platform::PixelBufferRef picture =
                    platform::PixelBuffer::create(kWidth, kHeight, platform::PixelFormat::BGRA32);
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x) {
                        std::uint8_t* p = picture->baseAddress() + std::size_t(y) * picture->bytesPerRow() + 4 * x;
                        p[0] = std::uint8_t((x + 7 * i) ^ y), p[1] = std::uint8_t(x * 3 + y), p[2] = std::uint8_t(y * 5 - i);
                        p[3] = 255;
                    }
                ASSERT_EQ(encoder->encodeFrame(picture, platform::MediaTime(i, 30), kFrameDuration), 0);
            }
            encoder->completeFrames();
            const std::vector<Output> outputs = collector.outputs();
            ASSERT_EQ(outputs.size(), std::size_t(kFrames));
            VPXDecoder decoder(codec);
            for (const Output& out : outputs) {
                ASSERT_TRUE(out.sample);
                const auto frame = out.sample->payload<VPXEncodedFrame>();
                ASSERT_TRUE(frame);
                ASSERT_TRUE(decoder.decode(frame->data()));
                run.emplace_back(frame->data().begin(), frame->data().end());
            }
        }
        EXPECT_TRUE(runs[0] == runs[1]);
    }
}
