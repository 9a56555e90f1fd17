#include "app/media/devices/AudioSystemDevice.h"
#include "app/media/devices/XRPulseContext.h"
#include "app/media/recorders/AVFAudioRecorder.h"
#include "app/capture/session/XRCaptureErrors.h"
#include "app/store/support/XRHostTime.h"

#include "DeviceRecording.h"
#include "MediaTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QScopeGuard>
#include <QThread>

#include <cmath>
#include <cstring>
#include <atomic>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

using namespace mediatest;

// A capture source driven by the test: fragments of `kFragment` frames whose samples encode their sample time
// (left = t mod 1000 / 2000, right = the negative), with host times on the host clock from a point the test chooses.
class FakeSource final : public XRAudioCaptureSource
{
public:
    static constexpr std::uint32_t kFragment = 480;

    FakeSource(XRAudioCaptureConsumer* consumer, std::uint32_t channels) : m_consumer(consumer), m_channels(channels) {}
    std::uint32_t channelCount() const override { return m_channels; }
    std::uint32_t sampleRate() const override { return 96000; }
    QString localizedName() const override { return QStringLiteral("Fake"); }
    bool start(platform::Error*) override
    {
        started = true;
        return true;
    }
    void stop() override { stopped = true; }

    // Delivers fragments covering sample times [from, to), host time = base + t / 96 kHz.
    void deliver(std::int64_t from, std::int64_t to)
    {
        std::vector<float> frames(std::size_t(kFragment) * m_channels);
        for (std::int64_t t = from; t < to; t += kFragment) {
            for (std::uint32_t k = 0; k < kFragment; ++k)
                for (std::uint32_t c = 0; c < m_channels; ++c)
                    frames[std::size_t(k) * m_channels + c] = valueFor(t + k, c);
            m_consumer->audioCaptureDidOutput(frames.data(), kFragment, m_channels, t, hostTimeOf(t));
        }
    }
    // The same times as deliver(), every fragment with the first one's values: the capture side then costs only
    // the hand-over, so a writer that also has to encode falls behind in any build, sanitized ones included.
    void deliverBurst(std::int64_t from, std::int64_t to)
    {
        std::vector<float> frames(std::size_t(kFragment) * m_channels);
        for (std::uint32_t k = 0; k < kFragment; ++k)
            for (std::uint32_t c = 0; c < m_channels; ++c)
                frames[std::size_t(k) * m_channels + c] = valueFor(from + k, c);
        for (std::int64_t t = from; t < to; t += kFragment)
            m_consumer->audioCaptureDidOutput(frames.data(), kFragment, m_channels, t, hostTimeOf(t));
    }
    static float valueFor(std::int64_t t, std::uint32_t channel)
    {
        return float(t % 1000) / 2000.0f * (channel % 2 == 0 ? 1.0f : -1.0f) + float(channel / 2) * 0.25f;
    }
    static std::uint64_t hostTimeOf(std::int64_t t) { return base() + std::uint64_t(t) * 1'000'000'000ull / 96000; }
    // Well before now: the recorder ends its file at the moment of the stop, and every fake fragment lies before.
    static std::uint64_t base()
    {
        static const std::uint64_t value = [] {
            const std::uint64_t now = XRCurrentHostTime();
            return now - std::min<std::uint64_t>(now / 2, 100'000'000'000ull);
        }();
        return value;
    }

    bool started = false;
    bool stopped = false;

private:
    XRAudioCaptureConsumer* m_consumer;
    std::uint32_t m_channels;
};

using Delegate = RecorderDelegate;

class DeviceRecorder : public testing::Test
{
protected:
    void SetUp() override
    {
        server();
        application();
        AVFAudioRecorder::Services services;
        services.makeSource = [this](const QString&, const QString&, std::uint32_t, XRAudioCaptureConsumer* consumer,
                                     platform::Error*) {
            auto source = std::make_unique<FakeSource>(consumer, m_channels);
            m_source = source.get();
            return source;
        };
        AVFAudioRecorder::setServices(services);
        ASSERT_TRUE(m_folder.isValid());
    }
    void TearDown() override { AVFAudioRecorder::setServices({}); }

    std::shared_ptr<AVFAudioRecorder> prepare(const QVariantList& map, std::uint32_t channels = 2)
    {
        m_channels = channels;
        auto recorder = AVFAudioRecorder::create();
        recorder->setCaptureSession(std::make_shared<XRCaptureSession>());
        recorder->setDelegate(&m_delegate);
        const auto device = AudioSystemDevice::deviceWithUID(QStringLiteral("speakers"));
        EXPECT_TRUE(device);
        platform::Error error;
        EXPECT_TRUE(recorder->recordFromDevice(device ? device->deviceID() : 0, map, path(),
                                               XRAudioFileFormat::AppleLossless, &error))
            << error.description().toStdString();
        return recorder;
    }
    void stop(AVFAudioRecorder& recorder)
    {
        recorder.stopRecording();
        ASSERT_TRUE(spinUntil([this] { return m_delegate.stopped; }));
    }
    QString path() const { return m_folder.filePath(QStringLiteral("Audio.m4a")); }

    QTemporaryDir m_folder;
    FakeSource* m_source = nullptr;
    std::uint32_t m_channels = 2;
    Delegate m_delegate;
};

// Which sample time a decoded left sample came from, modulo 1000.
int timeOf(float left)
{
    return int(std::lround(left * 2000.0)) % 1000;
}

TEST_F(DeviceRecorder, BeginsAtTheFirstFragmentAtOrAfterTheStartAndWritesTheBacklogAtTheStop)
{
    auto recorder = prepare({});
    ASSERT_TRUE(m_source);
    const std::int64_t startTime = 96000;
    ASSERT_TRUE(recorder->startRecordingAtHostTime(FakeSource::hostTimeOf(startTime - 100), nullptr));
    // Delivered before the writer had a chance: all of it must still reach the file at the stop.
    m_source->deliver(0, 2 * 96000 + 480 * 10);
    stop(*recorder);
    EXPECT_FALSE(m_delegate.error) << m_delegate.error.description().toStdString();
    EXPECT_TRUE(m_source->stopped);

    const Probe info = probe(path());
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.codec, QStringLiteral("alac"));
    EXPECT_EQ(info.sampleRate, 96000);
    const std::vector<float> samples = decode(path());
    const std::int64_t firstFragment = (startTime - 100) / 480 * 480 + 480;
    const std::int64_t expectedFrames = 2 * 96000 + 480 * 10 - firstFragment;
    ASSERT_EQ(std::int64_t(samples.size() / 2), expectedFrames);
    for (std::size_t k = 0; k < samples.size() / 2; k += 997)
        ASSERT_EQ(timeOf(samples[2 * k]), int((firstFragment + std::int64_t(k)) % 1000)) << "frame " << k;
    EXPECT_EQ(recorder->numberOfBytesRecorded(), std::uint64_t(expectedFrames) * 8);
}

// The device's first audio comes half a second after the start (it was still starting): the file still begins at
// the start, silent until the first audio, so it keeps time with the screen. A first fragment that only rounds the
// start to a fragment is not padded.
TEST_F(DeviceRecorder, ADeviceThatStartsLateIsSilentFromTheStartUntilItsFirstAudio)
{
    auto recorder = prepare({});
    ASSERT_TRUE(recorder->startRecordingAtHostTime(FakeSource::hostTimeOf(0), nullptr));
    m_source->deliver(48000, 96000);
    stop(*recorder);
    EXPECT_FALSE(m_delegate.error);
    const std::vector<float> samples = decode(path());
    ASSERT_EQ(samples.size() / 2, 96000u);
    for (std::size_t k = 0; k < 48000; k += 101)
        ASSERT_EQ(samples[2 * k], 0.0f) << "frame " << k;
    EXPECT_EQ(timeOf(samples[2 * 48000 + 2 * 1234]), (48000 + 1234) % 1000);
    EXPECT_EQ(recorder->numberOfBytesRecorded(), 96000u * 8);
}

TEST_F(DeviceRecorder, PausesAreCutOutAndTheTimelineRunsOn)
{
    auto recorder = prepare({});
    ASSERT_TRUE(recorder->startRecordingAtHostTime(FakeSource::hostTimeOf(0), nullptr));
    m_source->deliver(0, 48000);
    recorder->pauseAtHostTime(FakeSource::hostTimeOf(48000));
    m_source->deliver(48000, 96000);
    recorder->resumeAtHostTime(FakeSource::hostTimeOf(96000));
    m_source->deliver(96000, 144000);
    stop(*recorder);
    EXPECT_EQ(m_delegate.pauses.load(), 1);
    const std::vector<float> samples = decode(path());
    ASSERT_EQ(samples.size() / 2, 96000u);
    EXPECT_EQ(timeOf(samples[2 * 47999]), 47999 % 1000);
    EXPECT_EQ(timeOf(samples[2 * 48000]), 96000 % 1000);
}

struct MapCase
{
    const char* name;
    std::uint32_t channels;
    QVariantList map;
    std::uint32_t expectedLeft, expectedRight;  // 1-based input channels
};

class DeviceRecorderChannels : public DeviceRecorder, public testing::WithParamInterface<MapCase> {};

TEST_P(DeviceRecorderChannels, RecordsTheMappedChannelsAsLeftAndRight)
{
    const MapCase& c = GetParam();
    auto recorder = prepare(c.map, c.channels);
    EXPECT_EQ(recorder->recordedChannels(), std::make_pair(c.expectedLeft, c.expectedRight));
    ASSERT_TRUE(recorder->startRecordingAtHostTime(FakeSource::hostTimeOf(0), nullptr));
    m_source->deliver(0, 9600);
    stop(*recorder);
    const std::vector<float> samples = decode(path());
    ASSERT_GE(samples.size(), 2u * 9600);
    const std::size_t k = 1234;
    EXPECT_NEAR(samples[2 * k], FakeSource::valueFor(std::int64_t(k), c.expectedLeft - 1), 1e-5);
    EXPECT_NEAR(samples[2 * k + 1], FakeSource::valueFor(std::int64_t(k), c.expectedRight - 1), 1e-5);
}

const MapCase kMapCases[] = {
    {"StereoDefault", 2, {}, 1, 2},
    {"SplitMonoFromTheRight", 2, {2, 2}, 2, 2},
    {"FourChannelsRear", 4, {3, 4}, 3, 4},
    // One channel of four in both: no half-empty file.
    {"FourChannelsOneTwice", 4, {3, 3}, 3, 3},
    {"MonoDeviceFillsBoth", 1, {}, 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Maps, DeviceRecorderChannels, testing::ValuesIn(kMapCases),
                         [](const testing::TestParamInfo<MapCase>& info) { return info.param.name; });

TEST_F(DeviceRecorder, StoppingBeforeTheStartWritesNoAudio)
{
    auto recorder = prepare({});
    ASSERT_TRUE(recorder->startRecordingAtHostTime(FakeSource::hostTimeOf(96000 * 10), nullptr));
    m_source->deliver(0, 9600);
    stop(*recorder);
    EXPECT_FALSE(m_delegate.error);
    EXPECT_TRUE(decode(path()).empty());
}

TEST_F(DeviceRecorder, ADeviceThatDeliversNothingStopsWithAnErrorAfterTheWatchdog)
{
    AVFAudioRecorder::Services services = AVFAudioRecorder::services();
    services.watchdogTimeoutNs = 1'500'000'000;
    AVFAudioRecorder::setServices(services);
    auto recorder = prepare({});
    ASSERT_TRUE(recorder->startRecordingAtHostTime(XRCurrentHostTime(), nullptr));
    ASSERT_TRUE(spinUntil([this] { return m_delegate.stopped; }, 20000));
    EXPECT_EQ(m_delegate.error.code(), AVFAudioRecorder::kErrorNoAudio);
    EXPECT_TRUE(m_delegate.error.userInfo().contains(QStringLiteral("captureSession.isRunning")));
}

TEST_F(DeviceRecorder, ADeviceIdWithoutADeviceIsRefused)
{
    auto recorder = AVFAudioRecorder::create();
    recorder->setCaptureSession(std::make_shared<XRCaptureSession>());
    platform::Error error;
    EXPECT_FALSE(recorder->recordFromDevice(4000, {}, path(), XRAudioFileFormat::AAC, &error));
    EXPECT_EQ(error.code(), AVFAudioRecorder::kErrorNoDevice);
}

// Half a minute of audio arrives in one burst, far more than the ring holds, before the writer can take it out:
// what the capture overwrote is written as silence and counted, and a writer that stays overtaken stops the
// recording with an error instead of losing audio without a word. The file it leaves is finished.
TEST_F(DeviceRecorder, AWriterOvertakenByTheCaptureCountsTheLossAndStopsWhenItPersists)
{
    auto recorder = prepare({});
    ASSERT_TRUE(recorder->startRecordingAtHostTime(FakeSource::hostTimeOf(0), nullptr));
    m_source->deliverBurst(0, 30 * 96000);
    ASSERT_TRUE(spinUntil([this] { return m_delegate.stopped; }, 60000));
    EXPECT_EQ(m_delegate.error.code(), AVFAudioRecorder::kErrorNoAudio) << m_delegate.error.description().toStdString();
    EXPECT_TRUE(m_delegate.error.localizedFailureReason().contains(QStringLiteral("fast enough")))
        << m_delegate.error.description().toStdString();
    EXPECT_GT(recorder->framesLostToOverruns(), 0u);
    EXPECT_TRUE(m_source->stopped);
    const Probe info = probe(path());
    EXPECT_TRUE(info.ok);
    EXPECT_EQ(info.codec, QStringLiteral("alac"));
}

// The file's folder is a full disk: the file's header cannot be written, and the preparation fails with the
// disk-full error, not a generic one, and gives the device back.
TEST_F(DeviceRecorder, AFullDiskFailsThePreparationWithTheDiskFullError)
{
    ASSERT_EQ(::symlink("/dev/full", QFile::encodeName(path()).constData()), 0);
    auto recorder = AVFAudioRecorder::create();
    recorder->setCaptureSession(std::make_shared<XRCaptureSession>());
    recorder->setDelegate(&m_delegate);
    const auto device = AudioSystemDevice::deviceWithUID(QStringLiteral("speakers"));
    ASSERT_TRUE(device);
    platform::Error error;
    EXPECT_FALSE(recorder->recordFromDevice(device->deviceID(), {}, path(), XRAudioFileFormat::AppleLossless, &error));
    EXPECT_EQ(error.domain(), capture::AVFoundationErrorDomain) << error.description().toStdString();
    EXPECT_EQ(error.code(), capture::AVErrorDiskFull) << error.description().toStdString();
    ASSERT_TRUE(m_source);
    EXPECT_TRUE(m_source->stopped);
}

// Records the server's sink `sinkName` into an ALAC file for half a second, then calls `takeAway`: the recording
// stops with the device-lost error, and the file holds the audio recorded until then, finished.
void expectALostDeviceToLeaveAFinishedFile(const QString& sinkName, const std::function<void()>& takeAway)
{
    DeviceRecording recording;
    ASSERT_TRUE(recording.prepare(sinkName, XRAudioFileFormat::AppleLossless, QStringLiteral("System Audio.m4a")));
    AVFAudioRecorder& recorder = *recording.recorder;
    const Delegate& delegate = recording.delegate;
    ASSERT_TRUE(recorder.startRecordingAtHostTime(XRCurrentHostTime(), nullptr));
    ASSERT_TRUE(spinUntil([&] { return recorder.numberOfBytesRecorded() > 96000 * 8 / 2; }, 20000));
    takeAway();
    ASSERT_TRUE(spinUntil([&] { return delegate.stopped; }, 20000));
    EXPECT_EQ(delegate.error.domain(), capture::AVFoundationErrorDomain) << delegate.error.description().toStdString();
    EXPECT_EQ(delegate.error.code(), capture::AVErrorDeviceWasDisconnected) << delegate.error.description().toStdString();
    const Probe info = probe(recording.path);
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.codec, QStringLiteral("alac"));
    EXPECT_GE(info.duration, 0.4);
}

TEST(DeviceRecorderOnAServer, ADeviceThatGoesAwayLeavesAFinishedFile)
{
    server();
    application();
    const QByteArray module = server()
                                  .pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                          QStringLiteral("sink_name=going_away")})
                                  .trimmed();
    ASSERT_FALSE(module.isEmpty());
    expectALostDeviceToLeaveAFinishedFile(QStringLiteral("going_away"), [&] {
        server().pactl({QStringLiteral("unload-module"), QString::fromUtf8(module)});
    });
}

