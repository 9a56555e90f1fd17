#include "CompositingTestSupport.h"

#include "app/compositing/producer/XRCompositedMovie.h"
#include "app/store/library/XRCapturedMovie.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "tests/common/RecordingPackageFixture.h"

#include <atomic>
#include <future>
#include <limits>
#include <optional>
#include <thread>

using namespace compositingtest;

namespace {

struct RateCase {
    double rate;
    std::int64_t value;
    std::int32_t timescale;
};

class FrameDurations : public testing::TestWithParam<RateCase>
{
};

std::shared_ptr<XRCompositedMovieOptions> movieOptions(std::shared_ptr<XRMovieExportOptions> exportOptions = nullptr,
                                                       bool quickTest = false)
{
    auto compositor = std::make_shared<XRFrameCompositorOptions>();
    compositor->setMouseOptions(std::make_shared<XRMouseOptions>());
    compositor->setKeyboardOptions(std::make_shared<XRKeyboardOptions>());
    compositor->setEmblemOptions(std::make_shared<XREmblemOptions>());
    auto camera = std::make_shared<XRCameraOptions>();
    camera->setShowsCamera(false);
    compositor->setCameraOptions(camera);
    auto options = std::make_shared<XRCompositedMovieOptions>();
    options->setCompositorOptions(compositor);
    options->setExportOptions(std::move(exportOptions));
    options->setQuickTest(quickTest);
    return options;
}

class CompositedMovie : public testing::Test
{
protected:
    void SetUp() override
    {
        resetStyles();
        QVariantMap info = storetest::RecordingPackage::standardInfo();
        info.insert(XRCapturedMovieDurationKey, 40.0);
        info.insert(XRCapturedMovieWidthKey, storetest::RecordingPackage::kWidth);
        info.insert(XRCapturedMovieHeightKey, storetest::RecordingPackage::kHeight);
        info.insert(XRCapturedMovieColorProfileData, ICCProfileForRec709WithGamma1_96());
        m_package.writeInfo(info);
        m_package.writeVideo();
        m_package.writeEvents();
    }
    std::shared_ptr<XRCapturedMovie> recording(double trimStart = 0, double trimEnd = 0)
    {
        platform::Error error;
        auto movie = XRCapturedMovie::initWithMovieFolderPath(m_package.path(), &error);
        EXPECT_TRUE(movie) << qPrintable(error.description());
        movie->options()->setTrimStartTime(trimStart);
        movie->options()->setTrimEndTime(trimEnd);
        return movie;
    }
    std::shared_ptr<XRCompositedMovie> open(const std::shared_ptr<XRCapturedMovie>& movie,
                                            std::shared_ptr<XRCompositedMovieOptions> options = movieOptions())
    {
        platform::Error error;
        auto composited = XRCompositedMovie::compositedMovieWithCaptured(movie, options, 0, &error);
        EXPECT_TRUE(composited) << qPrintable(error.description());
        return composited;
    }
    storetest::RecordingPackage m_package;
};

}  // namespace

TEST_P(FrameDurations, FollowTheRateWithTheNtscSpecials)
{
    const platform::MediaTime d = CMTimeFrameDurationForFrameRate(GetParam().rate);
    EXPECT_EQ(d.value(), GetParam().value);
    EXPECT_EQ(d.timescale(), GetParam().timescale);
}

INSTANTIATE_TEST_SUITE_P(CompositedMovie, FrameDurations,
                         testing::Values(RateCase{30, 100, 3000}, RateCase{60, 100, 6000}, RateCase{25, 100, 2500},
                                         RateCase{23.976, 1001, 24000}, RateCase{29.97, 1001, 30000},
                                         RateCase{59.94, 1001, 60000}));

TEST_F(CompositedMovie, WithoutTrimTheMovieIsTheWholeRecordingAtItsTimeScale)
{
    auto movie = open(recording());
    ASSERT_TRUE(movie);
    EXPECT_FALSE(movie->isTrimming());
    EXPECT_DOUBLE_EQ(movie->duration(), movie->fullDuration());
    EXPECT_DOUBLE_EQ(movie->compositedMovieTimeToRecordingTime(6), 6 / movie->timeScale());
    EXPECT_EQ(movie->frameDuration().value(), 100);
    EXPECT_EQ(movie->frameDuration().timescale(), 3000);
    EXPECT_EQ(movie->dimensions(), (XRVideoDimensions{storetest::RecordingPackage::kWidth, storetest::RecordingPackage::kHeight}));
    EXPECT_FALSE(movie->includeAudio());
    EXPECT_FALSE(movie->excludeMicrophoneAudio());
}

