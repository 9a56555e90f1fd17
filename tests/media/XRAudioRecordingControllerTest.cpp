#include "app/media/XRAudioRecordingController.h"
#include "app/media/devices/AudioSystem.h"
#include "app/media/devices/AudioSystemDevice.h"
#include "app/media/levels/XRAudioLevelMonitor.h"
#include "app/store/support/XRHostTime.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

#include "MediaTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace mediatest;

class SessionDelegate : public XRSessionRecorderDelegate
{
public:
    void screenRecorderStartingAtHostTime(std::uint64_t) override {}
    void screenRecorderResumingAtHostTime(std::uint64_t) override {}
    void screenRecorderDidStopRecording() override {}
    void audioRecorderDidStopRecording() override { ++stops; }
    void cameraRecorderDidStopRecording() override {}
    void screenRecorderDidPauseRecording() override {}
    void audioRecorderDidPauseRecording() override {}
    void cameraRecorderDidPauseRecording() override {}
    int stops = 0;
};

QString defaultSink()
{
    const auto device = AudioSystem::system().defaultAudioOutputDevice();
    return device ? device->UID() : QString();
}

class AudioController : public testing::Test
{
protected:
    void SetUp() override
    {
        server();
        application();
        isolatedDefaults();
        server().pactl({QStringLiteral("set-default-sink"), QStringLiteral("speakers")});
        ASSERT_TRUE(m_folder.isValid());
        m_delegate = std::make_shared<SessionDelegate>();
        m_controller = std::make_unique<XRAudioRecordingController>(m_folder.path(), m_delegate);
        m_session = std::make_shared<XRCaptureSession>();
        m_controller->setCaptureSession(m_session);
    }
    void TearDown() override { XRAudioRecordingController::setServices({}); }

    bool prepareSystemAudio(platform::Error* error)
    {
        bool done = false;
        m_controller->prepareToRecordSystemAudio([&](const platform::Error& e) {
            *error = e;
            done = true;
        });
        EXPECT_TRUE(spinUntil([&] { return done; }));
        return done && !*error;
    }

    QTemporaryDir m_folder;
    std::shared_ptr<SessionDelegate> m_delegate;
    std::unique_ptr<XRAudioRecordingController> m_controller;
    std::shared_ptr<XRCaptureSession> m_session;
};

