// The serial frame encoder against real encoders: what it makes is muxed by libavformat as it comes and read
// back by ffprobe and libavcodec; its failures end the stream with an error instead of hanging or truncating.

#include "EncoderTestSupport.h"

#include "app/export/encoders/PLSerialFrameEncoder.h"
#include "platform/Bundle.h"

extern "C" {
#include <libavutil/video_enc_params.h>
}

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace encodertest;
using namespace PLVideoSettings;

namespace {

struct OutputCase {
    const char* codec;
    const char* container;
    const char* codecName;
    const char* tag;
    const char* pixelFormat;
    const char* profile;  // ffprobe's, or null when it does not matter
    int width, height;
    int frames;
    int keyInterval;  // 0: no compression properties, the default interval
};

void PrintTo(const OutputCase& c, std::ostream* os)
{
    *os << c.codec << "_" << c.container << "_" << c.keyInterval;
}

class SerialEncoderOutput : public testing::TestWithParam<OutputCase>
{
protected:
    QTemporaryDir m_dir;
};

TEST_P(SerialEncoderOutput, MuxesAsIsAndReadsBackTagged)
{
    const OutputCase& c = GetParam();
    QVariantMap compression;
    if (c.keyInterval > 0)
        compression.insert(AVVideoMaxKeyFrameIntervalKey, c.keyInterval);
    auto source = std::make_shared<FakeFrameSource>(c.width, c.height, c.frames);
    platform::Error error;
    auto encoder = PLSerialFrameEncoder::create(source, settings(QString::fromLatin1(c.codec), c.width, c.height, compression), &error);
    ASSERT_TRUE(encoder) << error.description().toStdString();
    encoder->setTimescale(3000);
    encoder->setFrameDuration(100);
    ASSERT_EQ(encoder->format()->codecType(), PLFrameEncoder::CMVideoCodecTypeForAVCodecType(QString::fromLatin1(c.codec)));

    const Packets packets = drain(*encoder);
    EXPECT_TRUE(encoder->error().isNull()) << encoder->error().description().toStdString();
    ASSERT_EQ(int(packets.samples.size()), c.frames);
    for (int n = 0; n < c.frames; ++n) {
        const auto& sample = packets.samples[std::size_t(n)];
        EXPECT_EQ(sample->presentationTimeStamp(), platform::MediaTime(n * 100, 3000)) << n;
        EXPECT_EQ(sample->duration(), platform::MediaTime(100, 3000));
        auto payload = sample->payload<PLEncodedVideoPacket>();
        ASSERT_TRUE(payload);
        EXPECT_EQ(payload->presentationTimeStamp(), payload->decodeTimeStamp()) << "frame " << n << " is reordered";
        ASSERT_TRUE(packets.frames[std::size_t(n)]);
    }

    const std::string path = QDir(m_dir.path()).filePath(QStringLiteral("out.%1").arg(QLatin1String(c.container))).toStdString();
    ASSERT_EQ(mux(path, *encoder->format(), packets, 3000), "");
    const QJsonObject probed = probe(path, true);
    const QJsonObject stream = probed.value(QStringLiteral("streams")).toArray().at(0).toObject();
    EXPECT_EQ(stream.value(QStringLiteral("codec_name")).toString().toStdString(), c.codecName);
    EXPECT_EQ(stream.value(QStringLiteral("codec_tag_string")).toString().toStdString(), c.tag);
    EXPECT_EQ(stream.value(QStringLiteral("pix_fmt")).toString().toStdString(), c.pixelFormat);
    if (c.profile) {
        EXPECT_EQ(stream.value(QStringLiteral("profile")).toString().toStdString(), c.profile);
    }
    EXPECT_EQ(stream.value(QStringLiteral("width")).toInt(), c.width);
    EXPECT_EQ(stream.value(QStringLiteral("height")).toInt(), c.height);
    EXPECT_EQ(stream.value(QStringLiteral("color_primaries")).toString(), QStringLiteral("bt709"));
    EXPECT_EQ(stream.value(QStringLiteral("color_transfer")).toString(), QStringLiteral("bt709"));
    EXPECT_EQ(stream.value(QStringLiteral("color_space")).toString(), QStringLiteral("bt709"));
    EXPECT_EQ(stream.value(QStringLiteral("color_range")).toString(), QStringLiteral("tv"));
    EXPECT_EQ(stream.value(QStringLiteral("nb_read_frames")).toString().toInt(), c.frames);
    EXPECT_EQ(stream.value(QStringLiteral("has_b_frames")).toInt(), 0);

    const int interval = c.keyInterval > 0 ? c.keyInterval : PLFrameEncoder::kDefaultKeyFrameInterval;
    const QJsonArray frames = probed.value(QStringLiteral("frames")).toArray();
    ASSERT_EQ(frames.size(), c.frames);
    int lastKey = -1;
    for (int n = 0; n < frames.size(); ++n) {
        const QJsonObject frame = frames.at(n).toObject();
        EXPECT_NE(frame.value(QStringLiteral("pict_type")).toString(), QStringLiteral("B")) << n;
        if (frame.value(QStringLiteral("key_frame")).toInt() == 1) {
            EXPECT_LE(n - lastKey, interval) << "key frames " << lastKey << " and " << n;
            lastKey = n;
        }
    }
    EXPECT_EQ(frames.at(0).toObject().value(QStringLiteral("key_frame")).toInt(), 1);
    EXPECT_LE(c.frames - 1 - lastKey, interval - 1) << "no key frame in the last interval";
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, SerialEncoderOutput,
    testing::Values(OutputCase{"avc1", "mp4", "h264", "avc1", "yuv420p", "High", 320, 240, 40, 12},
                    OutputCase{"avc1", "mov", "h264", "avc1", "yuv420p", nullptr, 64, 48, 250, 0},
                    OutputCase{"hvc1", "mov", "hevc", "hvc1", "yuv420p", "Main", 320, 240, 30, 10},
                    OutputCase{"hvc1", "mp4", "hevc", "hvc1", "yuv420p", nullptr, 128, 96, 20, 0},
                    OutputCase{"ap4h", "mov", "prores", "ap4h", "yuv444p12le", "4444", 320, 240, 8, 0},
                    OutputCase{"apcn", "mov", "prores", "apcn", "yuv422p10le", "Standard", 320, 240, 8, 0},
                    OutputCase{"apch", "mov", "prores", "apch", "yuv422p10le", "HQ", 160, 120, 4, 0},
                    OutputCase{"apcs", "mov", "prores", "apcs", "yuv422p10le", "LT", 160, 120, 4, 0},
                    OutputCase{"apco", "mov", "prores", "apco", "yuv422p10le", "Proxy", 161, 121, 4, 0}));

// The base quantiser of every decoded H.264 frame, through the decoder's exported encoding parameters.
std::vector<int> frameQuantisers(const PLEncodedVideoFormat& format, const Packets& packets)
{
    std::vector<int> qps;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "export_side_data", "venc_params", 0);
    decodePackets(
        format, packets,
        [&](const AVFrame& frame) {
            const AVFrameSideData* side = av_frame_get_side_data(&frame, AV_FRAME_DATA_VIDEO_ENC_PARAMS);
            int qp = -1;
            if (side) {
                const auto* params = reinterpret_cast<const AVVideoEncParams*>(side->data);
                qp = params->qp;
                for (unsigned i = 0; i < params->nb_blocks; ++i)
                    if (av_video_enc_params_block(const_cast<AVVideoEncParams*>(params), i)->delta_qp != 0)
                        qp = -2;  // a block away from the base
            }
            qps.push_back(qp);
        },
        options);
    return qps;
}

