#include "ProducerTestSupport.h"

#include "app/compositing/producer/PLCompositedFrameProducer.h"
#include "app/compositing/producer/XRCompositedMovie.h"
#include "app/store/library/XRCapturedMovie.h"
#include "tests/common/RecordingPackageFixture.h"
#include "tests/store/RecordedVideo.h"

#include <thread>

using namespace compositingtest;

namespace {

class Producer : public testing::Test
{
protected:
    void SetUp() override
    {
        resetStyles();
        QVariantMap info = storetest::RecordingPackage::standardInfo();
        info.insert(XRCapturedMovieWidthKey, 64);
        info.insert(XRCapturedMovieHeightKey, 32);
        info.insert(XRCapturedMovieColorProfileData, ICCProfileForRec709WithGamma1_96());
        m_package.writeInfo(info);
        std::vector<storetest::RecordingPackage::FrameSpec> frames;
        for (int n = 0; n < 7; ++n)
            frames.push_back({n * 0.1, n == 0, {QRectF(0, 0, 64, 32)}, [n](platform::PixelBuffer& b) {
                                  std::memset(b.baseAddress(), 20 * n, b.bytesPerRow() * std::size_t(b.height()));
                              }});
        m_package.writeVideoFrames(64, 32, 10.0, frames, 0.6);
        m_package.writeEvents();
    }

    // A producer over a movie trimmed to [0, duration], with the fake compositor.
    std::shared_ptr<PLCompositedFrameProducer> make(double duration, double frameSeconds,
                                                    PLCompositedFrameProducer::Clock clock = nullptr)
    {
        platform::Error error;
        auto recording = XRCapturedMovie::initWithMovieFolderPath(m_package.path(), &error);
        EXPECT_TRUE(recording) << qPrintable(error.description());
        auto options = std::make_shared<XRCompositedMovieOptions>();
        options->setCompositorOptions(FakeCompositor::options());
        m_movie = XRCompositedMovie::compositedMovieWithCaptured(recording, options, 0, &error);
        EXPECT_TRUE(m_movie) << qPrintable(error.description());
        m_movie->setTrimStartTime(0, duration);
        m_movie->setFrameDuration(platform::MediaTime(std::int64_t(std::lround(frameSeconds * 1000)), 1000));
        m_compositor = std::make_shared<FakeCompositor>();
        auto producer = PLCompositedFrameProducer::create(m_movie, &error, m_compositor, std::move(clock));
        EXPECT_TRUE(producer) << qPrintable(error.description());
        return producer;
    }

    struct Taken {
        double exportTime;
        std::uint64_t number;
    };
    static std::vector<Taken> consumeAll(PLCompositedFrameProducer& producer)
    {
        std::vector<Taken> taken;
        while (auto frame = producer.consume())
            taken.push_back({frame->exportTime(), frame->frameNumber()});
        return taken;
    }

    storetest::RecordingPackage m_package;
    std::shared_ptr<XRCompositedMovie> m_movie;
    std::shared_ptr<FakeCompositor> m_compositor;
};

}  // namespace

// The grid in frames. The recording holds frames 0 to 6 at 0.1 s intervals; its duration is the last frame's time.
// A trim of n intervals gives n frames (the sound lasts n intervals too), from the trim's first recorded frame to
// its last one; a part interval at the end gets a frame; a movie that runs to the recording's end shows its last
// frame, also when the stored duration is a floating-point sum a hair short of the grid time.
struct GridCase {
    const char* name;
    double recordingDuration;
    double trimStart, trimEnd;  // 0, 0: untrimmed
    double frameSeconds;
    std::vector<int> shownFrames;  // the recorded frame behind each output frame
};

class ProducerGrid : public Producer, public testing::WithParamInterface<GridCase>
{
};