TEST_F(CompositedMovie, ATrimStartAloneIsNotTrimmingButStillShiftsRecordingTimes)
{
    auto movie = open(recording(10, 0));
    EXPECT_FALSE(movie->isTrimming());
    EXPECT_DOUBLE_EQ(movie->compositedMovieTimeToRecordingTime(4), 4);
    EXPECT_DOUBLE_EQ(movie->recordingTimeToMovieTime(14), 4);
    EXPECT_DOUBLE_EQ(movie->recordingTimeToMovieTime(3), 0);
}

TEST_F(CompositedMovie, AQuickTestCoversAtMostFifteenSeconds)
{
    auto trimmed = open(recording(5, 60), movieOptions(nullptr, true));
    EXPECT_DOUBLE_EQ(trimmed->trimStartTime(), 5);
    EXPECT_DOUBLE_EQ(trimmed->trimEndTime(), 20);
    auto shortTrim = open(recording(5, 12), movieOptions(nullptr, true));
    EXPECT_DOUBLE_EQ(shortTrim->trimEndTime(), 12);
    auto whole = recording(0, 0);
    auto untrimmed = open(whole, movieOptions(nullptr, true));
    EXPECT_DOUBLE_EQ(untrimmed->trimEndTime(), std::min(15.0, whole->duration()));
}

TEST_F(CompositedMovie, TrimChangesMoveTheCurrentPosition)
{
    auto movie = open(recording());
    movie->setTrimStartTime(4, 9);
    EXPECT_DOUBLE_EQ(movie->currentTime(), 0);  // at recording time 4, the trimmed movie's start
    EXPECT_DOUBLE_EQ(movie->duration(), 5);
    movie->setTrimStartTime(0, 0);
    EXPECT_DOUBLE_EQ(movie->currentTime(), 0);
    movie->setCurrentTime(100);
    EXPECT_DOUBLE_EQ(movie->currentTime(), movie->duration());
}

TEST_F(CompositedMovie, ExportOptionsSetTheFrameRateAndSize)
{
    auto exportOptions = std::make_shared<XRMovieExportOptions>();
    exportOptions->setAVFOptions({{QStringLiteral("x"), 1}});
    exportOptions->setFrameRate(29.97);
    exportOptions->setVideoWidth(64.9f);
    exportOptions->setVideoHeight(33.2f);
    exportOptions->setIncludeAudio(true);
    auto movie = open(recording(), movieOptions(exportOptions));
    EXPECT_EQ(movie->frameDuration().value(), 1001);
    EXPECT_EQ(movie->frameDuration().timescale(), 30000);
    EXPECT_EQ(movie->dimensions(), (XRVideoDimensions{64, 33}));
    EXPECT_TRUE(movie->includeAudio());
}

TEST_F(CompositedMovie, OnDemandFramesSearchOnwardAndStartOverForEarlierTimes)
{
    auto movie = open(recording());
    platform::Error error;
    auto late = movie->compositedFrameAtRecordingTime(0.21, 0.21, &error);
    ASSERT_TRUE(late) << qPrintable(error.description());
    EXPECT_DOUBLE_EQ(late->timestampInUserEventTime(), 0.2);
    EXPECT_EQ(late->pixelBuffer()->width(), storetest::RecordingPackage::kWidth);
    auto later = movie->compositedFrameAtRecordingTime(0.31, 0.31, &error);
    ASSERT_TRUE(later);
    EXPECT_EQ(movie->lastSearchHint(), 2u);
    auto early = movie->compositedFrameAtRecordingTime(0.04, 0.04, &error);
    ASSERT_TRUE(early);
    EXPECT_EQ(movie->lastSearchHint(), 0u);
    EXPECT_DOUBLE_EQ(early->timestampInUserEventTime(), 0.0);
    EXPECT_TRUE(movie->currentFrame());
    EXPECT_TRUE(movie->error().isNull());
}

