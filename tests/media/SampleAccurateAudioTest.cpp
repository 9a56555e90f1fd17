// A long lossless recording of the system audio through the real device recorder and the test's PulseAudio
// server: a steady sine with two markers half a minute apart is played into the loopback sink. Nothing may be
// dropped or doubled on the way: the markers lie in the file as far apart as they were played, the file holds as
// many samples as the recording lasted, and the sine's phase runs on without a step.

#include "app/media/devices/AudioSystemDevice.h"
#include "app/media/devices/XRPulseContext.h"
#include "platform/Log.h"
#include "app/media/recorders/AVFAudioRecorder.h"

#include "DeviceRecording.h"
#include "MediaTestSupport.h"
#include "PulsePlayer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QThread>

#include <cmath>
#include <complex>

namespace {

using namespace mediatest;

constexpr double kSineHz = 1000.0;
constexpr double kFileRate = 96000.0;
constexpr int kMarkerGapSeconds = 30;

using Delegate = RecorderDelegate;

// The onsets of the markers: where the signal first rises well above the sine, at most one per second.
std::vector<double> markerOnsets(const std::vector<float>& left)
{
    std::vector<double> onsets;
    for (std::size_t k = 0; k < left.size(); ++k)
        if (left[k] > 0.6f && (onsets.empty() || double(k) > onsets.back() + kFileRate))
            onsets.push_back(double(k));
    return onsets;
}

TEST(SampleAccurateAudio, NothingIsDroppedOrDoubledInHalfAMinute)
{
    server();
    application();
    // A generous queue: a loaded machine must not starve the player, or the test would record the player's gaps.
    PulsePlayer player(
        "org.tessaro.Tessaro.loopback",
        [](std::int64_t index) { return 0.3f * float(std::sin(2 * M_PI * kSineHz * double(index) / PulsePlayer::kRate)); },
        2000, 3);
    ASSERT_TRUE(player.isReady());

    DeviceRecording recording;
    ASSERT_TRUE(recording.prepare(QStringLiteral("org.tessaro.Tessaro.loopback"), XRAudioFileFormat::AppleLossless,
                                  QStringLiteral("System Audio.m4a")));
    const std::shared_ptr<AVFAudioRecorder>& recorder = recording.recorder;
    const Delegate& delegate = recording.delegate;
    const QString& path = recording.path;
    platform::Error error;
    spinFor(2500);
    const std::uint64_t start = XRCurrentHostTime();
    ASSERT_TRUE(recorder->startRecordingAtHostTime(start, &error));
    const int underflowsBefore = player.underflows();

    spinFor(1000);
    const PulsePlayer::Mark first = player.markNow();
    ASSERT_TRUE(spinUntil([&] { return XRCurrentHostTime() > first.heardAt + std::uint64_t(kMarkerGapSeconds) * 1'000'000'000; },
                          (kMarkerGapSeconds + 10) * 1000));
    const PulsePlayer::Mark second = player.markNow();
    ASSERT_TRUE(spinUntil([&] { return XRCurrentHostTime() > second.heardAt + 1'000'000'000; }, 10000));
    const std::uint64_t stop = XRCurrentHostTime();
    recorder->stopRecording();
    ASSERT_TRUE(spinUntil([&] { return delegate.stopped; }));
    ASSERT_FALSE(delegate.error) << delegate.error.description().toStdString();
    ASSERT_EQ(player.underflows(), underflowsBefore) << "the player starved: its gaps would be recorded";
    EXPECT_EQ(recorder->framesLostToOverruns(), 0u);

    const std::vector<float> stereo = decode(path);
    std::vector<float> left(stereo.size() / 2);
    for (std::size_t k = 0; k < left.size(); ++k)
        left[k] = stereo[2 * k];
    const double minutes = double(stop - start) / 60e9;

    // As many samples as the recording lasted, give or take the fragments at its ends.
    EXPECT_NEAR(double(left.size()) / kFileRate, double(stop - start) / 1e9, 0.015 + 0.001 * minutes);

    // The markers as far apart as they were played.
    const std::vector<double> onsets = markerOnsets(left);
    ASSERT_EQ(onsets.size(), 2u);
    // Each where it was heard, within the sync target.
    EXPECT_NEAR(onsets[0] / kFileRate, double(first.heardAt - start) / 1e9, 0.020);
    EXPECT_NEAR(onsets[1] / kFileRate, double(second.heardAt - start) / 1e9, 0.020);
    const double played = double(second.index - first.index) / PulsePlayer::kRate;
    EXPECT_NEAR((onsets[1] - onsets[0]) / kFileRate, played, 0.001 * minutes + 2.0 / kFileRate);

    // The sine's phase in 10 ms blocks: a dropped or doubled sample steps it by 2π·f/rate (0.065 rad at 1 kHz).
    const std::size_t block = std::size_t(kFileRate / 100);
    std::vector<double> phases;
    std::vector<std::size_t> blockStarts;
    for (std::size_t from = block; from + block <= left.size() - block; from += block) {
        const bool nearMarker = std::any_of(onsets.begin(), onsets.end(), [&](double onset) {
            return std::fabs(double(from) - onset) < 2.0 * double(block);
        });
        if (nearMarker)
            continue;
        std::complex<double> sum;
        for (std::size_t k = from; k < from + block; ++k)
            sum += double(left[k]) * std::polar(1.0, -2 * M_PI * kSineHz * double(k) / kFileRate);
        phases.push_back(std::arg(sum));
        blockStarts.push_back(from);
    }
    ASSERT_GT(phases.size(), 2000u);
    int steps = 0;
    for (std::size_t i = 1; i < phases.size(); ++i) {
        if (blockStarts[i] != blockStarts[i - 1] + block)
            continue;  // a marker lies between
        const double step = std::remainder(phases[i] - phases[i - 1], 2 * M_PI);
        if (std::fabs(step) > 0.03) {
            ++steps;
            ADD_FAILURE() << "the sine's phase steps by " << step << " rad at " << double(blockStarts[i]) / kFileRate
                          << " s";
            if (steps > 5)
                break;
        }
    }
}

// A busy machine holds up our connection's thread as the capture's first half second of audio comes in, and the
// reads after it come late: the recording made later still lies where it was heard, not as late as those reads came.
TEST(SampleAccurateAudio, ACaptureHeldUpAsItBeginsStillPutsAMarkerWhereItWasHeard)
{
    server();
    application();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("System Audio.m4a"));
    PulsePlayer player(
        "org.tessaro.Tessaro.loopback",
        [](std::int64_t index) { return 0.3f * float(std::sin(2 * M_PI * kSineHz * double(index) / PulsePlayer::kRate)); },
        2000, 3);
    ASSERT_TRUE(player.isReady());
    std::shared_ptr<XRPulseContext> pulse = XRPulseContext::shared();
    ASSERT_TRUE(pulse);

    auto recorder = AVFAudioRecorder::create();
    recorder->setCaptureSession(std::make_shared<XRCaptureSession>());
    Delegate delegate;
    recorder->setDelegate(&delegate);
    const auto loopback = AudioSystemDevice::deviceWithUID(QStringLiteral("org.tessaro.Tessaro.loopback"));
    ASSERT_TRUE(loopback);
    platform::Error error;
    ASSERT_TRUE(recorder->recordFromDevice(loopback->deviceID(), {}, path, XRAudioFileFormat::AppleLossless, &error))
        << error.description().toStdString();
    // The capture's first audio can take a second to come (the sink renders in large blocks until it learns of
    // our small ones); the capture logs its coming.
    QTemporaryDir logs;
    const QString logPath = QDir(logs.path()).filePath(QStringLiteral("log"));
    ASSERT_TRUE(MVLogStartWritingToFile(logPath, kMVLogLevelInfo, kMVLogFileDurable));
    const auto stopLogging = qScopeGuard([&] { MVLogStopWritingToFile(logPath); });
    recorder->captureSessionDidStartRunning();
    ASSERT_TRUE(spinUntil(
        [&] {
            QFile log(logPath);
            return log.open(QIODevice::ReadOnly) && log.readAll().contains("first audio");
        },
        10000));
    // Held up from a little before the end of the first half second of audio until well past it.
    spinFor(420);
    {
        XRPulseContext::Lock lock(*pulse);
        QThread::msleep(400);
    }
    spinFor(1000);
    const std::uint64_t start = XRCurrentHostTime();
    ASSERT_TRUE(recorder->startRecordingAtHostTime(start, &error));
    spinFor(500);
    const PulsePlayer::Mark mark = player.markNow();
    ASSERT_TRUE(spinUntil([&] { return XRCurrentHostTime() > mark.heardAt + 500'000'000; }, 10000));
    recorder->stopRecording();
    ASSERT_TRUE(spinUntil([&] { return delegate.stopped; }));
    ASSERT_FALSE(delegate.error) << delegate.error.description().toStdString();

    const std::vector<float> stereo = decode(path);
    std::vector<float> left(stereo.size() / 2);
    for (std::size_t k = 0; k < left.size(); ++k)
        left[k] = stereo[2 * k];
    const std::vector<double> onsets = markerOnsets(left);
    ASSERT_EQ(onsets.size(), 1u);
    // A loaded machine moves the marker by some milliseconds; a track stamped by the reads after the hold-up
    // would lie a third of a second late.
    EXPECT_NEAR(onsets[0] / kFileRate, double(mark.heardAt - start) / 1e9, 0.1);
}

}  // namespace