TEST_P(ProducerGrid, CountsFramesInGridIntervals)
{
    const GridCase& c = GetParam();
    if (c.recordingDuration != 0.6) {
        std::vector<storetest::RecordingPackage::FrameSpec> frames;
        for (int n = 0; n < 7; ++n)
            frames.push_back({n * 0.1, n == 0, {QRectF(0, 0, 64, 32)}, [n](platform::PixelBuffer& b) {
                                  std::memset(b.baseAddress(), 20 * n, b.bytesPerRow() * std::size_t(b.height()));
                              }});
        m_package.writeVideoFrames(64, 32, 10.0, frames, c.recordingDuration);
    }
    auto producer = make(0, c.frameSeconds);
    ASSERT_TRUE(producer);
    m_movie->setTrimStartTime(c.trimStart, c.trimEnd);
    producer = PLCompositedFrameProducer::create(m_movie, nullptr, m_compositor);
    producer->startRunningAtMovieTime(platform::MediaTime(0, 1000), false);
    std::vector<int> shown;
    std::vector<double> times;
    while (auto frame = producer->consume()) {
        shown.push_back(int(std::lround(frame->pixelBuffer()->baseAddress()[0] / 20.0)));
        times.push_back(frame->exportTime());
    }
    EXPECT_EQ(shown, c.shownFrames);
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(times[i], c.frameSeconds * double(i), 1e-9) << i;
    EXPECT_TRUE(producer->error().isNull());
    EXPECT_TRUE(producer->reachedEndOfMovie());
    producer->drain();
}

INSTANTIATE_TEST_SUITE_P(
    Trims, ProducerGrid,
    testing::Values(GridCase{"Untrimmed", 0.6, 0, 0, 0.1, {0, 1, 2, 3, 4, 5, 6}},
                    GridCase{"DurationAHairShort", 0.59999994, 0, 0, 0.1, {0, 1, 2, 3, 4, 5, 6}},
                    GridCase{"ThreeIntervals", 0.6, 0.1, 0.4, 0.1, {1, 2, 3}},
                    GridCase{"ThreeIntervalsAHairLong", 0.6, 0.1, 0.40000003, 0.1, {1, 2, 3}},
                    GridCase{"APartIntervalAtTheEnd", 0.6, 0.1, 0.45, 0.1, {1, 2, 3, 4}},
                    GridCase{"ToTheRecordingsEnd", 0.6, 0.2, 0.6, 0.1, {2, 3, 4, 5, 6}},
                    GridCase{"ACoarserGrid", 0.6, 0, 0, 0.2, {0, 2, 4, 6}},
                    GridCase{"ACoarserGridTrimmed", 0.6, 0, 0.5, 0.2, {0, 2, 4}}),
    [](const testing::TestParamInfo<GridCase>& info) { return info.param.name; });

TEST_F(Producer, AStartAtTheEndStillYieldsOneFrame)
{
    auto producer = make(1.0, 0.25);
    producer->startRunningAtMovieTime(platform::MediaTime(1000, 1000), false);
    EXPECT_EQ(consumeAll(*producer).size(), 1u);
    producer->drain();
}

TEST_F(Producer, ACompositingFailureEndsTheStreamAfterTheFramesBeforeIt)
{
    auto producer = make(2.0, 0.1);
    m_compositor->failAt = 3;
    producer->startRunningAtMovieTime(platform::MediaTime(0, 1000), false);
    const auto taken = consumeAll(*producer);
    ASSERT_EQ(taken.size(), 3u);
    const platform::Error error = producer->error();
    EXPECT_EQ(error.code(), PLCFPCompositingOperation::kErrorCompositingFailed);
    EXPECT_TRUE(error.userInfo().value(QStringLiteral("queue counts")).toString().startsWith(QStringLiteral("fq: ")));
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->code(), 7);
    EXPECT_FALSE(producer->cancelAndSetError(platform::Error(QStringLiteral("later"), 1)));
    EXPECT_EQ(producer->error().code(), PLCFPCompositingOperation::kErrorCompositingFailed);
    producer->drain();
}

TEST_F(Producer, FramesFinishedOutOfOrderAreConsumedInOrder)
{
    auto producer = make(1.0, 0.1);
    m_compositor->heldBack = 4;  // frame 4 finishes only after frame 5
    producer->startRunningAtMovieTime(platform::MediaTime(0, 1000), false);
    const auto taken = consumeAll(*producer);
    ASSERT_EQ(taken.size(), 11u);
    for (std::size_t i = 0; i < taken.size(); ++i)
        EXPECT_EQ(taken[i].number, i);
    producer->drain();
}