TEST_F(CompositedMovie, AFrameOvertakenByANewerTimeIsGivenUpAndNotKept)
{
    // Trimmed from 0.1 s: movie time 0.2 is recorded frame 3, and the only key frame is frame 0. The newer
    // time is asked for between records; the frame is given up where going on cannot reach the newer one.
    struct Case {
        const char* name;
        double newerTime;  // NaN: no frame wanted any more
        int asks;          // records reached before the answer is kept to
        bool givenUp;
    };
    const double none = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : {Case{"recorded frame 1, on the way", 0.0, 3, true}, Case{"no frame any more", none, 1, true},
                          Case{"the frame asked for", 0.2, 4, false}}) {
        SCOPED_TRACE(c.name);
        auto movie = open(recording(0.1, 0.35));
        movie->setCurrentTime(0.2);
        int asks = 0;
        bool abandoned = false;
        const auto frame = movie->currentFrame(
            [&]() -> std::optional<double> {
                ++asks;
                return c.newerTime;
            },
            &abandoned);
        EXPECT_EQ(abandoned, c.givenUp);
        EXPECT_EQ(bool(frame), !c.givenUp);
        EXPECT_EQ(asks, c.asks);
        // A frame given up is not kept as the current one: the next call makes it.
        const auto again = movie->currentFrame();
        ASSERT_TRUE(again);
        EXPECT_DOUBLE_EQ(again->timestampInUserEventTime(), 0.3);
        if (frame)
            EXPECT_EQ(again, frame);
    }
}

TEST_F(CompositedMovie, OptionChangesKeepTheCompositorUnlessTheSizeChanges)
{
    auto movie = open(recording());
    const auto first = movie->compositor();
    auto gamma = movieOptions();
    gamma->compositorOptions()->setUserGammaValue(1.5);
    platform::Error error;
    ASSERT_TRUE(movie->changeOptions(gamma, &error));
    EXPECT_EQ(movie->compositor(), first);
    EXPECT_DOUBLE_EQ(movie->compositingOptions()->userGammaValue(), 1.5);
    EXPECT_EQ(movie->compositingOptions()->outputColorProfileData(), ICCProfileForRec709());

    auto exportOptions = std::make_shared<XRMovieExportOptions>();
    exportOptions->setAVFOptions({{QStringLiteral("x"), 1}});
    exportOptions->setVideoWidth(16);
    exportOptions->setVideoHeight(8);
    ASSERT_TRUE(movie->changeOptions(movieOptions(exportOptions), &error));
    EXPECT_NE(movie->compositor(), first);
}

TEST(CompositedMovieOptions, ArchiveKeepsAllThreeValuesAndRefusesAForeignCompositorClass)
{
    auto options = movieOptions(std::make_shared<XRMovieExportOptions>(), true);
    options->exportOptions()->setGIFOptions({{QStringLiteral("loop"), 1}});
    options->compositorOptions()->setUserGammaValue(1.25);
    platform::Error error;
    const QByteArray data = platform::KeyedArchiver::archivedData(platform::CodingPtr(options), &error);
    auto back = platform::KeyedUnarchiver::unarchivedObjectOfClass<XRCompositedMovieOptions>(data, &error);
    ASSERT_TRUE(back) << qPrintable(error.description());
    EXPECT_TRUE(back->isQuickTest());
    ASSERT_TRUE(back->compositorOptions());
    EXPECT_DOUBLE_EQ(back->compositorOptions()->userGammaValue(), 1.25);
    ASSERT_TRUE(back->exportOptions());

    class Smuggled : public platform::Coding
    {
    public:
        QStringList classHierarchy() const override { return XRCompositedMovieOptions::codingClassHierarchy(); }
        void encodeWithCoder(platform::KeyedArchiver& coder) const override
        {
            coder.encodeObject(platform::CodingPtr(XRCapturedMovieCrop::crop(XRMovieCropModeFixed, 0, XRCropRect{0, 0, 8, 8})),
                               QStringLiteral("compositorOptions"));
        }
    };
    const QByteArray smuggled = platform::KeyedArchiver::archivedData(platform::CodingPtr(std::make_shared<Smuggled>()), &error);
    platform::Error refused;
    EXPECT_FALSE(platform::KeyedUnarchiver::unarchivedObjectOfClass<XRCompositedMovieOptions>(smuggled, &refused));
    EXPECT_FALSE(refused.isNull());
}