TEST(SerialEncoder, VideoFrameQPGivesEveryFrameThatQuantiser)
{
    auto source = std::make_shared<FakeFrameSource>(320, 240, 20);
    QVariantMap s = settings(AVVideoCodecTypeH264, 320, 240, {{AVVideoMaxKeyFrameIntervalKey, 8}});
    s.insert(QStringLiteral("videoFrameQP"), 30);
    platform::Error error;
    auto encoder = PLSerialFrameEncoder::create(source, s, &error);
    ASSERT_TRUE(encoder) << error.description().toStdString();
    EXPECT_TRUE(encoder->usesBaseFrameQP());
    const Packets packets = drain(*encoder);
    ASSERT_EQ(packets.samples.size(), 20u);
    EXPECT_EQ(frameQuantisers(*encoder->format(), packets), std::vector<int>(20, 30));
}

TEST(SerialEncoder, PicturesGoBackWhileTheEncoderHoldsTheirFramesBack)
{
    // x264 holds frames back for its look-ahead and frame threads (some thirty at 1080p, 8 MiB a picture): the
    // pictures of those frames are not kept meanwhile, only one is, the one being converted.
    auto source = std::make_shared<FakeFrameSource>(320, 240, 60);
    platform::Error error;
    auto encoder = PLSerialFrameEncoder::create(source, settings(AVVideoCodecTypeH264, 320, 240), &error);
    ASSERT_TRUE(encoder) << error.description().toStdString();
    std::shared_ptr<XRCompositedFrame> frame;
    ASSERT_TRUE(encoder->consume(&frame));
    ASSERT_GT(source->served(), 5) << "the encoder gave its first packet before holding frames back";
    EXPECT_LE(source->livePictures(), 1);
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->pixelBuffer());
    EXPECT_EQ(drain(*encoder).samples.size(), 59u);
}

