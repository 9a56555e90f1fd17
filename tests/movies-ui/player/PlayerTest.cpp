// The movie player's core against a synthetic producer and a clock of the test's own: the skip measure, the end
// of a playback, stops racing it, producer failures before and after the first frame, the sound's start and
// seeking.

#include "app/movies-ui/player/XRCompositedMoviePlayer.h"
#include "platform/Bundle.h"
#include "tests/common/EventLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

class FakeClock
{
public:
    double now() const { return m_now.load(); }
    void advance(double seconds) { m_now.store(m_now.load() + seconds); }
    XRHostTimebase::Clock clock()
    {
        return [this] { return now(); };
    }

private:
    std::atomic<double> m_now{1000.0};
};

platform::PixelBufferRef picture(int number)
{
    auto buffer = platform::PixelBuffer::create(4, 4, platform::PixelFormat::BGRA32);
    std::fill_n(buffer->baseAddress(), buffer->bytesPerRow() * 4, static_cast<std::uint8_t>(number));
    return buffer;
}

// Hands out frames at the given export times, then null; the failure, when set, comes after `failAfter` frames.
class SyntheticProducer : public XRMoviePlayerProducer
{
public:
    SyntheticProducer(std::vector<double> times, platform::Error failure = {}, std::size_t failAfter = SIZE_MAX)
        : m_times(std::move(times)), m_failure(std::move(failure)), m_failAfter(failAfter)
    {
    }
    void setFrameDuration(platform::MediaTime duration) override { m_duration = duration; }
    platform::MediaTime frameDuration() const override { return m_duration; }
    void startRunningAtMovieTime(platform::MediaTime start, bool realTime) override
    {
        startTime = start.seconds();
        realTimeMode = realTime;
    }
    std::shared_ptr<XRCompositedFrame> consume() override
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return nullptr;
        if (m_next >= m_failAfter && !m_failure.isNull()) {
            m_error = m_failure;
            return nullptr;
        }
        if (m_next >= m_times.size())
            return nullptr;
        const double t = m_times[m_next++];
        return std::make_shared<XRCompositedFrame>(picture(int(m_next)), t, t, 1.0 / 60, XRTimeRange{}, 0.0);
    }
    void setCancelled(bool cancelled) override
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = cancelled;
    }
    bool isCancelled() const override
    {
        std::lock_guard lock(m_mutex);
        return m_cancelled;
    }
    platform::Error error() const override
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }
    void drain() override { ++drains; }

    std::atomic<int> drains{0};
    double startTime = -1;
    bool realTimeMode = false;

private:
    mutable std::mutex m_mutex;
    std::vector<double> m_times;
    platform::Error m_failure;
    std::size_t m_failAfter;
    std::size_t m_next = 0;
    bool m_cancelled = false;
    platform::Error m_error;
    platform::MediaTime m_duration;
};

class SyntheticSource : public XRMoviePlayerSource
{
public:
    explicit SyntheticSource(double duration) : m_duration(duration) {}
    double duration() const override { return m_duration; }
    double currentTime() const override { return m_time; }
    void setCurrentTime(double t) override { m_time = t; }
    double trimStartTime() const override { return trimStart; }
    double timeScale() const override { return scale; }
    // A still's picture is numbered by its time in hundredths (mod 256); with the gate closed each still waits
    // for a pass().
    std::shared_ptr<XRCompositedFrame> frameAtTime(double t) override
    {
        {
            std::unique_lock lock(m_stillMutex);
            m_stillTimes.push_back(t);
            m_gate.wait(lock, [this] { return !m_gated || m_passes > 0; });
            if (m_gated)
                --m_passes;
        }
        return std::make_shared<XRCompositedFrame>(picture(int(std::lround(t * 100)) % 256), t, t, 1.0 / 60, XRTimeRange{},
                                                   0.0);
    }
    void setGated(bool gated)
    {
        std::lock_guard lock(m_stillMutex);
        m_gated = gated;
        m_gate.notify_all();
    }
    void pass()
    {
        std::lock_guard lock(m_stillMutex);
        ++m_passes;
        m_gate.notify_all();
    }
    std::vector<double> stillTimes() const
    {
        std::lock_guard lock(m_stillMutex);
        return m_stillTimes;
    }
    std::shared_ptr<XRMoviePlayerProducer> makeProducer(const XRHostTimebase::Clock&, platform::Error* error) override
    {
        ++producersMade;
        if (!nextProducer) {
            if (error)
                *error = makeError;
            return nullptr;
        }
        return std::exchange(nextProducer, nullptr);
    }