namespace {

// A frame held in the making on a thread of its own: it has taken the lock and the compositor and waits, as a
// frame far from its key frame would while it is decoded, until released.
class HeldFrame
{
public:
    HeldFrame(std::shared_ptr<XRCompositedMovie> movie, double movieTime) : m_movie(std::move(movie))
    {
        m_movie->setFrameWillBeMadeHandler([this] {
            if (!m_entered.exchange(true))
                m_enteredPromise.set_value();
            m_release.wait();
        });
        m_maker = std::thread([this, movieTime] {
            m_movie->setCurrentTime(movieTime);
            m_frame = m_movie->currentFrame();
        });
    }
    ~HeldFrame()
    {
        release();
        m_movie->setFrameWillBeMadeHandler({});
    }
    bool waitUntilHeld() { return m_enteredFuture.wait_for(std::chrono::seconds(60)) == std::future_status::ready; }
    // The frame that was being made.
    std::shared_ptr<XRCompositedFrame> release()
    {
        if (!m_released.exchange(true))
            m_releasePromise.set_value();
        if (m_maker.joinable())
            m_maker.join();
        return m_frame;
    }

private:
    std::shared_ptr<XRCompositedMovie> m_movie;
    std::atomic<bool> m_entered{false};
    std::promise<void> m_enteredPromise;
    std::future<void> m_enteredFuture = m_enteredPromise.get_future();
    std::atomic<bool> m_released{false};
    std::promise<void> m_releasePromise;
    std::shared_future<void> m_release = m_releasePromise.get_future().share();
    std::shared_ptr<XRCompositedFrame> m_frame;
    std::thread m_maker;
};

std::shared_ptr<XRCompositedMovieOptions> sixteenByEight()
{
    auto exportOptions = std::make_shared<XRMovieExportOptions>();
    exportOptions->setAVFOptions({{QStringLiteral("x"), 1}});
    exportOptions->setVideoWidth(16);
    exportOptions->setVideoHeight(8);
    return movieOptions(exportOptions);
}

}  // namespace

// A window asks the movie its size and timing, and changes its trim and options, while its still is being made on
// a worker: none of that may wait for the frame.
TEST_F(CompositedMovie, WhileAFrameIsMadeItsTimingAndSizeAnswerAndItsOptionsChange)
{
    auto movie = open(recording());
    HeldFrame held(movie, 0.1);
    ASSERT_TRUE(held.waitUntilHeld());
    auto answers = std::async(std::launch::async, [movie] {
        EXPECT_DOUBLE_EQ(movie->duration(), movie->capturedMovie()->duration());
        EXPECT_DOUBLE_EQ(movie->currentTime(), 0.1);
        EXPECT_DOUBLE_EQ(movie->timeScale(), 1.0);
        EXPECT_FALSE(movie->isTrimming());
        EXPECT_TRUE(movie->compositor());
        EXPECT_TRUE(movie->error().isNull());
        movie->setTrimStartTime(0, 20);
        EXPECT_DOUBLE_EQ(movie->duration(), 20.0);
        movie->setTrimStartTime(0, 0);
        platform::Error error;
        EXPECT_TRUE(movie->changeOptions(sixteenByEight(), &error)) << qPrintable(error.description());
        return movie->dimensions();
    });
    const bool answered = answers.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    const auto frame = held.release();
    ASSERT_TRUE(answered) << "the movie waited for the frame being made";
    EXPECT_EQ(answers.get(), (XRVideoDimensions{16, 8}));
    // The frame in the making was finished with the compositor it had taken.
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pixelBuffer()->width(), storetest::RecordingPackage::kWidth);
}

// The still worker made the frame for an older time, trim or options: the next still is made anew, never that one.
TEST_F(CompositedMovie, AFrameMadeAcrossAChangeIsNotKeptAsTheCurrentFrame)
{
    struct Change {
        const char* name;
        std::function<void(XRCompositedMovie&)> apply;
        double timestamp;
        int width;
    };
    const Change changes[] = {
        {"time", [](XRCompositedMovie& m) { m.setCurrentTime(0.3); }, 0.3, storetest::RecordingPackage::kWidth},
        {"trim", [](XRCompositedMovie& m) { m.setTrimStartTime(0.2, 10); }, 0.2, storetest::RecordingPackage::kWidth},
        {"options", [](XRCompositedMovie& m) { m.changeOptions(sixteenByEight(), nullptr); }, 0.1, 16},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        auto movie = open(recording());
        {
            HeldFrame held(movie, 0.1);
            ASSERT_TRUE(held.waitUntilHeld());
            auto changed = std::async(std::launch::async, [&] { change.apply(*movie); });
            const bool answered = changed.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
            const auto old = held.release();
            ASSERT_TRUE(answered) << "the change waited for the frame being made";
            ASSERT_TRUE(old);
            EXPECT_DOUBLE_EQ(old->timestampInUserEventTime(), 0.1);
        }
        const auto next = movie->currentFrame();
        ASSERT_TRUE(next);
        EXPECT_DOUBLE_EQ(next->timestampInUserEventTime(), change.timestamp);
        EXPECT_EQ(next->pixelBuffer()->width(), change.width);
    }
}
