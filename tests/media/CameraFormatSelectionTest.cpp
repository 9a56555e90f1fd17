// The choice of a camera's format, frame rate and frame duration for a wanted size and rate.

#include "app/media/camera/XRCaptureDeviceFormat.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr std::uint32_t kYUYV = XRFourCC('Y', 'U', 'Y', 'V');
constexpr std::uint32_t kMJPG = XRFourCC('M', 'J', 'P', 'G');
constexpr double kLargest = std::numeric_limits<double>::max();

XRFrameRateRange range(int minRate, int maxRate)
{
    return XRFrameRateRange::fromDurations(platform::MediaTime(1, maxRate), platform::MediaTime(1, minRate));
}

XRCaptureDeviceFormat format(std::int32_t width, std::int32_t height, std::vector<XRFrameRateRange> ranges,
                             std::uint32_t codec = kYUYV)
{
    return XRCaptureDeviceFormat{codec, width, height, std::move(ranges)};
}

struct BestFormatCase
{
    const char* name;
    XRCaptureDeviceFormats formats;
    std::uint32_t codec;
    unsigned options;
    int expectedIndex;  // into formats; -1: none
};

class CameraBestFormat : public testing::TestWithParam<BestFormatCase> {};

TEST_P(CameraBestFormat, ChoosesTheFormatForTheWantedSizeAndRate)
{
    const BestFormatCase& c = GetParam();
    const std::optional<XRCaptureDeviceFormat> chosen = mv_bestFormatForDimensions(c.formats, 1920, 1080, 30.0, c.codec,
                                                                                   c.options);
    if (c.expectedIndex < 0) {
        EXPECT_FALSE(chosen.has_value());
        return;
    }
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, c.formats[std::size_t(c.expectedIndex)]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CameraBestFormat,
    testing::Values(
        BestFormatCase{"ExactSizeWins", {format(1280, 720, {range(1, 30)}), format(1920, 1080, {range(1, 30)})}, 0, 10, 1},
        BestFormatCase{"ExactSizeFirstWithTheRate",
                       {format(1920, 1080, {range(1, 15)}), format(1920, 1080, {range(1, 30)}, kMJPG)}, 0, 10, 1},
        BestFormatCase{"ExactSizeClosestRateWithoutOne",
                       {format(1920, 1080, {range(1, 10)}), format(1920, 1080, {range(1, 24)}, kMJPG)}, 0, 10, 1},
        BestFormatCase{"BetweenSizesOptionTenTakesTheLarger",
                       {format(1280, 720, {range(1, 30)}), format(2592, 1944, {range(1, 30)})}, 0, 10, 1},
        BestFormatCase{"BetweenSizesOptionOneTakesTheSmaller",
                       {format(1280, 720, {range(1, 30)}), format(2592, 1944, {range(1, 30)})}, 0, 1, 0},
        BestFormatCase{"BetweenSizesNoOptionTakesTheCloserRate",
                       {format(1280, 720, {range(1, 15)}), format(2592, 1944, {range(1, 24)})}, 0, 0, 1},
        BestFormatCase{"BetweenSizesNoOptionTieKeepsTheSmaller",
                       {format(1280, 720, {range(1, 30)}), format(2592, 1944, {range(1, 30)})}, 0, 0, 0},
        BestFormatCase{"RangesAllAboveLoseToOneBelow",
                       {format(1280, 720, {range(1, 15)}), format(2592, 1944, {range(60, 60)})}, 0, 0, 0},
        BestFormatCase{"OnlySmallerSizes", {format(640, 480, {range(30, 30)}), format(1280, 720, {range(30, 30)})}, 0, 10, 1},
        BestFormatCase{"OnlyLargerSizes", {format(3840, 2160, {range(30, 30)}), format(2592, 1944, {range(30, 30)})}, 0, 10, 1},
        BestFormatCase{"OnlyWidthsDecide", {format(1920, 1200, {range(30, 30)}), format(1280, 720, {range(30, 30)})}, 0, 10, 0},
        BestFormatCase{"CodecFilters", {format(1920, 1080, {range(1, 30)}), format(1280, 720, {range(1, 30)}, kMJPG)}, kMJPG, 10, 1},
        BestFormatCase{"CodecNoFormatHas", {format(1920, 1080, {range(1, 30)})}, kMJPG, 10, -1},
        BestFormatCase{"NoFormats", {}, 0, 10, -1}),
    [](const testing::TestParamInfo<BestFormatCase>& info) { return std::string(info.param.name); });

