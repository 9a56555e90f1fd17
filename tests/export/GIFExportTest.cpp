// The GIF export end to end: a recording written by the store's writers goes through the movie exporter to an
// animated GIF that giflib's decoder and ffprobe read back. A cancel and a file past the size limit are in the
// table over every format.

#include "ExportFormatOptions.h"
#include "ExportTestSupport.h"
#include "GIFTestSupport.h"

#include "app/export/gif/XRMovieExporterGIF.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

using namespace exporttest;

namespace {

constexpr int kWidth = kGIFWidth;
constexpr int kHeight = kGIFHeight;
const QVariantMap& kSettings = kGIFSettings;

class GIFExport : public testing::Test
{
protected:
    void SetUp() override
    {
        setUpEnvironment();
        m_destination = m_folder.filePath(QStringLiteral("Export.gif"));
    }

    std::shared_ptr<XRCapturedMovie> recording(double seconds)
    {
        return writeRecording(m_package, RecordingSpec{.width = kWidth,
                                                       .height = kHeight,
                                                       .seconds = seconds,
                                                       .systemAudio = false,
                                                       .microphoneAudio = false});
    }

    void exportMovie(const std::shared_ptr<XRCapturedMovie>& movie,
                     const std::shared_ptr<XRCompositedMovieOptions>& options, RecordingDelegate& delegate)
    {
        runExport(QStringLiteral("6A1C3E55-0B7D-4F2A-8C19-2D3E4F5A6B7C"), movie, options, delegate, m_destination);
    }

    void writeOldDestination() { writeFile(m_destination, "the animation exported last week"); }

    storetest::RecordingPackage m_package;
    QTemporaryDir m_folder;
    QString m_destination;
};

// One second at 30 fps: the square moves every frame, so every produced frame is an image. The delays follow
// the export's times (the frame duration added up, × 100, truncated), the last one is the last-frame duration,
// and ffprobe sees the same frames, size and total time.
TEST_F(GIFExport, WritesAnAnimationThatGiflibAndFfprobeRead)
{
    const auto movie = recording(1.0);
    ASSERT_TRUE(movie);
    RecordingDelegate delegate;
    exportMovie(movie, gifOptions(kSettings), delegate);
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Done) << qPrintable(delegate.error.description());
    EXPECT_EQ(leftovers(m_folder.path(), {QStringLiteral("Export.gif")}), QStringList());
    EXPECT_FALSE(delegate.progresses.empty());

    const giftest::Decoded decoded = giftest::decode(m_destination);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.width, kWidth);
    EXPECT_EQ(decoded.height, kHeight);
    EXPECT_TRUE(decoded.looping);
    EXPECT_TRUE(decoded.hasGlobalTable);
    ASSERT_GE(decoded.images.size(), 29u);
    std::vector<int> expected;
    double t = 0.0;
    for (std::size_t i = 0; i + 1 < decoded.images.size(); ++i) {
        const double next = t + 1.0 / 30.0;
        expected.push_back(int(next * 100.0) - int(t * 100.0));
        t = next;
    }
    expected.push_back(50);
    std::vector<int> delays;
    int total = 0;
    for (const giftest::Image& image : decoded.images) {
        delays.push_back(image.delay);
        total += image.delay;
        EXPECT_EQ(image.disposal, 1);
        // Every image is drawn with the global table.
        EXPECT_TRUE(image.localTable.empty());
        // The first image covers the screen; each later one only the square's old and new place.
        if (&image == &decoded.images.front()) {
            EXPECT_EQ(image.width, kWidth);
            EXPECT_EQ(image.height, kHeight);
        } else {
            EXPECT_LT(image.width * image.height, kWidth * kHeight / 4);
            EXPECT_LE(image.left + image.width, kWidth);
            EXPECT_LE(image.top + image.height, kHeight);
        }
    }
    EXPECT_EQ(delays, expected);

    const QJsonObject probed = probe(m_destination, {QStringLiteral("-count_frames")});
    const auto streams = streamsOfType(probed, QStringLiteral("video"));
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].value("codec_name").toString(), QStringLiteral("gif"));
    EXPECT_EQ(streams[0].value("width").toInt(), kWidth);
    EXPECT_EQ(streams[0].value("height").toInt(), kHeight);
    EXPECT_EQ(streams[0].value("nb_read_frames").toString().toInt(), int(decoded.images.size()));
    EXPECT_NEAR(probed.value("format").toObject().value("duration").toString().toDouble(), total / 100.0, 0.011);
    std::vector<int> probedDelays;
    for (const QJsonValue& frame : probe(m_destination, {QStringLiteral("-show_frames")}).value("frames").toArray())
        probedDelays.push_back(frame.toObject().value("pkt_duration").toInt());
    EXPECT_EQ(probedDelays, delays);

    // The shown pictures are the recorded ones, channels in their places: the first and the last.
    for (const std::size_t i : {std::size_t(0), decoded.images.size() - 1}) {
        SCOPED_TRACE(i);
        auto recorded = platform::PixelBuffer::create(kWidth, kHeight, platform::PixelFormat::BGRA32);
        paintMovingSquare(*recorded, int(i), kWidth, kHeight);
        double difference = 0.0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const std::uint8_t* bgra = recorded->baseAddress() + std::size_t(y) * recorded->bytesPerRow() + 4 * x;
                const std::uint8_t* rgb = &decoded.pictures[i][(std::size_t(y) * kWidth + x) * 3];
                difference += std::abs(rgb[0] - bgra[2]) + std::abs(rgb[1] - bgra[1]) + std::abs(rgb[2] - bgra[0]);
            }
        EXPECT_LT(difference / (kWidth * kHeight * 3), 6.0);
    }
}

// A still recording is one image shown for the last-frame duration; with looping off no loop extension.
TEST_F(GIFExport, AStillRecordingIsOneImage)
{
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
                          [](platform::PixelBuffer& b) { paintMovingSquare(b, 0, kWidth, kHeight); }});
    m_package.writeVideoFrames(kWidth, kHeight, 30.0, frames, 14 / 30.0);
    m_package.writeEvents();
    platform::Error error;
    const auto movie = XRCapturedMovie::initWithMovieFolderPath(m_package.path(), &error);
    ASSERT_TRUE(movie) << qPrintable(error.description());

    QVariantMap settings = kSettings;
    settings.insert(XRMovieExporterGIF::kLoopingKey, false);
    settings.insert(XRMovieExporterGIF::kDurationOfLastFrameKey, 2.5);
    RecordingDelegate delegate;
    exportMovie(movie, gifOptions(settings), delegate);
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Done) << qPrintable(delegate.error.description());
    const giftest::Decoded decoded = giftest::decode(m_destination);
    ASSERT_TRUE(decoded.ok);
    EXPECT_FALSE(decoded.looping);
    ASSERT_EQ(decoded.images.size(), 1u);
    EXPECT_EQ(decoded.images[0].delay, 250);
}

}  // namespace
