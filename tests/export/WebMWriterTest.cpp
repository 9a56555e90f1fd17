// The WebM writer's files read back by mkvtoolnix, libwebm's parser, ffprobe and ffmpeg: codec ids, sizes,
// rate and channels, writing application, time-code scale, cues, key flags and block times; and its failures
// (times going back, unopenable paths, a full disk) reported instead of leaving a broken file as success.

#include "ExportTestSupport.h"
#include "WebMTestSupport.h"

#include "app/mixing/XRNewAudioGraph.h"
#include "app/export/support/XRExportErrors.h"
#include "app/export/webm/VorbisEncoder.h"
#include "app/export/webm/WebMWriter.h"

#include <webm/callback.h>
#include <webm/file_reader.h>
#include <webm/webm_parser.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

using namespace webmtest;

namespace {

constexpr int kFrames = 10;

std::vector<std::shared_ptr<platform::SampleBuffer>> encodeVideo(std::uint32_t codec, int width, int height)
{
    const auto encoder =
        VPXEncoder::create({{"Codec", codec}, {"MaxKeyFrameInterval", 5}, {"RealTime", true}}, nullptr);
    OutputCollector collector;
    collector.attach(*encoder);
    const auto picture = quadrantPicture(platform::PixelFormat::BGRA32, width, height);
    for (int i = 0; i < kFrames; ++i)
        encoder->encodeFrame(picture, platform::MediaTime(i, 30), platform::MediaTime(1, 30));
    encoder->completeFrames();
    std::vector<std::shared_ptr<platform::SampleBuffer>> samples;
    for (const Output& output : collector.outputs())
        if (output.sample)
            samples.push_back(output.sample);
    return samples;
}

struct Audio {
    std::vector<std::uint8_t> codecPrivate;
    std::vector<std::shared_ptr<platform::SampleBuffer>> packets;
};

Audio encodeSine(double seconds)
{
    Audio audio;
    const auto encoder = VorbisEncoder::create({}, nullptr);
    audio.codecPrivate = encoder->codecPrivateData();
    const int total = int(seconds * 48000);
    for (int at = 0; at < total; at += 4096) {
        const int frames = std::min(4096, total - at);
        auto chunk = std::make_shared<XRAudioChunk>(4096);
        for (int i = 0; i < frames; ++i)
            chunk->mutableChannel(0)[i] = chunk->mutableChannel(1)[i] =
                float(0.5 * std::sin(2.0 * M_PI * 440.0 * (at + i) / 48000.0));
        chunk->setFrameCount(std::uint32_t(frames), 48000);
        encoder->encodeAudio(platform::SampleBuffer(platform::MediaTime(0, 48000), {}, 0, chunk));
        while (auto packet = encoder->pullCompressedAudio(nullptr))
            audio.packets.push_back(packet);
    }
    encoder->finish();
    while (auto packet = encoder->pullCompressedAudio(nullptr))
        audio.packets.push_back(packet);
    return audio;
}

// What libwebm's parser sees of a file.
struct Parsed : webm::Callback {
    struct Block {
        std::uint64_t track;
        std::int64_t time;
        bool key;
    };
    webm::Info info;
    std::vector<webm::TrackEntry> tracks;
    std::vector<Block> blocks;
    std::size_t cuePoints = 0;
    std::uint64_t clusterTime = 0;

