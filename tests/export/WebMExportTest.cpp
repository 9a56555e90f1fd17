// The WebM export end to end: a recording written by the store's writers goes through the movie exporter to a
// WebM file that mkvmerge, libwebm's parser, ffprobe and ffmpeg read back; refused settings leave the old
// destination alone. A cancel and a file past the size limit are in the table over every format.

#include "ExportFormatOptions.h"
#include "ExportTestSupport.h"
#include "WebMTestSupport.h"

#include "app/export/webm/VorbisEncoder.h"
#include "app/export/webm/WebMWriter.h"
#include "app/export/webm/XRMovieExporterWebM.h"
#include "platform/Bundle.h"

#include <webm/callback.h>
#include <webm/file_reader.h>
#include <webm/webm_parser.h>

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>

using namespace exporttest;

namespace {

// Block times per track, as libwebm's parser reads them.
struct BlockTimes : webm::Callback {
    std::map<std::uint64_t, std::vector<std::int64_t>> times;
    std::uint64_t clusterTime = 0;
    webm::Status OnClusterBegin(const webm::ElementMetadata&, const webm::Cluster& cluster, webm::Action* action) override
    {
        clusterTime = cluster.timecode.value();
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnSimpleBlockBegin(const webm::ElementMetadata&, const webm::SimpleBlock& block,
                                    webm::Action* action) override
    {
        times[block.track_number].push_back(std::int64_t(clusterTime) + block.timecode);
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }
};

class WebMExport : public testing::Test
{
protected:
    void SetUp() override
    {
        setUpEnvironment();
        m_destination = m_folder.filePath(QStringLiteral("Export.webm"));
    }

    std::shared_ptr<XRMovieExporter> exportMovie(const std::shared_ptr<XRCapturedMovie>& movie,
                                                 const std::shared_ptr<XRCompositedMovieOptions>& options,
                                                 RecordingDelegate& delegate)
    {
        return runExport(QStringLiteral("0F0E2B8C-5D3A-4E8B-9D0F-7A6B5C4D3E2F"), movie, options, delegate, m_destination);
    }

    void writeOldDestination() { writeFile(m_destination, "the movie exported last week"); }

    storetest::RecordingPackage m_package;
    QTemporaryDir m_folder;
    QString m_destination;
};

struct ExportCase {
    const char* name;
    WebMSpec spec;
    const char* codecID;
    std::vector<double> tones;  // one per audio track
};

class WebMExportFormats : public WebMExport, public testing::WithParamInterface<ExportCase>
{
};

// One second at 30 fps: 30 video blocks at exact frame times that decode to the compositor's pictures, one
// Vorbis track per graph carrying its tone up to the end of the second, and the track list in graph order after
// the video.
TEST_P(WebMExportFormats, WritesAWebMThatReadsBackAsAsked)
{
    const ExportCase& c = GetParam();
    const auto movie = writeRecording(m_package, RecordingSpec{.seconds = 1.0});
    ASSERT_TRUE(movie);
    RecordingDelegate delegate;
    exportMovie(movie, webmOptions(c.spec), delegate);
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Done) << delegate.error.description().toStdString();
    EXPECT_EQ(leftovers(m_folder.path(), {QStringLiteral("Export.webm")}), QStringList());

    const QJsonObject identified = webmtest::mkvmergeIdentify(m_destination);
    EXPECT_EQ(identified.value("container").toObject().value("properties").toObject().value("writing_application").toString(),
              WebMWriter::writingApplication());
    const QJsonArray tracks = identified.value("tracks").toArray();
    ASSERT_EQ(tracks.size(), qsizetype(1 + c.tones.size()));
    const QJsonObject video = tracks[0].toObject().value("properties").toObject();
    EXPECT_EQ(video.value("codec_id").toString(), QString::fromLatin1(c.codecID));
    EXPECT_EQ(video.value("pixel_dimensions").toString(), QStringLiteral("320x180"));
    for (qsizetype i = 1; i < tracks.size(); ++i) {
        const QJsonObject audio = tracks[i].toObject().value("properties").toObject();
        EXPECT_EQ(audio.value("codec_id").toString(), QStringLiteral("A_VORBIS"));
        EXPECT_EQ(audio.value("audio_channels").toInt(), 2);
        EXPECT_EQ(audio.value("audio_sampling_frequency").toInt(), 48000);
    }