    std::shared_ptr<SyntheticProducer> nextProducer;
    platform::Error makeError;
    double trimStart = 0.0;
    double scale = 1.0;
    int producersMade = 0;
    // The still-frame worker's requests, in order; -1 before the first.
    double lastStillTime() const
    {
        std::lock_guard lock(m_stillMutex);
        return m_stillTimes.empty() ? -1.0 : m_stillTimes.back();
    }

private:
    double m_duration;
    double m_time = 0.0;
    mutable std::mutex m_stillMutex;
    std::condition_variable m_gate;
    std::vector<double> m_stillTimes;  // guarded by m_stillMutex, as the two below
    bool m_gated = false;
    int m_passes = 0;
};

// Gives a still up as a decoder would. The next still after hold() waits for a newer request and gives up when
// that one is earlier or when no still is wanted any more (NaN); every still after it is made as usual.
class GivingUpSource : public SyntheticSource
{
public:
    using SyntheticSource::SyntheticSource;
    std::shared_ptr<XRCompositedFrame> stillFrameAtTime(double t, const std::function<std::optional<double>()>& newer,
                                                        bool* abandoned) override
    {
        *abandoned = false;
        if (m_hold.exchange(false)) {
            m_holding = true;
            std::optional<double> answer;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!(answer = newer()) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            {
                std::lock_guard lock(m_mutex);
                m_answers.push_back(answer.value_or(-1.0));
            }
            m_holding = false;
            if (answer && (std::isnan(*answer) || *answer < t)) {
                *abandoned = true;
                return nullptr;
            }
        }
        return frameAtTime(t);
    }
    void hold() { m_hold = true; }
    bool holding() const { return m_holding; }
    std::vector<double> answers() const
    {
        std::lock_guard lock(m_mutex);
        return m_answers;
    }

private:
    std::atomic<bool> m_hold{false}, m_holding{false};
    mutable std::mutex m_mutex;
    std::vector<double> m_answers;  // guarded by m_mutex; -1 when none came
};

class RecordingAudio : public XRMoviePlayerAudio
{
public:
    void prepare() override { ++prepares; }
    void play(double recordingTime, std::uint64_t hostTimeNs) override
    {
        playedAt = recordingTime;
        playedHostNs = hostTimeNs;
        ++plays;
    }
    void stop() override { ++stops; }
    void updateTrackParameters() override {}
    std::atomic<int> prepares{0}, plays{0}, stops{0};
    std::atomic<double> playedAt{-1};
    std::atomic<std::uint64_t> playedHostNs{0};
};

std::vector<double> frameTimes(int count, double step, double start = 0.0)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i)
        times.push_back(start + i * step);
    return times;
}

class Player : public testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::anyApplication();
        sink = std::make_shared<XRFrameDisplaySink>();
        player = std::make_unique<XRCompositedMoviePlayer>(sink, clock.clock());
        QObject::connect(player.get(), &XRCompositedMoviePlayer::playingChanged,
                         [this](bool playing) { (playing ? starts : ends)++; });
        QObject::connect(player.get(), &XRCompositedMoviePlayer::playbackFailed,
                         [this](const platform::Error& error, bool reload) {
                             failures.push_back(error);
                             reloads.push_back(reload);
                         });
        source = std::make_shared<SyntheticSource>(duration);
        player->setSource(source);
        audio = std::make_shared<RecordingAudio>();
        player->setAudio(audio);
    }
    void TearDown() override
    {
        source->setGated(false);
        player.reset();
    }
    // The number the shown picture was painted with; -1 when none is shown.
    int shownNumber()
    {
        const platform::PixelBufferRef shown = sink->pictureToShow();
        return shown ? int(shown->baseAddress()[0]) : -1;
    }

    // The GUI's side of a playback: the clock moves and the tick takes what is due.
    bool playUntilStopped(double step = 1.0 / 60, int timeoutMs = 20000)
    {
        return testsupport::spinUntil(
            [&] {
                clock.advance(step);
                sink->pictureToShow();
                return !player->isPlaying();
            },
            timeoutMs);
    }

    double duration = 1.0;
    FakeClock clock;
    std::shared_ptr<XRFrameDisplaySink> sink;
    std::unique_ptr<XRCompositedMoviePlayer> player;
    std::shared_ptr<SyntheticSource> source;
    std::shared_ptr<RecordingAudio> audio;
    int starts = 0, ends = 0;
    std::vector<platform::Error> failures;
    std::vector<bool> reloads;
};

