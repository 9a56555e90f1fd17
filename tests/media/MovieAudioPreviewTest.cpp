// The movie audio preview on the test's PulseAudio server: where each play starts every file, the stream it
// plays through, and a change of the default output device that stops it.

#include "MediaTestSupport.h"

#include "app/media/preview/XRCompositedMovieAudioPreviewAVAE.h"
#include "app/media/recorders/XRAudioCaptureSource.h"
#include "tests/export/AudioGraphTestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include <atomic>
#include <cmath>
#include <ctime>

using Impl = XRCompositedMovieAudioPreviewAVAE_Impl;

namespace {

std::uint64_t nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1000000000ull + std::uint64_t(now.tv_nsec);
}

struct ScheduleCase {
    const char* name;
    double recordingTime, delay;
    int fileRate;
    std::int64_t startFrame;
    double leadingSilence;
};

void PrintTo(const ScheduleCase& c, std::ostream* os)
{
    *os << c.name;
}

class MovieAudioPreviewSchedule : public testing::TestWithParam<ScheduleCase> {};

TEST_P(MovieAudioPreviewSchedule, StartsEachFileWhereTheRecordingTimeAndDelayPutIt)
{
    const ScheduleCase& c = GetParam();
    const Impl::Schedule s = Impl::scheduleFor(c.recordingTime, c.delay, c.fileRate);
    EXPECT_EQ(s.startFrame, c.startFrame);
    EXPECT_DOUBLE_EQ(s.leadingSilence, c.leadingSilence);
}

INSTANTIATE_TEST_SUITE_P(
    Delays, MovieAudioPreviewSchedule,
    testing::Values(ScheduleCase{"FromTheStart", 0.0, 0.0, 48000, 0, 0.0},
                    ScheduleCase{"HalfASecondLate", 10.0, 0.5, 48000, 456000, 0.0},
                    ScheduleCase{"EarlyByOneSecond", 10.0, -1.0, 44100, 485100, 0.0},
                    ScheduleCase{"DelayPastTheRecordingTimeWaits", 10.0, 12.0, 48000, 0, 2.0},
                    ScheduleCase{"AtTheFilesOwnRate", 2.0, 0.5, 22050, 33075, 0.0}));

class MovieAudioPreview : public testing::Test
{
protected:
    void SetUp() override
    {
        mediatest::server();
        mediatest::application();
    }
    void TearDown() override
    {
        mediatest::server().pactl({QStringLiteral("set-default-sink"), QStringLiteral("speakers")});
    }
    QString file(const QString& name, double seconds)
    {
        const QString path = QDir(m_dir.path()).filePath(name);
        EXPECT_TRUE(audiotest::writeSineWav(path, 48000, 2, std::int64_t(seconds * 48000), 440.0, 0.3));
        return path;
    }
    int playingStreams()
    {
        const QByteArray list = mediatest::server().pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
        return int(list.count("Corked: no"));
    }
    QTemporaryDir m_dir;
};

TEST_F(MovieAudioPreview, OnlyReadableFilesGetPlayers)
{
    auto owner = XRCompositedMovieAudioPreviewAVAE::create();
    auto micOnly = Impl::initWithTracks(
        {{Impl::kSystemAudioTrack, QDir(m_dir.path()).filePath(QStringLiteral("missing.m4a")), 1.0, 0.0},
         {Impl::kMicrophoneAudioTrack, file(QStringLiteral("Microphone Audio.wav"), 1.0), 1.0, 0.0}},
        1.0, owner);
    ASSERT_TRUE(micOnly);
    EXPECT_EQ(micOnly->playerCount(), 1u);
    EXPECT_EQ(micOnly->playerIndex(Impl::kMicrophoneAudioTrack), 0);
    EXPECT_EQ(micOnly->playerIndex(Impl::kSystemAudioTrack), -1);
    EXPECT_EQ(micOnly->status(), unsigned(Impl::StatusReady));
    EXPECT_FALSE(Impl::initWithTracks(
        {{Impl::kSystemAudioTrack, QDir(m_dir.path()).filePath(QStringLiteral("missing.m4a")), 1.0, 0.0}}, 1.0, owner));
}