    BlockTimes blocks;
    {
        std::FILE* file = std::fopen(m_destination.toLocal8Bit().constData(), "rb");
        ASSERT_TRUE(file);
        webm::FileReader reader(file);
        webm::WebmParser parser;
        ASSERT_TRUE(parser.Feed(&blocks, &reader).completed_ok());
    }
    const std::vector<std::int64_t>& videoTimes = blocks.times[1];
    ASSERT_EQ(videoTimes.size(), 30u);
    for (std::size_t i = 0; i < videoTimes.size(); ++i)
        EXPECT_EQ(videoTimes[i], std::int64_t(i) * 1000 / 30) << i;

    const QJsonObject probed = probe(m_destination, {QStringLiteral("-count_frames")});
    const auto videoStreams = streamsOfType(probed, QStringLiteral("video"));
    ASSERT_EQ(videoStreams.size(), 1u);
    EXPECT_EQ(videoStreams[0].value("nb_read_frames").toString().toInt(), 30);
    // Every frame decodes to the compositor's picture, at every quality setting.
    const std::vector<QByteArray> decoded = decodedFrames(m_destination, 320, 180);
    ASSERT_EQ(decoded.size(), 30u);
    platform::Error error;
    std::size_t compositorFrames = 0;
    const double worst =
        worstPSNRAgainstCompositor(movie, webmOptions(c.spec), 30.0, decoded, &compositorFrames, &error);
    ASSERT_GE(worst, 0.0) << qPrintable(error.description());
    EXPECT_EQ(compositorFrames, decoded.size());
    EXPECT_GE(worst, 30.0);
    // The movie runs from its first frame's time to its last one's, 29/30 s, and the graphs render that long.
    constexpr std::size_t kRendered = 48000 * 29 / 30;
    for (std::size_t t = 0; t < c.tones.size(); ++t) {
        SCOPED_TRACE(t);
        const std::vector<float> sound = decodedAudio(m_destination, int(t));
        // Every rendered sample, its end included (the encoder is drained before it is released); ffmpeg does
        // not cut the padding of Vorbis's last block.
        EXPECT_GE(sound.size(), kRendered);
        EXPECT_LE(sound.size(), kRendered + 1024);
        ASSERT_GT(sound.size(), 9600u);
        const std::vector<float> last(sound.end() - 4800, sound.end());
        EXPECT_GT(toneAmplitude(last, c.tones[t]), 0.1);
        if (c.tones.size() > 1)
            EXPECT_LT(toneAmplitude(last, c.tones[1 - t]), 0.02);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WebMExportFormats,
    testing::Values(ExportCase{"VP8Mixed", WebMSpec{}, "V_VP8", {440.0}},
                    ExportCase{"VP9Separate", WebMSpec{.codec = VPXEncoder::kCodecVP9, .separateTracks = true}, "V_VP9",
                               {440.0, 660.0}},
                    ExportCase{"VP8WithoutSound", WebMSpec{.includeAudio = false}, "V_VP8", {}},
                    // Every quality setting takes its own libvpx modes and threads: each still writes every frame.
                    ExportCase{"VP8Speed", WebMSpec{.deadline = VPXEncoder::kDeadlineGoodQuality}, "V_VP8", {440.0}},
                    ExportCase{"VP8RealTime", WebMSpec{.deadline = VPXEncoder::kDeadlineRealTime}, "V_VP8", {440.0}},
                    ExportCase{"VP9Speed",
                               WebMSpec{.codec = VPXEncoder::kCodecVP9, .deadline = VPXEncoder::kDeadlineGoodQuality},
                               "V_VP9", {440.0}},
                    ExportCase{"VP9RealTime",
                               WebMSpec{.codec = VPXEncoder::kCodecVP9, .deadline = VPXEncoder::kDeadlineRealTime},
                               "V_VP9", {440.0}}),
    [](const testing::TestParamInfo<ExportCase>& info) { return info.param.name; });

// Flat patches of known colours, four across and two down.
struct Patch {
    std::uint8_t r, g, b;
};
constexpr std::array<Patch, 8> kPatches{{{230, 30, 40},
                                         {40, 200, 60},
                                         {30, 60, 220},
                                         {235, 235, 235},
                                         {128, 128, 128},
                                         {250, 160, 30},
                                         {40, 200, 210},
                                         {60, 30, 90}}};

void paintPatches(platform::PixelBuffer& picture, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.baseAddress() + std::size_t(y) * picture.bytesPerRow();
        for (int x = 0; x < width; ++x) {
            const Patch& p = kPatches[std::size_t((y * 2 / height) * 4 + x * 4 / width)];
            const std::uint8_t bgra[4] = {p.b, p.g, p.r, 255};
            std::memcpy(row + 4 * x, bgra, 4);
        }
    }
}

struct ColourCase {
    const char* name;
    std::uint32_t codec;
    const char* colourTag;  // what ffprobe reads for the primaries, the transfer and the matrix alike
};

class WebMExportColours : public WebMExport, public testing::WithParamInterface<ColourCase>
{
};

// A player decodes the file as its tags and bitstream say, with no overrides: every patch comes back close to
// the recorded colour, and the container's colour description matches the matrix the pictures were made with.
TEST_P(WebMExportColours, DecodeToTheRecordedColours)
{
    const ColourCase& c = GetParam();
    constexpr int kWidth = 320, kHeight = 180;
    QVariantMap info = storetest::RecordingPackage::standardInfo();
    info.insert(XRCapturedMovieWidthKey, kWidth);
    info.insert(XRCapturedMovieHeightKey, kHeight);
    info.insert(XRCapturedMovieDurationKey, 0.5);
    info.insert(XRCapturedMovieCaptureRateKey, 30.0);
    info.insert(XRCapturedMovieColorProfileData, ICCProfileForRec709());
    info.insert(XRCapturedMovieHasAudioKey, false);
    m_package.writeInfo(info);
    std::vector<storetest::RecordingPackage::FrameSpec> frames;
    for (int n = 0; n < 15; ++n)
        frames.push_back({n / 30.0, n == 0, {QRectF(0, 0, kWidth, kHeight)},
                          [](platform::PixelBuffer& b) { paintPatches(b, kWidth, kHeight); }});
    m_package.writeVideoFrames(kWidth, kHeight, 30.0, frames, 14 / 30.0);
    m_package.writeEvents();
    platform::Error error;
    const auto movie = XRCapturedMovie::initWithMovieFolderPath(m_package.path(), &error);
    ASSERT_TRUE(movie) << qPrintable(error.description());

    RecordingDelegate delegate;
    exportMovie(movie, webmOptions(WebMSpec{.codec = c.codec, .includeAudio = false}), delegate);
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Done) << delegate.error.description().toStdString();