struct SkipCase {
    int frames;
    int step;  // in frame durations
    double performance;
};
class PlayerPerformance : public Player, public testing::WithParamInterface<SkipCase> {};

TEST_P(PlayerPerformance, CountsSkippedFramesOverThreeSeconds)
{
    const SkipCase c = GetParam();
    auto producer = std::make_shared<SyntheticProducer>(frameTimes(c.frames, c.step / 60.0, 0.0 + 1.0 / 60));
    source->nextProducer = producer;
    player->play();
    ASSERT_TRUE(player->isPlaying());
    // The clock runs slower than the frames' times, so every sample stays inside the three seconds.
    ASSERT_TRUE(playUntilStopped(1.0 / 240));
    EXPECT_NEAR(player->playbackPerformance(), c.performance, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Table, PlayerPerformance,
                         testing::Values(SkipCase{50, 1, 1.0},    // every frame shown
                                         SkipCase{91, 2, 0.5},    // 90 gaps of one skipped frame
                                         SkipCase{31, 4, 0.5},    // 30 gaps of three
                                         SkipCase{46, 4, 0.25}));  // 45 gaps of three

TEST_F(Player, PlaysToTheEndOfTheClockThenStopsOnceAtTheDuration)
{
    auto producer = std::make_shared<SyntheticProducer>(frameTimes(60, 1.0 / 60));
    source->nextProducer = producer;
    player->play();
    EXPECT_TRUE(producer->realTimeMode);
    EXPECT_EQ(producer->startTime, 0.0);
    EXPECT_EQ(producer->frameDuration(), platform::MediaTime(100, 6000));
    // Every frame queued, the clock short of the end: still playing, and the time follows the clock.
    ASSERT_TRUE(testsupport::spinUntil([&] {
        clock.advance(0.004);
        sink->pictureToShow();
        return player->timebase()->time() > 0.9;
    }));
    EXPECT_TRUE(player->isPlaying());
    EXPECT_NEAR(player->currentTime(), player->timebase()->time(), 0.01);
    clock.advance(0.5);
    EXPECT_EQ(player->currentTime(), duration);
    ASSERT_TRUE(playUntilStopped());
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(producer->drains, 1);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(source->currentTime(), duration);
    EXPECT_EQ(audio->stops.load() >= 1, true);
    // At the end, play starts again from 0.
    source->nextProducer = std::make_shared<SyntheticProducer>(frameTimes(3, 1.0 / 60));
    player->play();
    EXPECT_EQ(source->nextProducer, nullptr);
    EXPECT_TRUE(player->isPlaying());
    player->stop();
}

TEST_F(Player, AStopRacingTheEndTearsDownOnce)
{
    for (int round = 0; round < 20; ++round) {
        auto producer = std::make_shared<SyntheticProducer>(frameTimes(3, 1.0 / 60));
        source->setCurrentTime(0);
        source->nextProducer = producer;
        player->play();
        clock.advance(2.0);  // past the end: the loop hands over as soon as its frames are queued
        // Let the hand-over be posted in some rounds and not in others, then stop.
        testsupport::spinUntil([&] { return false; }, round % 4);
        player->stop();
        testsupport::spinUntil([&] { return false; }, 5);
        EXPECT_FALSE(player->isPlaying());
        EXPECT_EQ(producer->drains, 1) << "round " << round;
    }
    EXPECT_EQ(starts, 20);
    EXPECT_EQ(ends, 20);
}

struct FailureCase {
    const char* name;
    qint64 code;
    std::size_t failAfter;
    qint64 presentedCode;
    bool reload;
};
class PlayerFailure : public Player, public testing::WithParamInterface<FailureCase> {};

TEST_P(PlayerFailure, EndsAtOnceAndPresentsTheProducersError)
{
    const FailureCase c = GetParam();
    const platform::Error failure(platform::kApplicationErrorDomain, c.code,
                                  {{platform::NSLocalizedFailureReasonErrorKey, QStringLiteral("broken frames")}});
    auto producer = std::make_shared<SyntheticProducer>(frameTimes(30, 1.0 / 60), failure, c.failAfter);
    source->nextProducer = producer;
    player->play();
    // The clock does not move: a playback that waited for it would never end.
    ASSERT_TRUE(testsupport::spinUntil([&] {
        sink->pictureToShow();
        return !player->isPlaying();
    }, 5000));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].code(), c.presentedCode);
    EXPECT_EQ(failures[0].domain(), platform::kApplicationErrorDomain);
    EXPECT_EQ(reloads[0], c.reload);
    if (c.presentedCode == -801) {
        EXPECT_EQ(failures[0].localizedDescription(), QStringLiteral("The recording could not be played because of an error."));
        EXPECT_EQ(failures[0].localizedFailureReason(), QStringLiteral("broken frames"));
        EXPECT_EQ(failures[0].userInfo().value(QStringLiteral("email")).toBool(), true);
        EXPECT_EQ(failures[0].underlyingError()->code(), c.code);
    }
    EXPECT_EQ(producer->drains, 1);
    EXPECT_EQ(ends, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, PlayerFailure,
                         testing::Values(FailureCase{"BeforeTheFirstFrame", -2401, 0, -801, false},
                                         FailureCase{"AfterSomeFrames", -2401, 5, -801, false},
                                         FailureCase{"FramesCannotBeOpened", -204, 0, -204, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Player, AProducerThatCannotBeMadeIsPresentedAndNothingPlays)
{
    source->makeError = platform::Error(platform::kApplicationErrorDomain, -204);
    player->play();
    EXPECT_FALSE(player->isPlaying());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].code(), -204);
    EXPECT_TRUE(reloads[0]);
    EXPECT_EQ(audio->prepares, 0);
}