// Points the program's connections made from now on at `own`, a server of the test's own, and back at the shared
// one when it goes: the shared server lives on for the other tests.
class OwnServerInUse
{
public:
    explicit OwnServerInUse(const PulseServer& own)
        : m_sharedAddress(qgetenv("PULSE_SERVER")), m_sharedCookie(qgetenv("PULSE_COOKIE"))
    {
        ::setenv("PULSE_SERVER", own.serverAddress().toUtf8().constData(), 1);
        ::setenv("PULSE_COOKIE", own.cookie().toUtf8().constData(), 1);
    }
    ~OwnServerInUse()
    {
        ::setenv("PULSE_SERVER", m_sharedAddress.constData(), 1);
        ::setenv("PULSE_COOKIE", m_sharedCookie.constData(), 1);
    }
    OwnServerInUse(const OwnServerInUse&) = delete;
    OwnServerInUse& operator=(const OwnServerInUse&) = delete;

private:
    QByteArray m_sharedAddress;
    QByteArray m_sharedCookie;
};

TEST(DeviceRecorderOnAServer, AServerThatDiesLeavesAFinishedFile)
{
    server();
    application();
    PulseServer dying({QStringLiteral("module-null-sink sink_name=doomed")});
    const OwnServerInUse inUse(dying);
    expectALostDeviceToLeaveAFinishedFile(QStringLiteral("doomed"), [&] { dying.kill(); });
}

