#include "ProducerTestSupport.h"

#include "app/compositing/producer/PLCompositedFrameProducer.h"
#include "app/compositing/producer/XRCompositedMovie.h"
#include "app/store/library/XRCapturedMovie.h"
#include "tests/common/RecordingPackageFixture.h"
#include "tests/store/RecordedVideo.h"

#include <cmath>

using namespace compositingtest;

namespace {

constexpr int kRecordedFrames = 90;  // 3 s at 30 fps, key frames at 0 and 60
constexpr double kRecordedRate = 30.0;

// An export (not real time) of a version-4 recording, whose frames decode ahead of the compositor: each output
// frame must show the recorded picture of its time, also where the grid is finer than the recording (frames
// repeat, nothing new is read), where a trim ends before the file does (the last picture needs frames after it
// that are never shown) and where it starts past a key frame.
struct AheadCase {
    const char* name;
    std::int64_t frameValue;
    std::int32_t frameTimescale;
    double trimStart, trimEnd;  // 0, 0: untrimmed
    int expectedFrames;
};

class DecodingAheadProducer : public testing::TestWithParam<AheadCase>
{
protected:
    void SetUp() override
    {
        resetStyles();
        QVariantMap info = storetest::RecordingPackage::standardInfo();
        info.insert(XRCapturedMovieWidthKey, 128);
        info.insert(XRCapturedMovieHeightKey, 48);
        info.insert(XRCapturedMovieDurationKey, (kRecordedFrames - 1) / kRecordedRate);
        info.insert(XRCapturedMovieCaptureRateKey, kRecordedRate);
        m_package.writeInfo(info);
        storetest::writeVersion4(m_package.file(XRCapturedMovie::kVideoFileName), &m_video, 128, 48,
                                 kRecordedFrames, kRecordedRate, -1);
        m_package.writeEvents();
    }

    std::shared_ptr<PLCompositedFrameProducer> make(const AheadCase& c)
    {
        platform::Error error;
        auto recording = XRCapturedMovie::initWithMovieFolderPath(m_package.path(), &error);
        EXPECT_TRUE(recording) << qPrintable(error.description());
        if (!recording)
            return nullptr;
        auto options = std::make_shared<XRCompositedMovieOptions>();
        options->setCompositorOptions(FakeCompositor::options());
        m_movie = XRCompositedMovie::compositedMovieWithCaptured(recording, options, 0, &error);
        EXPECT_TRUE(m_movie) << qPrintable(error.description());
        if (!m_movie)
            return nullptr;
        if (c.trimEnd > 0)
            m_movie->setTrimStartTime(c.trimStart, c.trimEnd);
        m_movie->setFrameDuration(platform::MediaTime(c.frameValue, c.frameTimescale));
        m_compositor = std::make_shared<FakeCompositor>();
        auto producer = PLCompositedFrameProducer::create(m_movie, &error, m_compositor);
        EXPECT_TRUE(producer) << qPrintable(error.description());
        return producer;
    }

    // The recorded frame whose picture this is: the box moves a pixel a frame.
    std::size_t recordedFrameOf(const platform::PixelBuffer& picture, double* quality) const
    {
        std::size_t nearest = 0;
        *quality = 0;
        for (std::size_t i = 0; i < m_video.pictures.size(); ++i)
            if (const double q = storetest::psnr(picture, *m_video.pictures[i]); q > *quality)
                *quality = q, nearest = i;
        return nearest;
    }

    storetest::RecordingPackage m_package;
    storetest::RecordedVideo m_video;
    std::shared_ptr<XRCompositedMovie> m_movie;
    std::shared_ptr<FakeCompositor> m_compositor;
};

TEST_P(DecodingAheadProducer, ShowsTheRecordedPictureOfEachGridTime)
{
    const AheadCase& c = GetParam();
    auto producer = make(c);
    ASSERT_TRUE(producer);
    producer->startRunningAtMovieTime(platform::MediaTime(0, c.frameTimescale), false);
    const double frameSeconds = double(c.frameValue) / c.frameTimescale;
    int k = 0;
    while (auto frame = producer->consume()) {
        SCOPED_TRACE(k);
        const double recordingTime = c.trimStart + k * frameSeconds;
        const auto expected = std::size_t(std::min<long>(kRecordedFrames - 1, std::lround(recordingTime * kRecordedRate)));
        double quality = 0;
        EXPECT_EQ(recordedFrameOf(*frame->pixelBuffer(), &quality), expected);
        EXPECT_GT(quality, 25.0);
        ++k;
    }
    EXPECT_EQ(k, c.expectedFrames);
    EXPECT_TRUE(producer->error().isNull()) << qPrintable(producer->error().description());
    producer->drain();
}

INSTANTIATE_TEST_SUITE_P(
    Grids, DecodingAheadProducer,
    testing::Values(AheadCase{"TheRecordingsOwnGrid", 1, 30, 0, 0, 90},
                    // 45 fps never falls halfway between two recorded frames.
                    AheadCase{"AFinerGridRepeatsFrames", 1, 45, 0, 0, 134},
                    AheadCase{"ACoarserGrid", 1, 10, 0, 0, 30},
                    AheadCase{"ATrimEndingBeforeTheFileDoes", 1, 30, 0, 1.0, 30},
                    AheadCase{"ATrimStartingPastAKeyFrame", 1, 30, 2.1, 2.5, 12}),
    [](const testing::TestParamInfo<AheadCase>& info) { return info.param.name; });

TEST_F(DecodingAheadProducer, ACancelWithFramesStillDecodingEndsTheStreamAndDrains)
{
    auto producer = make({"", 1, 30, 0, 0, 0});
    ASSERT_TRUE(producer);
    producer->startRunningAtMovieTime(platform::MediaTime(0, 30), false);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(producer->consume());
    producer->setCancelled(true);
    int more = 0;
    while (producer->consume())
        ++more;
    EXPECT_LT(more, kRecordedFrames);
    producer->drain();
}

}  // namespace