TEST(SerialEncoder, ProResGoesOnWithoutTheQuantiser)
{
    auto source = std::make_shared<FakeFrameSource>(160, 120, 3);
    QVariantMap s = settings(AVVideoCodecTypeAppleProRes422, 160, 120);
    s.insert(QStringLiteral("videoFrameQP"), 20);
    platform::Error error;
    auto encoder = PLSerialFrameEncoder::create(source, s, &error);
    ASSERT_TRUE(encoder) << error.description().toStdString();
    EXPECT_FALSE(encoder->usesBaseFrameQP());
    EXPECT_EQ(drain(*encoder).samples.size(), 3u);
}

TEST(SerialEncoder, PresentationTimesFollowTheConsumersGridNotTheSource)
{
    // 25 fps settings give a grid of 100/2500; a consumer may ask for its own (600 and 24 is the same rate).
    for (const auto& [timescale, duration] : {std::pair{0, 0}, std::pair{600, 24}}) {
        auto source = std::make_shared<FakeFrameSource>(64, 48, 9);
        platform::Error error;
        auto encoder = PLSerialFrameEncoder::create(source, settings(AVVideoCodecTypeH264, 64, 48, {}, 25.0), &error);
        ASSERT_TRUE(encoder);
        EXPECT_EQ(encoder->timescale(), 2500);
        EXPECT_EQ(encoder->frameDuration(), 100);
        if (timescale) {
            encoder->setTimescale(timescale);
            encoder->setFrameDuration(duration);
        }
        const std::int32_t scale = timescale ? timescale : 2500;
        const std::int64_t step = timescale ? duration : 100;
        const Packets packets = drain(*encoder);
        ASSERT_EQ(packets.samples.size(), 9u);
        for (std::size_t n = 0; n < 9; ++n) {
            const auto time = packets.samples[n]->presentationTimeStamp();
            EXPECT_EQ(time.value(), std::int64_t(n) * step);
            EXPECT_EQ(time.timescale(), scale);
            const AVPacket* p = packets.samples[n]->payload<PLEncodedVideoPacket>()->packet();
            EXPECT_EQ(p->pts, std::int64_t(n) * step);
            EXPECT_EQ(p->time_base.den, scale);
        }
    }
}

// Settings from presets and the URL scheme that no encoder can take: refused with an error, never an abort.
struct RejectCase {
    const char* name;
    QVariantMap settings;
    const char* domain;
    int code;
    const char* failureReason;
};

void PrintTo(const RejectCase& c, std::ostream* os)
{
    *os << c.name;
}

QVariantMap withVideo(QVariantMap s, const QString& key, const QVariant& value)
{
    QVariantMap video = s.value(QStringLiteral("videoSettings")).toMap();
    if (value.isValid())
        video.insert(key, value);
    else
        video.remove(key);
    s.insert(QStringLiteral("videoSettings"), video);
    return s;
}

class SerialEncoderRefuses : public testing::TestWithParam<RejectCase> {};

TEST_P(SerialEncoderRefuses, WithTheSettingsError)
{
    const RejectCase& c = GetParam();
    platform::Error error;
    auto encoder = PLSerialFrameEncoder::create(std::make_shared<FakeFrameSource>(64, 48, 1), c.settings, &error);
    EXPECT_FALSE(encoder);
    EXPECT_EQ(error.domain().toStdString(), c.domain);
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.localizedFailureReason().toStdString(), c.failureReason);
}

const char* const kRejected = "The video settings were rejected by the video encoder.";
const QVariantMap kH264 = settings(AVVideoCodecTypeH264, 64, 48);

