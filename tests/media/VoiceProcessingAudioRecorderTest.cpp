#include "app/media/devices/AudioSystemDevice.h"
#include "app/media/recorders/AVFAudioRecorder.h"
#include "app/media/recorders/VoiceProcessingAudioRecorder.h"

#include "MediaTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace {

using namespace mediatest;

constexpr std::uint32_t kRate = VoiceProcessingAudioRecorder::kSampleRate;
constexpr std::uint32_t kFragment = 240;  // 5 ms, as the server delivers
constexpr std::uint64_t kBase = 1'000'000'000'000ull;

std::uint64_t hostTimeOf(std::int64_t t)
{
    return kBase + std::uint64_t(t) * 1'000'000'000ull / kRate;
}

// A capture source the test drives; fragments go straight to the consumer on the test's thread.
class ScriptedSource final : public XRAudioCaptureSource
{
public:
    explicit ScriptedSource(XRAudioCaptureConsumer* consumer) : m_consumer(consumer) {}
    std::uint32_t channelCount() const override { return 1; }
    std::uint32_t sampleRate() const override { return kRate; }
    QString localizedName() const override { return QStringLiteral("Scripted"); }
    bool start(platform::Error*) override
    {
        started = true;
        return true;
    }
    void stop() override { stopped = true; }
    void deliver(const float* samples, std::int64_t sampleTime)
    {
        m_consumer->audioCaptureDidOutput(samples, kFragment, 1, sampleTime, hostTimeOf(sampleTime));
    }
    void fail() { m_consumer->audioCaptureDidFail(platform::Error(QStringLiteral("Test"), 1, {})); }

    bool started = false;
    bool stopped = false;

private:
    XRAudioCaptureConsumer* m_consumer;
};

using Delegate = RecorderDelegate;

// Like speech to the processing: broadband (a fixed pseudo-random sequence) in bursts of changing length and
// level, which the noise suppressor does not take for steady noise.
float farEndSample(std::int64_t t)
{
    std::uint32_t x = std::uint32_t(t) * 2654435761u + 12345u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    const std::int64_t syllable = t / (kRate / 7);
    const float level = (syllable % 3 == 2) ? 0.0f : 0.25f + 0.15f * float(syllable % 5);
    return (float(x & 0xffff) / 65535.0f - 0.5f) * level;
}

// The room: the microphone hears the system audio 20 ms late at half its level.
constexpr std::int64_t kEchoDelay = kRate / 50;
float microphoneSample(std::int64_t t)
{
    return t >= kEchoDelay ? 0.5f * farEndSample(t - kEchoDelay) : 0.0f;
}

double rms(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t k = from; k < to; ++k)
        sum += double(samples[k]) * samples[k];
    return std::sqrt(sum / double(std::max<std::size_t>(1, to - from)));
}

class VoiceProcessingRecorder : public testing::Test
{
protected:
    void SetUp() override
    {
        server();
        application();
        AVFAudioRecorder::Services services;
        services.makeSource = [this](const QString& name, const QString&, std::uint32_t rate,
                                     XRAudioCaptureConsumer* consumer, platform::Error* error) {
            std::unique_ptr<ScriptedSource> source;
            if (m_refusedSources.count(name))
                return source;
            (void)error;
            EXPECT_TRUE(rate == kRate || name == QStringLiteral("speakers.monitor"));
            source = std::make_unique<ScriptedSource>(consumer);
            m_sources[name] = source.get();
            return source;
        };
        AVFAudioRecorder::setServices(services);
        ASSERT_TRUE(m_folder.isValid());
        m_session = std::make_shared<XRCaptureSession>();
        m_system = AVFAudioRecorder::create();
        m_system->setCaptureSession(m_session);
        const auto speakers = AudioSystemDevice::deviceWithUID(QStringLiteral("speakers"));
        ASSERT_TRUE(speakers);
        ASSERT_TRUE(m_system->recordFromDevice(speakers->deviceID(), {}, m_folder.filePath("System.m4a"),
                                               XRAudioFileFormat::AAC, nullptr));
        m_systemFeed = m_sources[QStringLiteral("speakers.monitor")];
        ASSERT_TRUE(m_systemFeed);
        m_sources.clear();
    }
    void TearDown() override
    {
        m_system->stopRecording();
        AVFAudioRecorder::setServices({});
    }