// System audio and the microphone through the real server: the tone played to the default output (now the
// loopback) lands in "System Audio.m4a", the sine microphone in "Microphone Audio.m4a"; the previous output
// comes back and the hand-over file goes at the stop.
TEST_F(AudioController, RecordsSystemAudioAndTheMicrophoneAndRestoresTheOutput)
{
    platform::Error error;
    ASSERT_TRUE(prepareSystemAudio(&error)) << error.description().toStdString();
    EXPECT_EQ(defaultSink(), QStringLiteral("org.tessaro.Tessaro.loopback"));
    EXPECT_EQ(m_controller->systemAudioMonitorDeviceUID(), QStringLiteral("speakers"));
    const QString handOver = XRAudioRecordingController::outputDeviceFilePath();
    ASSERT_TRUE(QFileInfo::exists(handOver));
    EXPECT_EQ(QFileInfo(handOver).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    const QVariantMap handOverContent = platform::readPropertyListFile(handOver, nullptr, nullptr).toMap();
    EXPECT_EQ(handOverContent.value(QStringLiteral("oldDefaultOutputDeviceUID")).toString(), QStringLiteral("speakers"));
    EXPECT_EQ(handOverContent.value(QStringLiteral("newDefaultOutputDeviceUID")).toString(),
              QStringLiteral("org.tessaro.Tessaro.loopback"));
    m_controller->startPlaythrough();
    ASSERT_TRUE(m_controller->prepareToRecordDeviceWithUID(QStringLiteral("sine_mic"), {}, false, &error))
        << error.description().toStdString();

    // A tone to the default output, which is the loopback now.
    QProcess tone;
    tone.start(QStringLiteral("pacat"), {QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
                                         QStringLiteral("--channels=2"), QStringLiteral("--raw")});
    ASSERT_TRUE(tone.waitForStarted());
    std::vector<float> sine(48000 * 2 * 6);
    for (std::size_t k = 0; k < sine.size() / 2; ++k)
        sine[2 * k] = sine[2 * k + 1] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * double(k) / 48000.0));
    tone.write(reinterpret_cast<const char*>(sine.data()), qint64(sine.size() * 4));

    // With the lead a recording gives its devices: sinks and sources that render in two-second blocks hand over
    // their first audio only at the end of the block under way when the capture starts, and the files end at the
    // stop.
    ASSERT_TRUE(m_controller->startRecordingAtHostTime(XRCurrentHostTime() + 2'000'000'000, &error));
    m_session->startRunning();
    ASSERT_TRUE(spinUntil([&] { return m_controller->numberOfBytesRecorded() > 2 * 96000 * 8 * 2; }, 20000));
    // The meters report something louder than silence for both.
    ASSERT_TRUE(spinUntil([&] {
        return m_controller->systemAudioAverageDecibelsAcrossChannels() > -40
            && m_controller->microphoneAverageDecibelsAcrossChannels() > -40;
    }));
    m_controller->stopRecording();
    m_session->stopRunning();
    tone.kill();
    tone.waitForFinished();
    EXPECT_EQ(m_delegate->stops, 1);
    EXPECT_EQ(defaultSink(), QStringLiteral("speakers"));
    EXPECT_FALSE(QFileInfo::exists(handOver));

    for (const char* name : {"System Audio.m4a", "Microphone Audio.m4a"}) {
        const QString path = m_folder.filePath(QString::fromLatin1(name));
        const Probe info = probe(path);
        ASSERT_TRUE(info.ok) << name;
        EXPECT_EQ(info.codec, QStringLiteral("aac")) << name;
        EXPECT_GE(info.duration, 1.5) << name;
        const std::vector<float> samples = decode(path);
        double energy = 0;
        for (const float s : samples)
            energy += double(s) * s;
        EXPECT_GT(energy / double(std::max<std::size_t>(samples.size(), 1)), 0.005) << name;
    }

    // Stopping twice finds nothing, restores nothing and still reports the stop.
    m_controller->stopRecording();
    EXPECT_EQ(m_delegate->stops, 2);
    EXPECT_EQ(defaultSink(), QStringLiteral("speakers"));
}

TEST_F(AudioController, MicrophoneOnlySwitchesNothing)
{
    platform::Error error;
    ASSERT_TRUE(m_controller->prepareToRecordDeviceWithUID(QStringLiteral("sine_mic"), {1, 1}, false, &error));
    EXPECT_FALSE(m_controller->isRecordingSystemAudio());
    EXPECT_TRUE(m_controller->isRecordingMicrophoneAudio());
    EXPECT_EQ(defaultSink(), QStringLiteral("speakers"));
    EXPECT_FALSE(QFileInfo::exists(XRAudioRecordingController::outputDeviceFilePath()));
    m_controller->stopRecording();
    EXPECT_EQ(m_delegate->stops, 1);
    EXPECT_TRUE(m_controller->systemAudioMonitorDeviceUID().isEmpty());
}

TEST_F(AudioController, TheLoopbackAlreadyDefaultAsksForAMonitorAndHandsOverTheLoopbackTwice)
{
    server().pactl({QStringLiteral("set-default-sink"), QStringLiteral("org.tessaro.Tessaro.loopback")});
    QString asked;
    XRAudioRecordingController::Services services;
    services.choosePlaythroughDevice = [&](const QString& preselected, const QString& message) {
        asked = message;
        EXPECT_TRUE(preselected.isEmpty());  // no "Built-in" device here: "Off"
        return QString();
    };
    XRAudioRecordingController::setServices(services);
    platform::Error error;
    ASSERT_TRUE(prepareSystemAudio(&error)) << error.description().toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("avoid a feedback loop")));
    EXPECT_TRUE(m_controller->systemAudioMonitorDeviceUID().isEmpty());
    const QVariantMap handOver =
        platform::readPropertyListFile(XRAudioRecordingController::outputDeviceFilePath(), nullptr, nullptr).toMap();
    EXPECT_EQ(handOver.value(QStringLiteral("oldDefaultOutputDeviceUID")).toString(),
              QStringLiteral("org.tessaro.Tessaro.loopback"));
    EXPECT_EQ(handOver.value(QStringLiteral("newDefaultOutputDeviceUID")).toString(),
              QStringLiteral("org.tessaro.Tessaro.loopback"));
    m_controller->stopRecording();
}