TEST_F(Producer, CancellingWithEightFramesWaitingDrainsCleanly)
{
    auto producer = make(5.0, 0.1);
    producer->startRunningAtMovieTime(platform::MediaTime(0, 1000), false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // lets the list fill; correctness does not depend on it
    producer->setCancelled(true);
    producer->drain();
    EXPECT_TRUE(producer->productionLoopHasStopped());
    EXPECT_FALSE(producer->reachedEndOfMovie());
    EXPECT_LT(m_compositor->calls.load(), 50);
}

TEST_F(Producer, InRealTimeALaggingConsumerSkipsGridTimesOnceTheFirstFrameIsTaken)
{
    std::atomic<double> now{100.0};
    auto producer = make(3.0, 0.1, [&] { return now.load(); });
    producer->startRunningAtMovieTime(platform::MediaTime(0, 1000), true);
    std::vector<Taken> taken;
    auto first = producer->consume();
    ASSERT_TRUE(first);
    taken.push_back({first->exportTime(), first->frameNumber()});
    EXPECT_DOUBLE_EQ(producer->realTimebaseRate(), 1.0);
    now = 102.0;  // two seconds behind
    while (auto frame = producer->consume())
        taken.push_back({frame->exportTime(), frame->frameNumber()});
    bool jumped = false;
    for (std::size_t i = 1; i < taken.size(); ++i) {
        EXPECT_EQ(taken[i].number, taken[i - 1].number + 1);
        if (taken[i].exportTime - taken[i - 1].exportTime > 0.5)
            jumped = true;
    }
    EXPECT_TRUE(jumped);
    // The frames produced before the first was taken follow the grid.
    EXPECT_NEAR(taken[1].exportTime, 0.1, 1e-9);
    producer->drain();
}

TEST_F(Producer, AMissingVideoFileFailsCreationWith204)
{
    platform::Error error;
    auto recording = XRCapturedMovie::initWithMovieFolderPath(m_package.path(), &error);
    auto options = std::make_shared<XRCompositedMovieOptions>();
    options->setCompositorOptions(FakeCompositor::options());
    auto movie = XRCompositedMovie::compositedMovieWithCaptured(recording, options, 0, &error);
    ASSERT_TRUE(movie);
    m_package.remove(QStringLiteral("Video"));
    EXPECT_FALSE(PLCompositedFrameProducer::create(movie, &error));
    EXPECT_EQ(error.code(), PLBufferedFrameReader::kErrorMovieDoesNotExist);
}

// An H.264 recording at 30 fps exported on a grid of 10 fps: the two frames between shown ones only move the
// decoder on, and each shown frame is still the recorded picture of its time, across a key frame too.
TEST_F(Producer, ACoarserGridOverH264ShowsTheRecordedPicturesOfItsTimes)
{
    QVariantMap info = storetest::RecordingPackage::standardInfo();
    info.insert(XRCapturedMovieWidthKey, 128);
    info.insert(XRCapturedMovieHeightKey, 48);
    info.insert(XRCapturedMovieDurationKey, 89 / 30.0);
    info.insert(XRCapturedMovieCaptureRateKey, 30.0);
    m_package.writeInfo(info);
    storetest::RecordedVideo video;
    storetest::writeVersion4(m_package.file(XRCapturedMovie::kVideoFileName), &video, 128, 48, 90, 30.0, -1);
    ASSERT_GE(video.keyFrames.size(), 2u);

    platform::Error error;
    auto recording = XRCapturedMovie::initWithMovieFolderPath(m_package.path(), &error);
    ASSERT_TRUE(recording) << qPrintable(error.description());
    auto options = std::make_shared<XRCompositedMovieOptions>();
    options->setCompositorOptions(FakeCompositor::options());
    m_movie = XRCompositedMovie::compositedMovieWithCaptured(recording, options, 0, &error);
    ASSERT_TRUE(m_movie) << qPrintable(error.description());
    m_movie->setFrameDuration(platform::MediaTime(100, 1000));
    m_compositor = std::make_shared<FakeCompositor>();
    auto producer = PLCompositedFrameProducer::create(m_movie, &error, m_compositor);
    ASSERT_TRUE(producer) << qPrintable(error.description());
    producer->startRunningAtMovieTime(platform::MediaTime(0, 1000), false);
    int k = 0;
    while (auto frame = producer->consume()) {
        SCOPED_TRACE(k);
        const std::size_t recorded = std::size_t(3 * k);
        ASSERT_LT(recorded, video.pictures.size());
        // The box moves a pixel a frame: the recorded picture nearest to the shown one tells which it is.
        std::size_t nearest = 0;
        double best = 0;
        for (std::size_t i = 0; i < video.pictures.size(); ++i)
            if (const double quality = storetest::psnr(*frame->pixelBuffer(), *video.pictures[i]); quality > best)
                best = quality, nearest = i;
        EXPECT_EQ(nearest, recorded);
        EXPECT_GT(best, 25.0);
        ++k;
    }
    EXPECT_EQ(k, 30);
    EXPECT_TRUE(producer->error().isNull());
    producer->drain();
}