TEST_F(MovieAudioPreview, PlaysFromTheHostTimeAndAStartPastTheEndStaysSilent)
{
    auto owner = XRCompositedMovieAudioPreviewAVAE::create();
    auto impl = Impl::initWithTracks({{Impl::kSystemAudioTrack, file(QStringLiteral("System Audio.wav"), 20.0), 1.0, 0.0},
                                      {Impl::kMicrophoneAudioTrack, file(QStringLiteral("Microphone Audio.wav"), 3.0), 0.5, 0.5}},
                                     1.0, owner);
    ASSERT_TRUE(impl);
    owner->setCurrentImplForTesting(impl);
    const std::uint64_t hostTime = nowNs() + 300000000ull;
    platform::Error error;
    ASSERT_TRUE(impl->playAudioStartingAtRecordingTime(10.0, hostTime, &error)) << error.description().toStdString();
    EXPECT_EQ(impl->status(), unsigned(Impl::StatusPlaying));
    // By the server's clock, the first frame leaves the output device at the host time (frames the device
    // could not reach in time are dropped, so the rest keeps its place); the clock keeps saying so.
    ASSERT_TRUE(mediatest::spinUntil([&] { return impl->firstSampleHostTimeNs() != 0; }));
    for (int look = 0; look < 2; ++look) {
        const std::int64_t onsetErrorNs = std::int64_t(impl->firstSampleHostTimeNs()) - std::int64_t(hostTime);
        EXPECT_LE(std::llabs(onsetErrorNs), 20000000) << "look " << look;
        mediatest::spinFor(400);
    }
    const auto schedule = impl->lastSchedule();
    ASSERT_EQ(schedule.size(), 2u);
    EXPECT_EQ(schedule[0].startFrame, 480000);
    EXPECT_EQ(schedule[1].startFrame, 456000) << "past the 3-second file's end: silent";
    EXPECT_TRUE(mediatest::spinUntil([&] { return playingStreams() == 1; }));

    owner->stopAudio();
    EXPECT_EQ(impl->status(), unsigned(Impl::StatusPaused));
    EXPECT_FALSE(owner->currentImpl());
    EXPECT_TRUE(mediatest::spinUntil([&] { return playingStreams() == 0; }));
    // A paused set may play again.
    ASSERT_TRUE(impl->playAudioStartingAtRecordingTime(0.0, nowNs(), &error));
    impl->pauseAudio();
}

// The monitor is a coarse instrument: a null sink renders its latency's worth of audio at a time and the
// monitor's time stamps come from its capture thread's first wake-up, so the onset it sees is late by up to a
// block: 210-230 ms on an idle machine, up to 380 ms on one loaded by a whole test run. This bound catches an
// audio start that misses the picture by more (a wrong place in the track, a start a block or more early or
// late); the 20 ms bound holds on the server's own clock (PlaysFromTheHostTime... above).
constexpr std::int64_t kOnsetToleranceNs = 500000000;

// Finds when sound first reaches the speakers' monitor, as a host time.
class OnsetListener : public XRAudioCaptureConsumer
{
public:
    void audioCaptureDidOutput(const float* interleaved, std::uint32_t frames, std::uint32_t channels, std::int64_t,
                               std::uint64_t hostTime) override
    {
        double sum = 0;
        for (std::uint32_t f = 0; f < frames; ++f)
            sum += double(interleaved[f * channels]) * interleaved[f * channels];
        m_level.store(frames ? std::sqrt(sum / frames) : 0.0);
        if (m_onsetNs.load() != 0)
            return;
        for (std::uint32_t f = 0; f < frames; ++f) {
            if (std::fabs(interleaved[f * channels]) > 0.05f) {
                m_onsetNs.store(hostTime + std::uint64_t(f) * 1000000000ull / 48000);
                return;
            }
        }
    }
    void audioCaptureDidFail(const platform::Error&) override {}
    std::uint64_t onsetNs() const { return m_onsetNs.load(); }
    // The RMS of the latest fragment's first channel.
    double level() const { return m_level.load(); }

private:
    std::atomic<std::uint64_t> m_onsetNs{0};
    std::atomic<double> m_level{0.0};
};

TEST_F(MovieAudioPreview, TheFirstSampleReachesTheDeviceAtTheHostTime)
{
    OnsetListener listener;
    platform::Error error;
    auto capture = XRMakePulseCaptureSource(QStringLiteral("speakers.monitor"), QStringLiteral("Speakers"), 48000,
                                            &listener, 5, &error);
    ASSERT_TRUE(capture) << error.description().toStdString();
    ASSERT_TRUE(capture->start(&error));
    mediatest::spinFor(300);
    ASSERT_EQ(listener.onsetNs(), 0u) << "the speakers are silent before the play";

    auto owner = XRCompositedMovieAudioPreviewAVAE::create();
    auto impl = Impl::initWithTracks({{Impl::kSystemAudioTrack, file(QStringLiteral("System Audio.wav"), 3.0), 1.0, 0.0}},
                                     1.0, owner);
    ASSERT_TRUE(impl);
    const std::uint64_t hostTime = nowNs() + 1500000000ull;
    ASSERT_TRUE(impl->playAudioStartingAtRecordingTime(0.0, hostTime, &error)) << error.description().toStdString();
    EXPECT_TRUE(mediatest::spinUntil([&] { return listener.onsetNs() != 0; }, 10000));
    capture->stop();
    impl->pauseAudio();
    const std::int64_t onsetErrorNs = std::int64_t(listener.onsetNs()) - std::int64_t(hostTime);
    EXPECT_LE(std::llabs(onsetErrorNs), kOnsetToleranceNs) << "onset " << onsetErrorNs / 1e6 << " ms from the host time";
}