    std::shared_ptr<VoiceProcessingAudioRecorder> prepare(platform::Error* error = nullptr)
    {
        auto recorder = VoiceProcessingAudioRecorder::create();
        recorder->setCaptureSession(m_session);
        recorder->setDelegate(&m_delegate);
        const auto microphone = AudioSystemDevice::deviceWithUID(QStringLiteral("sine_mic"));
        EXPECT_TRUE(microphone);
        platform::Error ignored;
        if (!recorder->recordFromDevice(microphone ? microphone->deviceID() : 0, m_system, {}, path(),
                                        XRAudioFileFormat::AppleLossless, error ? error : &ignored))
            return nullptr;
        return recorder;
    }
    // Fragments [from, to) of both streams, the reference a moment ahead of the microphone as on a real machine;
    // every 100 ms the writer is let catch up, as it would in real time.
    void play(VoiceProcessingAudioRecorder& recorder, std::int64_t from, std::int64_t to)
    {
        ScriptedSource* microphone = m_sources.at(QStringLiteral("sine_mic"));
        ScriptedSource* reference = m_sources.at(QStringLiteral("speakers.monitor"));
        float far[kFragment], near[kFragment];
        for (std::int64_t t = from; t < to; t += kFragment) {
            for (std::uint32_t k = 0; k < kFragment; ++k) {
                far[k] = farEndSample(t + k);
                near[k] = microphoneSample(t + k);
            }
            if (!m_silentReference)
                reference->deliver(far, t);
            else {
                float none[kFragment] = {};
                reference->deliver(none, t);
            }
            microphone->deliver(near, t);
            if ((t / kFragment) % 20 == 19)
                waitForWriter(recorder);
        }
    }
    // Real time gives the writer 100 ms for every 100 ms of audio; a slow build needs more.
    void waitForWriter(VoiceProcessingAudioRecorder& recorder)
    {
        spinUntil([&] { return recorder.chunksQueued() == 0 || !recorder.isRecording(); }, 10000);
    }
    void stop(VoiceProcessingAudioRecorder& recorder)
    {
        recorder.stopRecording();
        ASSERT_TRUE(spinUntil([this] { return m_delegate.stopped; }));
    }
    QString path() const { return m_folder.filePath(QStringLiteral("Microphone Audio.m4a")); }

    QTemporaryDir m_folder;
    std::shared_ptr<XRCaptureSession> m_session;
    std::shared_ptr<AVFAudioRecorder> m_system;
    ScriptedSource* m_systemFeed = nullptr;
    std::map<QString, ScriptedSource*> m_sources;
    std::set<QString> m_refusedSources;
    bool m_silentReference = false;
    Delegate m_delegate;
};

struct EchoCase {
    const char* name;
    bool silentReference;
    double maxDb, minDb;  // the last two seconds against what the microphone heard then
};

class VoiceProcessingRecorderEcho : public VoiceProcessingRecorder, public testing::WithParamInterface<EchoCase> {};

// The microphone hears only the system audio's echo. With the system audio as the reference the echo goes once
// the canceller has converged; with a silent reference the same bursts stay (so what goes is the echo, not noise).
TEST_P(VoiceProcessingRecorderEcho, IsCancelledOnceConvergedOnlyAgainstTheReference)
{
    m_silentReference = GetParam().silentReference;
    auto recorder = prepare();
    ASSERT_TRUE(recorder);
    ASSERT_TRUE(recorder->startRecordingAtHostTime(hostTimeOf(0), nullptr));
    const std::int64_t seconds = 10;
    play(*recorder, 0, seconds * kRate);
    stop(*recorder);
    EXPECT_FALSE(m_delegate.error) << m_delegate.error.description().toStdString();
    EXPECT_EQ(recorder->chunksDropped(), 0u);

    const Probe info = probe(path());
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.codec, QStringLiteral("alac"));
    EXPECT_EQ(info.sampleRate, 96000);
    EXPECT_EQ(info.channels, 2);
    const std::vector<float> stereo = decode(path());
    ASSERT_NEAR(double(stereo.size()) / 2 / 96000, double(seconds), 0.05);
    std::vector<float> left(stereo.size() / 2);
    for (std::size_t k = 0; k < left.size(); ++k) {
        left[k] = stereo[2 * k];
        ASSERT_EQ(stereo[2 * k], stereo[2 * k + 1]) << "the one channel goes to both at " << k;
    }
    std::vector<float> heard;
    for (std::int64_t t = (seconds - 2) * kRate; t < seconds * kRate; ++t)
        heard.push_back(microphoneSample(t));
    const double in = rms(heard, 0, heard.size());
    const double out = rms(left, left.size() - 2 * 96000, left.size());
    const double db = 20.0 * std::log10(std::max(out, 1e-9) / in);
    EXPECT_LE(db, GetParam().maxDb) << "db " << db;
    EXPECT_GE(db, GetParam().minDb) << "db " << db;
}

INSTANTIATE_TEST_SUITE_P(Reference, VoiceProcessingRecorderEcho,
                         testing::Values(EchoCase{"SystemAudio", false, -10.0, -200.0},
                                         EchoCase{"Silent", true, 100.0, -6.0}),
                         [](const testing::TestParamInfo<EchoCase>& info) { return std::string(info.param.name); });