INSTANTIATE_TEST_SUITE_P(
    Settings, SerialEncoderRefuses,
    testing::Values(
        RejectCase{"UnknownCodec", withVideo(kH264, AVVideoCodecKey, QStringLiteral("jpeg")),
                   "org.tessaro.Tessaro.ErrorDomain", -113, kRejected},
        RejectCase{"Rec601", withVideo(kH264, AVVideoColorPropertiesKey,
                                       QVariantMap{{AVVideoColorPrimariesKey, QStringLiteral("SMPTE_C")},
                                                   {AVVideoTransferFunctionKey, AVVideoTransferFunction_ITU_R_709_2},
                                                   {AVVideoYCbCrMatrixKey, QStringLiteral("ITU_R_601_4")}}),
                   "org.tessaro.Tessaro.ErrorDomain", -113, kRejected},
        RejectCase{"ColoursWithoutMatrix",
                   withVideo(kH264, AVVideoColorPropertiesKey,
                             QVariantMap{{AVVideoColorPrimariesKey, AVVideoColorPrimaries_ITU_R_709_2},
                                         {AVVideoTransferFunctionKey, AVVideoTransferFunction_ITU_R_709_2}}),
                   "org.tessaro.Tessaro.ErrorDomain", -113, kRejected},
        RejectCase{"NoWidth", withVideo(kH264, AVVideoWidthKey, QVariant()), "org.tessaro.Tessaro.ErrorDomain", -113,
                   kRejected},
        RejectCase{"NegativeHeight", withVideo(kH264, AVVideoHeightKey, -48), "org.tessaro.Tessaro.ErrorDomain", -113,
                   kRejected},
        RejectCase{"NoVideoSettings", QVariantMap{{QStringLiteral("frameRate"), 30.0}},
                   "org.tessaro.Tessaro.ErrorDomain", -113, kRejected},
        RejectCase{"KeyIntervalZero",
                   withVideo(kH264, AVVideoCompressionPropertiesKey, QVariantMap{{AVVideoMaxKeyFrameIntervalKey, 0}}),
                   "org.tessaro.Tessaro.ErrorDomain", -113, kRejected},
        RejectCase{"QuantiserOutOfRange",
                   [] {
                       QVariantMap s = kH264;
                       s.insert(QStringLiteral("videoFrameQP"), 99);
                       return s;
                   }(),
                   "org.tessaro.Tessaro.ErrorDomain", -113, kRejected},
        RejectCase{"OddSizeFor420", settings(AVVideoCodecTypeH264, 65, 48), "AVFoundationErrorDomain", -12902,
                   "The video compression session could not be created."},
        RejectCase{"UnknownProfile",
                   withVideo(kH264, AVVideoCompressionPropertiesKey,
                             QVariantMap{{AVVideoProfileLevelKey, QStringLiteral("H264_Extreme_AutoLevel")}}),
                   "AVFoundationErrorDomain", -12902, "The video compression session properties could not be set."},
        RejectCase{"EntropyForHEVC",
                   withVideo(settings(AVVideoCodecTypeHEVC, 64, 48), AVVideoCompressionPropertiesKey,
                             QVariantMap{{AVVideoH264EntropyModeKey, AVVideoH264EntropyModeCAVLC}}),
                   "AVFoundationErrorDomain", -12902, "The video compression session properties could not be set."}));

TEST(SerialEncoder, AcceptsTheCompressionPropertiesOfPresets)
{
    const QVariantMap compression{{AVVideoProfileLevelKey, QStringLiteral("H264_Main_4_1")},
                                  {AVVideoH264EntropyModeKey, AVVideoH264EntropyModeCAVLC},
                                  {AVVideoAverageBitRateKey, 2000000},
                                  {AVVideoAllowFrameReorderingKey, false},
                                  {AVVideoMaxKeyFrameIntervalKey, 30}};
    QVariantMap s = settings(AVVideoCodecTypeH264, 64, 48, compression);
    s.insert(QStringLiteral("prioritizeSpeed"), true);
    platform::Error error;
    auto encoder = PLSerialFrameEncoder::create(std::make_shared<FakeFrameSource>(64, 48, 5), s, &error);
    ASSERT_TRUE(encoder) << error.description().toStdString();
    EXPECT_EQ(encoder->keyFrameInterval(), 30u);
    // The avcC record: version 1, then profile_idc and level_idc.
    const AVCodecParameters* parameters = encoder->format()->codecParameters();
    ASSERT_GE(parameters->extradata_size, 4);
    EXPECT_EQ(parameters->extradata[0], 1);
    EXPECT_EQ(parameters->extradata[1], FF_PROFILE_H264_MAIN);
    EXPECT_EQ(parameters->extradata[3], 41);
    EXPECT_EQ(drain(*encoder).samples.size(), 5u);
}