TEST_F(MovieAudioPreview, AVolumeChangeIsHeardWhilePlaying)
{
    OnsetListener listener;
    platform::Error error;
    auto capture = XRMakePulseCaptureSource(QStringLiteral("speakers.monitor"), QStringLiteral("Speakers"), 48000,
                                            &listener, 5, &error);
    ASSERT_TRUE(capture && capture->start(&error)) << error.description().toStdString();
    auto owner = XRCompositedMovieAudioPreviewAVAE::create();
    auto impl = Impl::initWithTracks({{Impl::kSystemAudioTrack, file(QStringLiteral("System Audio.wav"), 20.0), 1.0, 0.0}},
                                     1.0, owner);
    ASSERT_TRUE(impl);
    ASSERT_TRUE(impl->playAudioStartingAtRecordingTime(0.0, nowNs(), &error)) << error.description().toStdString();
    // The sine's RMS is 0.3 / √2 ≈ 0.21 at full volume; a quarter of it after the change, without a new play.
    EXPECT_TRUE(mediatest::spinUntil([&] { return listener.level() > 0.18; }, 10000)) << listener.level();
    impl->setTrackParameters(Impl::kSystemAudioTrack, 0.25, 0.0);
    EXPECT_TRUE(mediatest::spinUntil([&] { return listener.level() > 0.03 && listener.level() < 0.07; }, 10000))
        << listener.level();
    EXPECT_EQ(impl->status(), unsigned(Impl::StatusPlaying));
    capture->stop();
    impl->pauseAudio();
}

TEST_F(MovieAudioPreview, ANewDefaultOutputStopsThePlayingSet)
{
    auto owner = XRCompositedMovieAudioPreviewAVAE::create();
    auto impl = Impl::initWithTracks({{Impl::kSystemAudioTrack, file(QStringLiteral("System Audio.wav"), 5.0), 1.0, 0.0}},
                                     1.0, owner);
    ASSERT_TRUE(impl);
    owner->setCurrentImplForTesting(impl);
    platform::Error error;
    ASSERT_TRUE(impl->playAudioStartingAtRecordingTime(0.0, nowNs(), &error)) << error.description().toStdString();
    std::weak_ptr<Impl> weak = impl;
    impl.reset();
    mediatest::server().pactl({QStringLiteral("set-default-sink"), QStringLiteral("org.tessaro.Tessaro.loopback")});
    EXPECT_TRUE(mediatest::spinUntil([&] { return !owner->currentImpl(); }));
    if (auto stopped = weak.lock()) {
        EXPECT_EQ(stopped->status(), unsigned(Impl::StatusConfigurationChanged));
    }
    // Let go a second later, on the main queue.
    EXPECT_TRUE(mediatest::spinUntil([&] { return weak.expired(); }, 5000));
    EXPECT_TRUE(mediatest::spinUntil([&] { return playingStreams() == 0; }));
}

}  // namespace

TEST_F(MovieAudioPreview, AStartFromThePlayersLoopIsPostedAndAStopBeforeItKeepsItSilent)
{
    auto owner = XRCompositedMovieAudioPreviewAVAE::create();
    auto impl = Impl::initWithTracks({{Impl::kSystemAudioTrack, file(QStringLiteral("System Audio.wav"), 5.0), 1.0, 0.0}},
                                     1.0, owner);
    ASSERT_TRUE(impl);
    owner->setCurrentImplForTesting(impl);
    // From another thread, as the player's loop calls it: nothing plays until the main queue runs it.
    std::thread loop([&] { owner->playAudioForMovieFromPlayerLoop(nullptr, 0.0, nowNs() + 200000000ull); });
    loop.join();
    EXPECT_EQ(impl->status(), unsigned(Impl::StatusReady));
    ASSERT_TRUE(mediatest::spinUntil([&] { return impl->status() == unsigned(Impl::StatusPlaying); }));
    owner->stopAudio();
    EXPECT_TRUE(mediatest::spinUntil([&] { return playingStreams() == 0; }));

    // A stop that reaches the main thread before the posted start: that start is dropped, even once a set is
    // ready again.
    auto again = Impl::initWithTracks({{Impl::kSystemAudioTrack, file(QStringLiteral("System Audio.wav"), 5.0), 1.0, 0.0}},
                                      1.0, owner);
    ASSERT_TRUE(again);
    owner->setCurrentImplForTesting(again);
    std::thread late([&] { owner->playAudioForMovieFromPlayerLoop(nullptr, 0.0, nowNs() + 200000000ull); });
    late.join();
    owner->stopAudio();
    // The next playback prepares its set before the stale start reaches the main thread.
    owner->setCurrentImplForTesting(again);
    mediatest::spinFor(300);
    EXPECT_NE(again->status(), unsigned(Impl::StatusPlaying));
    EXPECT_EQ(playingStreams(), 0);
}