TEST_F(Player, TheSoundStartsAFifthOfASecondAfterTheFirstFrameAtThePicturesRecordingTime)
{
    source->trimStart = 2.0;
    source->scale = 0.5;
    source->setCurrentTime(0.25);
    source->nextProducer = std::make_shared<SyntheticProducer>(frameTimes(10, 1.0 / 60, 0.25));
    const double startedAt = clock.now();
    player->play();
    ASSERT_TRUE(testsupport::spinUntil([&] { return audio->plays > 0; }));
    EXPECT_EQ(audio->prepares, 1);
    // The clock stood still, so the picture reaches 0.25 + 0.2 when the sound starts: 2 + 0.45 / 0.5.
    EXPECT_NEAR(audio->playedAt, 2.9, 1e-9);
    EXPECT_NEAR(double(audio->playedHostNs) / 1e9, startedAt + 0.2, 1e-6);
    player->stop();
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(Player, SeeksClampAndShowTheStillOfTheNewTime)
{
    struct SeekCase {
        double to, expected;
    };
    for (const SeekCase c : {SeekCase{-5, 0}, SeekCase{0.5, 0.5}, SeekCase{1e300, duration}}) {
        player->seekToTime(c.to);
        EXPECT_EQ(player->currentTime(), c.expected);
        EXPECT_EQ(player->timebase()->rate(), 0.0);
        ASSERT_TRUE(testsupport::spinUntil([&] {
            return source->lastStillTime() == c.expected && sink->pictureToShow();
        }));
    }
    // A seek while playing is a stop and a start at the new time with a fresh producer.
    source->setCurrentTime(0);
    source->nextProducer = std::make_shared<SyntheticProducer>(frameTimes(30, 1.0 / 60));
    player->play();
    auto second = std::make_shared<SyntheticProducer>(frameTimes(30, 1.0 / 60, 0.5));
    source->nextProducer = second;
    player->seekToTime(0.5);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(second->startTime, 0.5);
    EXPECT_EQ(source->producersMade, 2);
    player->stop();
    // Starting at or past the end does nothing.
    player->startPlayingAtMovieTime(duration);
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(Player, AStillFinishedWhileANewerOneIsAskedForIsShownAndTheNewestFollows)
{
    // A drag asks for stills faster than they are made: each finished one reaches the screen, the requests
    // between are skipped, and the last is the drag's end.
    source->setGated(true);
    player->seekToTime(0.2);
    ASSERT_TRUE(testsupport::spinUntil([&] { return source->lastStillTime() == 0.2; }));
    player->seekToTime(0.4);
    player->seekToTime(0.6);
    source->pass();
    ASSERT_TRUE(testsupport::spinUntil([&] { return shownNumber() == 20; })) << "the finished still was dropped";
    ASSERT_TRUE(testsupport::spinUntil([&] { return source->lastStillTime() == 0.6; }));
    source->pass();
    ASSERT_TRUE(testsupport::spinUntil([&] { return shownNumber() == 60; }));
    EXPECT_EQ(source->stillTimes(), (std::vector<double>{0.2, 0.6}));
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.6);
}

TEST_F(Player, AStillOvertakenByANewerRequestIsGivenUpAndShowsNothing)
{
    auto givingUp = std::make_shared<GivingUpSource>(duration);
    player->setSource(givingUp);
    player->seekToTime(0.2);
    ASSERT_TRUE(testsupport::spinUntil([&] { return shownNumber() == 20; }));

    // The still in the making hears of the newer time; given up, it neither shows nor clears the picture, and
    // the newer still is made next.
    givingUp->hold();
    player->seekToTime(0.6);
    ASSERT_TRUE(testsupport::spinUntil([&] { return givingUp->holding(); }));
    givingUp->setGated(true);
    player->seekToTime(0.3);
    ASSERT_TRUE(testsupport::spinUntil([&] { return givingUp->lastStillTime() == 0.3; }));
    testsupport::spinFor(100);
    EXPECT_EQ(shownNumber(), 20) << "the still given up reached the screen";
    givingUp->pass();
    ASSERT_TRUE(testsupport::spinUntil([&] { return shownNumber() == 30; }));
    givingUp->setGated(false);

    // Going back to a kept still shows it at once: the still in the making is wanted no more.
    givingUp->hold();
    player->seekToTime(0.8);
    ASSERT_TRUE(testsupport::spinUntil([&] { return givingUp->holding(); }));
    player->seekToTime(0.3);
    EXPECT_EQ(shownNumber(), 30);
    ASSERT_TRUE(testsupport::spinUntil([&] { return givingUp->answers().size() == 2; }));
    testsupport::spinFor(100);
    EXPECT_EQ(shownNumber(), 30);
    const std::vector<double> answers = givingUp->answers();
    EXPECT_EQ(answers[0], 0.3);
    EXPECT_TRUE(std::isnan(answers[1])) << answers[1];
    EXPECT_EQ(givingUp->stillTimes(), (std::vector<double>{0.2, 0.3}));
}

TEST_F(Player, ASeekToTheTimeAlreadyAskedForMakesNoSecondStillButARefreshDoes)
{
    // The press and the release of a click on the scrubber both seek to its time.
    player->seekToTime(0.5);
    player->seekToTime(0.5);
    ASSERT_TRUE(testsupport::spinUntil([&] { return shownNumber() == 50; }));
    player->seekToTime(0.5);
    testsupport::spinFor(50);
    EXPECT_EQ(source->stillTimes(), (std::vector<double>{0.5}));
    // New pixels at the same time (an option changed): made again.
    player->displayStaticCurrentFrame();
    ASSERT_TRUE(testsupport::spinUntil([&] { return source->stillTimes().size() == 2; }));
    EXPECT_EQ(source->stillTimes().back(), 0.5);
}

TEST_F(Player, GoingBackToAStillJustShownShowsItAtOnceUntilThePixelsChange)
{
    player->seekToTime(0.2);
    ASSERT_TRUE(testsupport::spinUntil([&] { return shownNumber() == 20; }));
    player->seekToTime(0.4);
    ASSERT_TRUE(testsupport::spinUntil([&] { return shownNumber() == 40; }));
    // Back to 0.2 while 0.6 is still in the making: 0.2 is on the screen before the call returns, and the older
    // still that finishes afterwards does not replace it.
    source->setGated(true);
    player->seekToTime(0.6);
    ASSERT_TRUE(testsupport::spinUntil([&] { return source->lastStillTime() == 0.6; }));
    player->seekToTime(0.2);
    EXPECT_EQ(shownNumber(), 20);
    source->pass();
    testsupport::spinFor(100);
    EXPECT_EQ(shownNumber(), 20) << "an older still replaced the newer one";
    EXPECT_EQ(source->stillTimes(), (std::vector<double>{0.2, 0.4, 0.6}));
    source->setGated(false);

    // New pixels (an option changed): what was kept is made again.
    player->displayStaticCurrentFrame();
    ASSERT_TRUE(testsupport::spinUntil([&] { return source->stillTimes().size() == 4; }));
    player->seekToTime(0.4);
    ASSERT_TRUE(testsupport::spinUntil([&] { return source->stillTimes().size() == 5; }));
    EXPECT_EQ(source->stillTimes().back(), 0.4);
    ASSERT_TRUE(testsupport::spinUntil([&] { return shownNumber() == 40; }));
}

TEST_F(Player, PlayWithoutAMovieBeeps)
{
    int beeps = 0;
    QObject::connect(player.get(), &XRCompositedMoviePlayer::beep, [&] { ++beeps; });
    player->setSource(nullptr);
    player->play();
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(player->isPlaying());
}

TEST(FrameDisplaySink, ShowsTheNewestDueFrameAndTellsWhenItChanged)
{
    FakeClock clock;
    auto timebase = std::make_shared<XRHostTimebase>(clock.clock());
    XRFrameDisplaySink sink;
    sink.setControlTimebase(timebase);
    timebase->setRateAndAnchorTime(1.0, 0.0, clock.now());
    auto a = picture(1), b = picture(2), c = picture(3);
    sink.enqueue(a, 0.0);
    sink.enqueue(b, 0.1);
    sink.enqueue(c, 0.2);
    bool changed = false;
    EXPECT_EQ(sink.pictureToShow(&changed), a);
    EXPECT_TRUE(changed);
    EXPECT_EQ(sink.pictureToShow(&changed), a);
    EXPECT_FALSE(changed) << "the same picture again repaints nothing";
    clock.advance(0.25);
    EXPECT_EQ(sink.pictureToShow(&changed), c) << "the newest due picture, b is passed over";
    EXPECT_TRUE(changed);
    for (std::size_t i = 0; i < XRFrameDisplaySink::kMaxQueuedFrames; ++i)
        sink.enqueue(a, 10.0 + i);
    EXPECT_FALSE(sink.isReadyForMoreMediaData());
    EXPECT_FALSE(sink.waitUntilReady(1));
    sink.flush();
    EXPECT_TRUE(sink.isReadyForMoreMediaData());
    EXPECT_EQ(sink.pictureToShow(), c) << "a flush keeps what is shown";
    sink.flushAndRemoveImage();
    EXPECT_EQ(sink.pictureToShow(), nullptr);
    sink.enqueueDisplayImmediately(b);
    EXPECT_EQ(sink.pictureToShow(), b);
}

TEST(HostTimebase, FreezesWhereItStandsAtRateZero)
{
    FakeClock clock;
    XRHostTimebase timebase(clock.clock());
    timebase.setRateAndAnchorTime(1.0, 5.0, clock.now());
    clock.advance(1.5);
    EXPECT_DOUBLE_EQ(timebase.time(), 6.5);
    timebase.setRate(0.0);
    clock.advance(10);
    EXPECT_DOUBLE_EQ(timebase.time(), 6.5);
}

}  // namespace