struct ClosestRateCase
{
    const char* name;
    std::vector<XRFrameRateRange> ranges;
    double expectedRate;
    platform::MediaTime expectedDuration;
};

class CameraClosestFrameRate : public testing::TestWithParam<ClosestRateCase> {};

TEST_P(CameraClosestFrameRate, PicksTheRateAndDurationNearestThirty)
{
    const ClosestRateCase& c = GetParam();
    const XRCaptureDeviceFormat f = format(1920, 1080, c.ranges);
    EXPECT_EQ(mv_frameRateClosestTo(f, 30.0), c.expectedRate);
    const platform::MediaTime duration = mv_frameDurationClosestTo(f, platform::MediaTime(1, 30));
    EXPECT_EQ(duration.value(), c.expectedDuration.value());
    EXPECT_EQ(duration.timescale(), c.expectedDuration.timescale());
    EXPECT_EQ(duration.flags(), c.expectedDuration.flags());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CameraClosestFrameRate,
    testing::Values(ClosestRateCase{"Inside", {range(1, 60)}, 30.0, platform::MediaTime(1, 30)},
                    ClosestRateCase{"BelowWinsWhenNearer", {range(1, 24), range(60, 60)}, 24.0, platform::MediaTime(1, 24)},
                    ClosestRateCase{"TieGoesHigher", {range(1, 25), range(35, 35)}, 35.0, platform::MediaTime(1, 35)},
                    ClosestRateCase{"OnlyAbove", {range(60, 60)}, 60.0, platform::MediaTime(1, 60)},
                    ClosestRateCase{"OnlyBelow", {range(5, 15), range(1, 25)}, 25.0, platform::MediaTime(1, 25)},
                    ClosestRateCase{"NoRanges", {}, kLargest, platform::MediaTime()}),
    [](const testing::TestParamInfo<ClosestRateCase>& info) { return std::string(info.param.name); });

TEST(CameraFormatSearch, ClosestByRateReportsTheDistanceBelow)
{
    const XRCaptureDeviceFormats formats = {format(640, 480, {range(60, 60)}), format(1280, 720, {range(1, 20)}),
                                            format(1920, 1080, {range(40, 50)})};
    double distance = -1;
    std::optional<XRCaptureDeviceFormat> chosen = AVCaptureDeviceFormatWithFrameRateClosestTo(formats, &distance, 30.0);
    ASSERT_TRUE(chosen);
    // The result is the format that last lowered either distance: the 40–50 range lowered "above" to 10.
    EXPECT_EQ(*chosen, formats[2]);
    EXPECT_EQ(distance, 10.0);

    chosen = AVCaptureDeviceFormatWithFrameRateClosestTo({format(640, 480, {range(60, 60)})}, &distance, 30.0);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(distance, kLargest);

    chosen = AVCaptureDeviceFormatWithFrameRateClosestTo(formats, &distance, 15.0);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, formats[1]);
    EXPECT_EQ(distance, 0.0);

    EXPECT_FALSE(AVCaptureDeviceFormatWithFrameRateClosestTo({format(640, 480, {})}, &distance, 30.0));
    EXPECT_EQ(mv_maximumFrameRate(formats[0]), 60.0);
    EXPECT_EQ(mv_maximumFrameRate(format(640, 480, {})), 0.0);
}

}  // namespace