    const auto streams = streamsOfType(probe(m_destination, {}), QStringLiteral("video"));
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].value("color_range").toString(), QStringLiteral("tv"));
    for (const char* key : {"color_space", "color_primaries", "color_transfer"})
        EXPECT_EQ(streams[0].value(key).toString(), QString::fromLatin1(c.colourTag)) << key;

    const std::vector<QByteArray> decoded = decodedFrames(m_destination, kWidth, kHeight);
    ASSERT_FALSE(decoded.empty());
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(decoded.back().constData());
    for (std::size_t i = 0; i < kPatches.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "patch " << i);
        // The mean of a square well inside the patch, away from its edges' ringing.
        const int cx = int(i % 4) * kWidth / 4 + kWidth / 8, cy = int(i / 4) * kHeight / 2 + kHeight / 4;
        double sum[3] = {0, 0, 0};
        int count = 0;
        for (int y = cy - 8; y < cy + 8; ++y)
            for (int x = cx - 8; x < cx + 8; ++x, ++count)
                for (int k = 0; k < 3; ++k)
                    sum[k] += pixels[(std::size_t(y) * kWidth + x) * 4 + k];
        EXPECT_NEAR(sum[2] / count, kPatches[i].r, 6.0);
        EXPECT_NEAR(sum[1] / count, kPatches[i].g, 6.0);
        EXPECT_NEAR(sum[0] / count, kPatches[i].b, 6.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WebMExportColours,
                         testing::Values(ColourCase{"VP8", VPXEncoder::kCodecVP8, "smpte170m"},
                                         ColourCase{"VP9", VPXEncoder::kCodecVP9, "bt709"}),
                         [](const testing::TestParamInfo<ColourCase>& info) { return info.param.name; });