// How a stream ends early: a producer error ends it without an error of the encoder's; a frame the encoder
// cannot take ends it with one. Either way the consumer hears the end and does not wait for ever.
struct EndCase {
    const char* name;
    int failAt, noPictureAt, wrongSizeAt;
    int expectedAtMost;  // packets before the end
    bool encoderError;
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

class SerialEncoderEnds : public testing::TestWithParam<EndCase> {};

TEST_P(SerialEncoderEnds, WithTheEndMarker)
{
    const EndCase& c = GetParam();
    auto source = std::make_shared<FakeFrameSource>(64, 48, 100);
    source->failAt = c.failAt;
    source->noPictureAt = c.noPictureAt;
    source->wrongSizeAt = c.wrongSizeAt;
    platform::Error error;
    auto encoder = PLSerialFrameEncoder::create(source, settings(AVVideoCodecTypeH264, 64, 48), &error);
    ASSERT_TRUE(encoder);
    const Packets packets = drain(*encoder);
    EXPECT_LE(int(packets.samples.size()), c.expectedAtMost);
    if (c.encoderError) {
        EXPECT_EQ(encoder->error().code(), PLFrameEncoder::kVTVideoEncoderMalfunctionErr);
        EXPECT_EQ(encoder->error().domain(), platform::NSOSStatusErrorDomain);
    } else {
        EXPECT_TRUE(encoder->error().isNull());
        EXPECT_EQ(int(packets.samples.size()), c.expectedAtMost) << "frames before the producer's error are kept";
    }
    // After the end, consume answers the end again at once.
    EXPECT_FALSE(encoder->consume());
}

INSTANTIATE_TEST_SUITE_P(Failures, SerialEncoderEnds,
                         testing::Values(EndCase{"ProducerError", 7, -1, -1, 7, false},
                                         EndCase{"ProducerErrorBeforeAnyFrame", 0, -1, -1, 0, false},
                                         EndCase{"FrameWithoutPicture", -1, 4, -1, 4, true},
                                         EndCase{"FrameOfAnotherSize", -1, -1, 5, 5, true}));

TEST(SerialEncoder, AWriterThatStopsTakingSamplesFailsTheStream)
{
    auto source = std::make_shared<FakeFrameSource>(64, 48, -1);
    platform::Error error;
    auto encoder = PLSerialFrameEncoder::create(source, settings(AVVideoCodecTypeH264, 64, 48), &error);
    ASSERT_TRUE(encoder);
    encoder->setHighWaterGiveUpStepsForTesting(10);  // 200 ms instead of a minute
    ASSERT_TRUE(encoder->consume());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (encoder->error().isNull() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(encoder->error().code(), PLFrameEncoder::kVTVideoEncoderMalfunctionErr);
    // The queue held what the loop had made, no more than the mark, then the failure.
    const Packets rest = drain(*encoder);
    EXPECT_LE(rest.samples.size(), PLSerialFrameEncoder::kHighWaterMark);
    EXPECT_LT(source->served(), 200);
}

TEST(SerialEncoder, CancelEndsAWaitingConsumer)
{
    auto source = std::make_shared<FakeFrameSource>(64, 48, -1);
    platform::Error error;
    auto encoder = PLSerialFrameEncoder::create(source, settings(AVVideoCodecTypeH264, 64, 48), &error);
    ASSERT_TRUE(encoder);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(encoder->consume());
    encoder->cancel();
    int more = 0;
    while (encoder->consume())
        ++more;
    EXPECT_LE(more, 200);
    EXPECT_TRUE(encoder->error().isNull());
}

TEST(SerialEncoder, FreedWhileTheLoopWaitsOnTheSource)
{
    // A source that never ends and a consumer that goes away: the encoder stops its loop and joins it.
    auto source = std::make_shared<FakeFrameSource>(64, 48, -1);
    platform::Error error;
    auto encoder = PLSerialFrameEncoder::create(source, settings(AVVideoCodecTypeH264, 64, 48), &error);
    ASSERT_TRUE(encoder);
    ASSERT_TRUE(encoder->consume());
    encoder.reset();
    EXPECT_TRUE(source->isCancelled());
}

TEST(FrameEncoderFrameQueue, EndsOnceAndCountsEntries)
{
    PLFrameEncoderFrameQueue queue(QStringLiteral("test"));
    queue.appendEntry(std::make_shared<PLFrameEncoderEncodedEntry>());
    queue.appendEntry(std::make_shared<PLFrameEncoderEncodedEntry>());
    EXPECT_EQ(queue.numberOfEntries(), 2u);
    EXPECT_FALSE(queue.waitUntilFewerThan(2, 1));
    std::thread consumer([&] {
        EXPECT_TRUE(queue.popFrame());
        EXPECT_TRUE(queue.popFrame());
        EXPECT_FALSE(queue.popFrame());
        EXPECT_FALSE(queue.popFrame());
    });
    EXPECT_TRUE(queue.waitUntilFewerThan(1, 60000));
    queue.appendEntry(nullptr);
    consumer.join();
    EXPECT_TRUE(queue.didAppendEnd());
    EXPECT_EQ(queue.numberOfEntries(), 0u);
}

}  // namespace