TEST_F(VoiceProcessingRecorder, PausesAreCutOutAndEveryQueuedChunkIsWrittenAtTheStop)
{
    auto recorder = prepare();
    ASSERT_TRUE(recorder);
    // Start, pause and resume fall inside fragments: each takes effect at the next fragment.
    ASSERT_TRUE(recorder->startRecordingAtHostTime(hostTimeOf(100), nullptr));
    play(*recorder, 0, kRate);
    recorder->pauseAtHostTime(hostTimeOf(kRate + 1));
    play(*recorder, kRate, 2 * kRate);
    recorder->resumeAtHostTime(hostTimeOf(2 * kRate));
    // The last second goes in at once, more than the writer has woken for: the stop still writes all of it.
    ScriptedSource* microphone = m_sources.at(QStringLiteral("sine_mic"));
    float silence[kFragment] = {};
    for (std::int64_t t = 2 * kRate; t < 2 * kRate + kRate / 5; t += kFragment)
        microphone->deliver(silence, t);
    stop(*recorder);
    EXPECT_EQ(m_delegate.pauses.load(), 1);
    EXPECT_FALSE(m_delegate.error);

    // Recorded: [240, 48240) and [96000, 105600).
    const std::uint64_t recordedFrames = kRate + kRate / 5;
    EXPECT_EQ(recorder->numberOfBytesRecorded(), recordedFrames * 4);
    const std::vector<float> stereo = decode(path());
    EXPECT_NEAR(double(stereo.size()) / 2, double(recordedFrames) * 2, 64.0);
    EXPECT_TRUE(microphone->stopped);
}

struct PreparationCase {
    const char* name;
    const char* microphoneUID;      // a device that does not exist when unknown
    const char* refusedSource;      // a source the server refuses, or null
    qint64 code;
    const char* domain;
    const char* reason;
};

class VoiceProcessingRecorderPreparation : public VoiceProcessingRecorder,
                                           public testing::WithParamInterface<PreparationCase> {};

TEST_P(VoiceProcessingRecorderPreparation, FailsWithTheStepsText)
{
    const PreparationCase& c = GetParam();
    if (c.refusedSource)
        m_refusedSources.insert(QString::fromUtf8(c.refusedSource));
    auto recorder = VoiceProcessingAudioRecorder::create();
    recorder->setCaptureSession(m_session);
    const auto device = AudioSystemDevice::deviceWithUID(QString::fromUtf8(c.microphoneUID));
    platform::Error error;
    EXPECT_FALSE(recorder->recordFromDevice(device ? device->deviceID() : 987654, m_system, {}, path(),
                                            XRAudioFileFormat::AAC, &error));
    EXPECT_EQ(error.domain(), QString::fromUtf8(c.domain));
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.localizedFailureReason(), QString::fromUtf8(c.reason));
    EXPECT_FALSE(QFile::exists(path()));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, VoiceProcessingRecorderPreparation,
    testing::Values(
        PreparationCase{"UnknownDevice", "no-such-device", nullptr, -2801, "org.tessaro.Tessaro.ErrorDomain",
                        "The device with the given id could not be found."},
        PreparationCase{"MicrophoneRefused", "sine_mic", "sine_mic", -1, "com.apple.CoreAudio",
                        "Tessaro couldn't set the audio unit's input device."},
        PreparationCase{"ReferenceRefused", "sine_mic", "speakers.monitor", -1, "com.apple.CoreAudio",
                        "Tessaro couldn't set the audio unit's output device."}),
    [](const testing::TestParamInfo<PreparationCase>& info) { return std::string(info.param.name); });

TEST_F(VoiceProcessingRecorder, ALostMicrophoneStopsWithItsErrorAndLeavesAFinishedFile)
{
    auto recorder = prepare();
    ASSERT_TRUE(recorder);
    ASSERT_TRUE(recorder->startRecordingAtHostTime(hostTimeOf(0), nullptr));
    play(*recorder, 0, kRate / 2);
    m_sources.at(QStringLiteral("sine_mic"))->fail();
    ASSERT_TRUE(spinUntil([this] { return m_delegate.stopped; }));
    EXPECT_EQ(m_delegate.error.domain(), QStringLiteral("Test"));
    const Probe info = probe(path());
    ASSERT_TRUE(info.ok);
    EXPECT_NEAR(info.duration, 0.5, 0.05);
}

TEST_F(VoiceProcessingRecorder, PreparedButNeverStartedGivesTheDevicesBack)
{
    auto recorder = prepare();
    ASSERT_TRUE(recorder);
    recorder->stopRecording();
    EXPECT_TRUE(m_delegate.stopped);
    EXPECT_FALSE(m_delegate.error);
    EXPECT_TRUE(m_sources.at(QStringLiteral("sine_mic"))->stopped);
    EXPECT_TRUE(m_sources.at(QStringLiteral("speakers.monitor"))->stopped);
    EXPECT_TRUE(probe(path()).ok);
}

}  // namespace