// Settings from a preset that cannot be honoured fail the export with the reason, before any file is made.
struct RefusedCase {
    const char* name;
    WebMSpec spec;
    QVariantMap videoOverrides;
    QVariantMap audioOverrides;
    QString domain;
    qint64 code;
    const char* descriptionPart;
};

class WebMExportRefused : public WebMExport, public testing::WithParamInterface<RefusedCase>
{
};

TEST_P(WebMExportRefused, FailsWithTheReasonAndKeepsTheOldFile)
{
    const RefusedCase& c = GetParam();
    const auto movie = writeRecording(m_package, RecordingSpec{.seconds = 0.3});
    ASSERT_TRUE(movie);
    writeOldDestination();
    auto options = webmOptions(c.spec);
    QVariantMap settings = options->exportOptions()->WebMOptions();
    QVariantMap video = settings.value(XRWebMOptionVideoSettingsKey).toMap();
    video.insert(c.videoOverrides);
    QVariantMap audio = settings.value(XRWebMOptionAudioSettingsKey).toMap();
    audio.insert(c.audioOverrides);
    settings.insert(XRWebMOptionVideoSettingsKey, video);
    settings.insert(XRWebMOptionAudioSettingsKey, audio);
    options->exportOptions()->setWebMOptions(settings);
    RecordingDelegate delegate;
    exportMovie(movie, options, delegate);
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Failed);
    EXPECT_EQ(delegate.error.domain(), c.domain) << qPrintable(delegate.error.description());
    EXPECT_EQ(delegate.error.code(), c.code);
    EXPECT_TRUE(delegate.error.localizedDescription().contains(QString::fromUtf8(c.descriptionPart)))
        << qPrintable(delegate.error.localizedDescription());
    EXPECT_EQ(contents(m_destination), QByteArray("the movie exported last week"));
    EXPECT_EQ(leftovers(m_folder.path(), {QStringLiteral("Export.webm")}), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Table, WebMExportRefused,
    testing::Values(RefusedCase{"AnotherFileType", WebMSpec{.fileType = QStringLiteral("mp4")}, {}, {},
                                platform::kApplicationErrorDomain, XRMovieExporterWebM::kErrorWriterNotCreated,
                                "movie writer could not be initialized"},
                    RefusedCase{"AnotherCodec", WebMSpec{}, {{"Codec", 0x61766331u}}, {}, VPXEncoder::kErrorDomain, 8,
                                "VPX encoder could not be created"},
                    RefusedCase{"AnImpossibleBitRate", WebMSpec{}, {}, {{"BitRate", 1}, {"BitRateStrategy", 1}},
                                VorbisEncoder::kErrorDomain, -130 /* OV_EIMPL */, "Vorbis encoder could not be created"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

}  // namespace