    webm::Status OnInfo(const webm::ElementMetadata&, const webm::Info& i) override
    {
        info = i;
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnTrackEntry(const webm::ElementMetadata&, const webm::TrackEntry& entry) override
    {
        tracks.push_back(entry);
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnClusterBegin(const webm::ElementMetadata&, const webm::Cluster& cluster, webm::Action* action) override
    {
        clusterTime = cluster.timecode.value();
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnSimpleBlockBegin(const webm::ElementMetadata&, const webm::SimpleBlock& block,
                                    webm::Action* action) override
    {
        blocks.push_back({block.track_number, std::int64_t(clusterTime) + block.timecode, block.is_key_frame});
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnCuePoint(const webm::ElementMetadata&, const webm::CuePoint&) override
    {
        ++cuePoints;
        return webm::Status(webm::Status::kOkCompleted);
    }
};

bool parse(const QString& path, Parsed* parsed)
{
    std::FILE* file = std::fopen(path.toLocal8Bit().constData(), "rb");
    if (!file)
        return false;
    webm::FileReader reader(file);
    webm::WebmParser parser;
    return parser.Feed(parsed, &reader).completed_ok();
}

// Writes the samples of both tracks by presentation time, video first on equal times.
bool writeInterleaved(WebMWriter& writer, std::uint64_t videoTrack, std::uint64_t audioTrack,
                      const std::vector<std::shared_ptr<platform::SampleBuffer>>& video,
                      const std::vector<std::shared_ptr<platform::SampleBuffer>>& audio, platform::Error* error)
{
    std::size_t v = 0, a = 0;
    while (v < video.size() || a < audio.size()) {
        const bool takeVideo = a == audio.size() ||
                               (v < video.size() && platform::MediaTime::compare(video[v]->presentationTimeStamp(),
                                                                                 audio[a]->presentationTimeStamp()) <= 0);
        const bool ok = takeVideo ? writer.appendVideoFrame(*video[v++], videoTrack, error)
                                  : writer.appendAudioFrame(*audio[a++], audioTrack, error);
        if (!ok)
            return false;
    }
    return true;
}

struct FileCase {
    const char* name;
    std::uint32_t codec;
    const char* codecID;
    int width, height;
    const char* matrix;  // the colour tag each codec's pictures are made with
};

class WebMWriterFileTest : public ::testing::TestWithParam<FileCase>
{
protected:
    QTemporaryDir m_dir;
};

TEST_P(WebMWriterFileTest, WritesAFileThatIndependentReadersAgreeOn)
{
    const FileCase& c = GetParam();
    const QString path = m_dir.filePath(QStringLiteral("out.webm"));
    const auto video = encodeVideo(c.codec, c.width, c.height);
    ASSERT_EQ(video.size(), std::size_t(kFrames));
    const Audio audio = encodeSine(kFrames / 30.0);

    platform::Error error;
    auto writer = WebMWriter::create(path, &error);
    ASSERT_TRUE(writer) << error.description().toStdString();
    const std::uint64_t videoTrack = writer->addVideoTrack(c.codec, unsigned(c.width), unsigned(c.height));
    const std::uint64_t audioTrack = writer->addAudioTrack(48000, 2, audio.codecPrivate.data(), audio.codecPrivate.size());
    EXPECT_EQ(videoTrack, 1u);
    EXPECT_EQ(audioTrack, 2u);
    ASSERT_TRUE(writer->startWriting(&error)) << error.description().toStdString();
    ASSERT_TRUE(writeInterleaved(*writer, videoTrack, audioTrack, video, audio.packets, &error))
        << error.description().toStdString();
    ASSERT_TRUE(writer->finishWriting(&error)) << error.description().toStdString();
    EXPECT_EQ(writer->status(), WebMWriter::Status::Completed);

    // mkvmerge
    const QJsonObject identified = mkvmergeIdentify(path);
    const QJsonObject container = identified.value("container").toObject();
    EXPECT_EQ(container.value("type").toString(), QStringLiteral("Matroska"));
    EXPECT_EQ(container.value("properties").toObject().value("writing_application").toString(),
              WebMWriter::writingApplication());
    EXPECT_TRUE(WebMWriter::writingApplication().startsWith(QStringLiteral("Tessaro 3 \u2014 vpx v1.")));
    const QJsonArray tracks = identified.value("tracks").toArray();
    ASSERT_EQ(tracks.size(), 2);
    const QJsonObject videoProperties = tracks[0].toObject().value("properties").toObject();
    EXPECT_EQ(videoProperties.value("codec_id").toString(), QString::fromLatin1(c.codecID));
    EXPECT_EQ(videoProperties.value("pixel_dimensions").toString(), QStringLiteral("%1x%2").arg(c.width).arg(c.height));
    EXPECT_EQ(videoProperties.value("display_dimensions").toString(), QStringLiteral("%1x%2").arg(c.width).arg(c.height));
    const QJsonObject audioProperties = tracks[1].toObject().value("properties").toObject();
    EXPECT_EQ(audioProperties.value("codec_id").toString(), QStringLiteral("A_VORBIS"));
    EXPECT_EQ(audioProperties.value("audio_sampling_frequency").toInt(), 48000);
    EXPECT_EQ(audioProperties.value("audio_channels").toInt(), 2);

    // libwebm's parser
    Parsed parsed;
    ASSERT_TRUE(parse(path, &parsed));
    EXPECT_EQ(parsed.info.timecode_scale.value(), 1000000u);
    EXPECT_EQ(QString::fromStdString(parsed.info.writing_app.value()), WebMWriter::writingApplication());
    EXPECT_NEAR(parsed.info.duration.value(), 1000.0 * kFrames / 30.0, 40.0);
    ASSERT_EQ(parsed.tracks.size(), 2u);
    EXPECT_EQ(parsed.tracks[0].codec_id.value(), std::string(c.codecID));
    EXPECT_EQ(parsed.tracks[0].video.value().pixel_width.value(), std::uint64_t(c.width));
    EXPECT_EQ(parsed.tracks[0].video.value().pixel_height.value(), std::uint64_t(c.height));
    EXPECT_EQ(parsed.tracks[1].codec_id.value(), "A_VORBIS");
    EXPECT_EQ(parsed.tracks[1].codec_private.value(), audio.codecPrivate);
    EXPECT_EQ(parsed.tracks[1].audio.value().channels.value(), 2u);
    EXPECT_EQ(parsed.tracks[1].audio.value().sampling_frequency.value(), 48000.0);
    EXPECT_GE(parsed.cuePoints, 1u);
    std::vector<Parsed::Block> videoBlocks, audioBlocks;
    for (const Parsed::Block& block : parsed.blocks)
        (block.track == 1 ? videoBlocks : audioBlocks).push_back(block);
    ASSERT_EQ(videoBlocks.size(), std::size_t(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        // Milliseconds of the nanosecond times, cut as Matroska time codes are: 0, 33, 66, 100, ...
        EXPECT_EQ(videoBlocks[std::size_t(i)].time, std::int64_t(i) * 1000 / 30);
        EXPECT_EQ(videoBlocks[std::size_t(i)].key, i % 5 == 0);
    }
    ASSERT_EQ(audioBlocks.size(), audio.packets.size());
    for (std::size_t i = 0; i < audioBlocks.size(); ++i) {
        // libavformat marks every block of an intra-only codec such as Vorbis as a key frame, as mkvmerge does.
        EXPECT_TRUE(audioBlocks[i].key);
        EXPECT_EQ(audioBlocks[i].time, WebMWriter::nanoseconds(audio.packets[i]->presentationTimeStamp()) / 1000000);
    }

    // ffprobe and ffmpeg
    const QJsonObject probed = exporttest::probe(path, {QStringLiteral("-count_frames")});
    const auto videoStreams = exporttest::streamsOfType(probed, QStringLiteral("video"));
    ASSERT_EQ(videoStreams.size(), 1u);
    EXPECT_EQ(videoStreams[0].value("nb_read_frames").toString().toInt(), kFrames);
    EXPECT_NEAR(probed.value("format").toObject().value("duration").toString().toDouble(), kFrames / 30.0, 0.04);
    EXPECT_EQ(videoStreams[0].value("color_space").toString(), QString::fromLatin1(c.matrix));
    EXPECT_EQ(videoStreams[0].value("color_range").toString(), QStringLiteral("tv"));
    EXPECT_EQ(exporttest::decodedFrames(path, c.width, c.height).size(), std::size_t(kFrames));
    const std::vector<float> sound = exporttest::decodedAudio(path, 0);
    EXPECT_NEAR(double(sound.size()), 48000.0 * kFrames / 30.0, 1100.0);
    // ffmpeg's stereo-to-mono downmix weighs each channel by 1/√2.
    EXPECT_NEAR(exporttest::toneAmplitude(sound, 440.0), 0.5 * M_SQRT2, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Table, WebMWriterFileTest,
                         ::testing::Values(FileCase{"VP9_720p", VPXEncoder::kCodecVP9, "V_VP9", 1280, 720, "bt709"},
                                           FileCase{"VP8_Small", VPXEncoder::kCodecVP8, "V_VP8", 96, 64, "smpte170m"}),
                         [](const auto& info) { return std::string(info.param.name); });

class WebMWriterTest : public ::testing::Test
{
protected:
    QTemporaryDir m_dir;
};

// A video frame at the time of the one before is an error, not a crash: the writer fails and refuses the rest.
// An audio packet earlier than the one before is kept, at the earlier packet's time.
TEST_F(WebMWriterTest, VideoTimesMustIncreaseWhileAudioTimesNeedNot)
{
    const auto video = encodeVideo(VPXEncoder::kCodecVP8, 32, 32);
    const Audio audio = encodeSine(0.2);
    ASSERT_GE(audio.packets.size(), 3u);
    auto writer = WebMWriter::create(m_dir.filePath(QStringLiteral("a.webm")), nullptr);
    const std::uint64_t videoTrack = writer->addVideoTrack(VPXEncoder::kCodecVP8, 32, 32);
    const std::uint64_t audioTrack = writer->addAudioTrack(48000, 2, audio.codecPrivate.data(), audio.codecPrivate.size());
    ASSERT_TRUE(writer->startWriting());
    EXPECT_TRUE(writer->appendVideoFrame(*video[0], videoTrack));
    EXPECT_TRUE(writer->appendAudioFrame(*audio.packets[3], audioTrack));
    EXPECT_TRUE(writer->appendAudioFrame(*audio.packets[2], audioTrack));
    EXPECT_TRUE(writer->appendVideoFrame(*video[1], videoTrack));
    platform::Error error;
    EXPECT_FALSE(writer->appendVideoFrame(*video[1], videoTrack, &error));
    EXPECT_EQ(error.domain(), WebMWriter::kErrorDomain);
    EXPECT_EQ(writer->status(), WebMWriter::Status::Failed);
    EXPECT_FALSE(writer->appendVideoFrame(*video[2], videoTrack));
    EXPECT_FALSE(writer->finishWriting());
    EXPECT_EQ(writer->error(), error);
}

TEST_F(WebMWriterTest, RefusesCodecsOtherThanVP8AndVP9)
{
    auto writer = WebMWriter::create(m_dir.filePath(QStringLiteral("b.webm")), nullptr);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->addVideoTrack(0x61766331u, 64, 64), 0u);
    EXPECT_EQ(writer->addVideoTrack(VPXEncoder::kCodecVP9, 64, 64), 1u);
}

// A file that cannot be opened gives no writer and the system's reason.
TEST_F(WebMWriterTest, AFileThatCannotBeOpenedCarriesItsErrno)
{
    platform::Error error;
    EXPECT_FALSE(WebMWriter::create(m_dir.filePath(QStringLiteral("missing/c.webm")), &error));
    EXPECT_EQ(error.domain(), platform::NSPOSIXErrorDomain);
    EXPECT_EQ(error.code(), ENOENT);
}

// On a full disk the frames or the finishing fail with the disk-full error, never a completed file.
TEST_F(WebMWriterTest, AFullDiskFailsTheFileWithTheDiskFullError)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    const auto video = encodeVideo(VPXEncoder::kCodecVP9, 320, 240);
    auto writer = WebMWriter::create(QStringLiteral("/dev/full"), nullptr);
    ASSERT_TRUE(writer);
    const std::uint64_t track = writer->addVideoTrack(VPXEncoder::kCodecVP9, 320, 240);
    platform::Error error;
    bool ok = writer->startWriting(&error);
    // The header is the first write: an export onto a full disk ends there, before anything is encoded.
    EXPECT_FALSE(ok);
    for (std::size_t i = 0; ok && i < video.size(); ++i)
        ok = writer->appendVideoFrame(*video[i], track, &error);
    if (ok)
        ok = writer->finishWriting(&error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(writer->status(), WebMWriter::Status::Failed);
    EXPECT_EQ(error.domain(), XRExportErrors::AVFoundationErrorDomain);
    EXPECT_EQ(error.code(), XRExportErrors::AVErrorDiskFull);
}

}  // namespace
