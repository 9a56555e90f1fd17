#include "platform/FFmpegVideoEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

#include <gtest/gtest.h>

using platform::av::VideoEncoderOptions;
using platform::av::openVideoEncoder;

namespace {

VideoEncoderOptions smallH264()
{
    VideoEncoderOptions options;
    options.width = 64;
    options.height = 48;
    options.pixelFormat = AV_PIX_FMT_YUV420P;
    options.timeBase = AVRational{1, 30};
    options.frameRate = AVRational{30, 1};
    options.threadCount = 1;
    options.privateOptions = {{"preset", "ultrafast"}};
    return options;
}

const AVCodec* x264()
{
    return avcodec_find_encoder_by_name("libx264");
}

TEST(FFmpegVideoEncoder, TheContextHasWhatWasAskedFor)
{
    VideoEncoderOptions options = smallH264();
    options.keyFrameInterval = 12;
    options.maxBFrames = 0;
    options.privateOptions = {{"preset", "medium"}};
    options.bitRate = 250000;
    options.primaries = AVCOL_PRI_BT709;
    options.transfer = AVCOL_TRC_BT709;
    options.matrix = AVCOL_SPC_SMPTE170M;
    options.range = AVCOL_RANGE_MPEG;
    options.sampleAspectRatio = AVRational{1, 1};
    options.globalHeader = true;
    int status = -1;
    const platform::av::CodecPtr context = openVideoEncoder(x264(), options, &status);
    ASSERT_TRUE(context) << platform::avErrorText(status).toStdString();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(avcodec_is_open(context.get()));
    EXPECT_EQ(context->gop_size, 12);
    EXPECT_EQ(context->has_b_frames, 0);
    EXPECT_EQ(context->bit_rate, 250000);
    EXPECT_EQ(context->colorspace, AVCOL_SPC_SMPTE170M);
    EXPECT_EQ(context->color_trc, AVCOL_TRC_BT709);
    EXPECT_EQ(context->sample_aspect_ratio.num, 1);
    // With a global header the parameter sets sit in the extradata, where a configuration record is made from.
    EXPECT_GT(context->extradata_size, 0);
}

TEST(FFmpegVideoEncoder, WhatIsLeftUnsetKeepsTheEncodersDefault)
{
    // "medium" uses B-frames unless told otherwise (the delay they cause shows in has_b_frames), and libx264's
    // key-frame spacing of -1 leaves the choice to x264.
    VideoEncoderOptions options = smallH264();
    options.privateOptions = {{"preset", "medium"}};
    int status = -1;
    const platform::av::CodecPtr context = openVideoEncoder(x264(), options, &status);
    ASSERT_TRUE(context) << platform::avErrorText(status).toStdString();
    EXPECT_GT(context->has_b_frames, 0);
    EXPECT_EQ(context->gop_size, -1);
    EXPECT_EQ(context->extradata_size, 0);
}

TEST(FFmpegVideoEncoder, NamesThePrivateOptionsTheEncoderDidNotTake)
{
    VideoEncoderOptions options = smallH264();
    options.privateOptions = {{"preset", "ultrafast"}, {"no-such-option", "1"}, {"profile", "main"}};
    int status = -1;
    QStringList unused{QStringLiteral("left from before")};
    const platform::av::CodecPtr context = openVideoEncoder(x264(), options, &status, &unused);
    ASSERT_TRUE(context);
    EXPECT_EQ(unused, QStringList{QStringLiteral("no-such-option")});

    options.privateOptions = {{"preset", "ultrafast"}};
    ASSERT_TRUE(openVideoEncoder(x264(), options, &status, &unused));
    EXPECT_TRUE(unused.isEmpty());
}

struct FailureCase {
    const char* name;
    bool withCodec;
    int width;
    const char* preset;
    int expectedStatus;  // 0: any failure
};

class FFmpegVideoEncoderFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(FFmpegVideoEncoderFailure, ReturnsNoEncoderAndTheStatus)
{
    const FailureCase& c = GetParam();
    VideoEncoderOptions options = smallH264();
    options.width = c.width;
    options.privateOptions = {{"preset", c.preset}};
    int status = 0;
    EXPECT_FALSE(openVideoEncoder(c.withCodec ? x264() : nullptr, options, &status));
    if (c.expectedStatus)
        EXPECT_EQ(status, c.expectedStatus);
    else
        EXPECT_LT(status, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FFmpegVideoEncoderFailure,
                         testing::Values(FailureCase{"NoEncoder", false, 64, "ultrafast", AVERROR_ENCODER_NOT_FOUND},
                                         FailureCase{"NoSize", true, 0, "ultrafast", 0},
                                         FailureCase{"OddWidthFor420", true, 63, "ultrafast", 0},
                                         FailureCase{"UnknownPreset", true, 64, "no-such-preset", 0}),
                         [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