// A server that freezes keeps the connection and sends nothing: after a second the recording stops as for a
// server that died, and keeps what it recorded.
TEST(DeviceRecorderOnAServer, AServerThatFreezesLeavesAFinishedFile)
{
    server();
    application();
    PulseServer freezing({QStringLiteral("module-null-sink sink_name=frozen")});
    const auto thaw = qScopeGuard([&] {
        freezing.signal(SIGCONT);
        freezing.kill();
    });
    const OwnServerInUse inUse(freezing);
    expectALostDeviceToLeaveAFinishedFile(QStringLiteral("frozen"), [&] { freezing.signal(SIGSTOP); });
}

// The real server: the loopback's monitor, recorded while a tone plays into the loopback.
TEST(DeviceRecorderOnAServer, RecordsAMonitorIntoAnAACFile)
{
    server();
    application();
    QProcess tone;
    tone.start(QStringLiteral("pacat"),
               {QStringLiteral("--device=org.tessaro.Tessaro.loopback"), QStringLiteral("--format=float32le"),
                QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"), QStringLiteral("--raw")});
    ASSERT_TRUE(tone.waitForStarted());
    std::vector<float> sine(48000 * 2 * 8);
    for (std::size_t k = 0; k < sine.size() / 2; ++k)
        sine[2 * k] = sine[2 * k + 1] = 0.5f * std::sin(2 * M_PI * 1000.0 * double(k) / 48000.0);
    tone.write(reinterpret_cast<const char*>(sine.data()), qint64(sine.size() * 4));

    DeviceRecording recording;
    ASSERT_TRUE(recording.prepare(QStringLiteral("org.tessaro.Tessaro.loopback"), XRAudioFileFormat::AAC,
                                  QStringLiteral("System Audio.m4a")));
    AVFAudioRecorder& recorder = *recording.recorder;
    // As in a recording: the recording starts a moment after the capture.
    spinFor(2500);
    ASSERT_TRUE(recorder.startRecordingAtHostTime(XRCurrentHostTime(), nullptr));
    ASSERT_TRUE(spinUntil([&] { return recorder.numberOfBytesRecorded() > 96000 * 8; }));
    recorder.stopRecording();
    ASSERT_TRUE(spinUntil([&] { return recording.delegate.stopped; }));
    tone.kill();
    tone.waitForFinished();
    EXPECT_FALSE(recording.delegate.error);
    const Probe info = probe(recording.path);
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.codec, QStringLiteral("aac"));
    EXPECT_EQ(info.sampleRate, 48000);
    EXPECT_EQ(info.channels, 2);
    EXPECT_GE(info.duration, 0.9);
    const std::vector<float> samples = decode(recording.path);
    double energy = 0;
    for (const float s : samples)
        energy += double(s) * s;
    EXPECT_GT(energy / double(samples.size()), 0.01);  // the tone is there (0.125 for a 0.5 sine)
}

// Our connection's mainloop thread held up (a busy machine) in the middle of a recording and again just before
// the stop: the server keeps what it captured meanwhile, and the file still holds exactly the recorded time,
// with nothing counted lost and no error at the stop.
struct HeldUpCase
{
    const char* device;
    const char* what;
};

class DeviceRecorderHeldUp : public testing::TestWithParam<HeldUpCase> {};

TEST_P(DeviceRecorderHeldUp, KeepsEveryFrameFromTheStartToTheStop)
{
    server();
    application();
    DeviceRecording recording;
    ASSERT_TRUE(recording.prepare(QString::fromUtf8(GetParam().device), XRAudioFileFormat::AppleLossless));
    AVFAudioRecorder& recorder = *recording.recorder;
    std::shared_ptr<XRPulseContext> pulse = XRPulseContext::shared();
    ASSERT_TRUE(pulse);
    const auto holdUp = [&](int ms) {
        XRPulseContext::Lock lock(*pulse);
        QThread::msleep(ms);
    };
    const std::uint64_t start = XRCurrentHostTime() + 300'000'000;
    ASSERT_TRUE(recorder.startRecordingAtHostTime(start, nullptr));
    ASSERT_TRUE(spinUntil([&] { return recorder.numberOfBytesRecorded() > 96000 * 8 / 2; }));
    holdUp(1500);
    spinFor(700);
    // The stop comes while the thread is held up: what the server captured until then is still to be read.
    std::atomic<bool> holding{false};
    std::thread holder([&] {
        XRPulseContext::Lock lock(*pulse);
        holding = true;
        QThread::msleep(1200);
    });
    while (!holding)
        QThread::msleep(1);
    QThread::msleep(600);
    const std::uint64_t stop = XRCurrentHostTime();
    recorder.stopRecording();
    holder.join();
    ASSERT_TRUE(spinUntil([&] { return recording.delegate.stopped; }));
    EXPECT_FALSE(recording.delegate.error) << recording.delegate.error.description().toStdString();
    EXPECT_EQ(recorder.framesLostToOverruns(), 0u);
    const Probe info = probe(recording.path);
    ASSERT_TRUE(info.ok);
    const double recorded = double(stop - start) / 1e9;
    EXPECT_NEAR(info.duration, recorded, 0.08) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceRecorderHeldUp,
                         testing::Values(HeldUpCase{"speakers", "a sink's monitor"},
                                         HeldUpCase{"sine_mic", "a source"}),
                         [](const testing::TestParamInfo<HeldUpCase>& info) {
                             return std::string(info.param.device);
                         });

}  // namespace