// The restorer reads these bytes: an XML property list with the two keys, as the platform writes it. A link planted
// at the file's place is replaced, never followed, and the file is this user's alone.
TEST(AudioHandOverFile, IsAPrivatePropertyListWithTheTwoDevices)
{
    server();
    const QString path = XRAudioRecordingController::outputDeviceFilePath();
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("victim"));
    {
        QFile victim(target);
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("untouched");
    }
    QFile::remove(path);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);

    platform::Error error;
    ASSERT_TRUE(XRAudioRecordingController::writeOutputDeviceFile(QStringLiteral("speakers"),
                                                                  QStringLiteral("org.tessaro.Tessaro.loopback"), &error))
        << error.description().toStdString();
    const QByteArray golden = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                              "<plist version=\"1.0\">\n"
                              "<dict>\n"
                              "\t<key>newDefaultOutputDeviceUID</key>\n"
                              "\t<string>org.tessaro.Tessaro.loopback</string>\n"
                              "\t<key>oldDefaultOutputDeviceUID</key>\n"
                              "\t<string>speakers</string>\n"
                              "</dict>\n"
                              "</plist>\n";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), golden);
    struct stat info{};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QFile victim(target);
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), QByteArray("untouched"));
    QFile::remove(path);
}

// An output at a rate the loopback does not take (32 kHz) is asked for 48 kHz during the recording, and for its own
// rate back at the stop. The server keeps its devices at their own rates, so the requests are read from the log.
TEST_F(AudioController, AnOutputAtAnUncommonRateIsMovedTo48kAndGivenItsRateBackAtTheStop)
{
    const QByteArray module = server()
                                  .pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                          QStringLiteral("sink_name=odd_rate"), QStringLiteral("rate=32000")})
                                  .trimmed();
    ASSERT_FALSE(module.isEmpty());
    server().pactl({QStringLiteral("set-default-sink"), QStringLiteral("odd_rate")});
    const auto odd = AudioSystemDevice::deviceWithUID(QStringLiteral("odd_rate"));
    ASSERT_TRUE(odd);
    ASSERT_EQ(odd->outputSampleRate(), 32000.0);
    const QString logPath = m_folder.filePath(QStringLiteral("rates.log"));
    ASSERT_TRUE(MVLogStartWritingToFile(logPath, kMVLogLevelInfo, kMVLogFileDurable));

    platform::Error error;
    const bool prepared = prepareSystemAudio(&error);
    m_controller->stopRecording();
    MVLogStopWritingToFile(logPath);
    server().pactl({QStringLiteral("set-default-sink"), QStringLiteral("speakers")});
    server().pactl({QStringLiteral("unload-module"), QString::fromUtf8(module)});
    ASSERT_TRUE(prepared) << error.description().toStdString();

    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    const QByteArray device = "device " + QByteArray::number(odd->deviceID()) + " at its own rate (asked for ";
    const qsizetype moved = text.indexOf(device + "48000 Hz)");
    const qsizetype restored = text.indexOf(device + "32000 Hz)");
    EXPECT_GE(moved, 0) << text.toStdString();
    EXPECT_GT(restored, moved) << text.toStdString();
}

struct RateCase
{
    const char* name;
    double output;
    double loopback;
    std::optional<double> newOutput;
};

class RateRule : public testing::TestWithParam<RateCase> {};

TEST_P(RateRule, KeepsTheCommonRatesAndMovesOthersTo48k)
{
    const auto choice = XRAudioRecordingController::rateChoiceForOutputRate(GetParam().output);
    EXPECT_EQ(choice.loopbackRate, GetParam().loopback);
    EXPECT_EQ(choice.outputRate, GetParam().newOutput);
}

INSTANTIATE_TEST_SUITE_P(Rates, RateRule,
                         testing::Values(RateCase{"Keeps44k", 44100, 44100, std::nullopt},
                                         RateCase{"Keeps48k", 48000, 48000, std::nullopt},
                                         RateCase{"Keeps96k", 96000, 96000, std::nullopt},
                                         RateCase{"Moves32k", 32000, 48000, 48000.0},
                                         RateCase{"Moves192k", 192000, 48000, 48000.0}),
                         [](const testing::TestParamInfo<RateCase>& info) { return info.param.name; });

struct LevelCase
{
    const char* name;
    std::vector<double> channels;
    double expected;
};

class LevelAcrossChannels : public testing::TestWithParam<LevelCase> {};

TEST_P(LevelAcrossChannels, IsTheMeanOfTheAudibleChannels)
{
    const double level = XRAudioLevelMonitor::decibelsAcrossChannels(GetParam().channels);
    if (std::isinf(GetParam().expected))
        EXPECT_TRUE(std::isinf(level) && level < 0);
    else
        EXPECT_DOUBLE_EQ(level, GetParam().expected);
}

constexpr double kSilent = -std::numeric_limits<double>::infinity();
INSTANTIATE_TEST_SUITE_P(Levels, LevelAcrossChannels,
                         testing::Values(LevelCase{"Mean", {-12, -24}, -18},
                                         LevelCase{"SilentChannelLeftOut", {kSilent, -30}, -30},
                                         LevelCase{"AllSilent", {kSilent, kSilent}, kSilent},
                                         LevelCase{"NoChannels", {}, kSilent}),
                         [](const testing::TestParamInfo<LevelCase>& info) { return info.param.name; });

TEST(LevelMonitor, ChannelsBeyondTheDeviceAreSkipped)
{
    EXPECT_EQ(XRAudioLevelMonitor::measuredChannels({1, 2}, 1), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(XRAudioLevelMonitor::measuredChannels({}, 3), (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST(LevelMonitor, AGoneDeviceDoesNotStart)
{
    server();
    application();
    XRAudioLevelMonitor monitor;
    EXPECT_FALSE(monitor.startRunning(QStringLiteral("no-such-device"), {}));
    EXPECT_FALSE(monitor.isRunning());
}

TEST(ChannelMaps, AZeroBasedMapIsReadOneBasedAndStoredBack)
{
    isolatedDefaults();
    platform::UserDefaultsStore::standard().setValue(
        QStringLiteral("microphoneDeviceChannelMaps"),
        QVariantMap{{QStringLiteral("old"), QVariantList{0, 1}}, {QStringLiteral("new"), QVariantList{1, 2}}});
    EXPECT_EQ(XRGetChannelMapForAudioDevice(QStringLiteral("old")), (QVariantList{1, 2}));
    EXPECT_EQ(XRGetChannelMapForAudioDevice(QStringLiteral("new")), (QVariantList{1, 2}));
    const QVariantMap stored =
        platform::UserDefaultsStore::standard().valueForKey(QStringLiteral("microphoneDeviceChannelMaps")).toMap();
    EXPECT_EQ(stored.value(QStringLiteral("old")).toList(), (QVariantList{1, 2}));
    XRSetChannelMapForAudioDevice(QStringLiteral("old"), {});
    EXPECT_TRUE(XRGetChannelMapForAudioDevice(QStringLiteral("old")).isEmpty());
    EXPECT_EQ(XRGetChannelMapForAudioDevice(QStringLiteral("new")), (QVariantList{1, 2}));
    EXPECT_TRUE(XRGetChannelMapForAudioDevice(QString()).isEmpty());
}

TEST(AudioDevices, WrappersAnswerFromTheServer)
{
    server();
    EXPECT_FALSE(AudioSystemDevice::deviceWithUID(QStringLiteral("no-such-device")));
    EXPECT_FALSE(AudioSystemDevice::deviceWithID(0));
    const auto quad = AudioSystemDevice::deviceWithUID(QStringLiteral("quad"));
    ASSERT_TRUE(quad);
    EXPECT_TRUE(quad->canBeDefaultOutput());
    EXPECT_EQ(quad->channelCount(true), 4u);
    EXPECT_GT(quad->outputSampleRate(), 0.0);
    quad->setVirtualMasterVolume(0.25f, false);
    EXPECT_NEAR(quad->virtualMasterVolume(false), 0.25f, 0.001f);
    quad->setVirtualMasterVolume(1.0f, false);
    const auto mic = AudioSystemDevice::deviceWithUID(QStringLiteral("sine_mic"));
    ASSERT_TRUE(mic);
    EXPECT_FALSE(mic->canBeDefaultOutput());
    EXPECT_EQ(mic->volumeScalar(false, 0), -1.0f);  // a source has no output side
    const auto outputs = AudioSystem::system().outputDevices();
    ASSERT_TRUE(outputs);
    EXPECT_EQ(outputs->size(), 3u);
}

}  // namespace
