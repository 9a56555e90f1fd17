#include "app/media/devices/AudioSystemDevice.h"
#include "app/media/playthrough/XRAudioPlaythroughAVF.h"

#include "MediaTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace mediatest;

// A 1 kHz tone of amplitude 0.5 played into the loopback sink for as long as the object lives.
class Tone
{
public:
    Tone()
    {
        m_process.start(QStringLiteral("pacat"),
                        {QStringLiteral("--device=org.tessaro.Tessaro.loopback"), QStringLiteral("--format=float32le"),
                         QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"), QStringLiteral("--raw")});
        EXPECT_TRUE(m_process.waitForStarted());
        std::vector<float> sine(48000 * 2 * 20);
        for (std::size_t k = 0; k < sine.size() / 2; ++k)
            sine[2 * k] = sine[2 * k + 1] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * double(k) / 48000.0));
        m_process.write(reinterpret_cast<const char*>(sine.data()), qint64(sine.size() * 4));
    }
    ~Tone()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

// The RMS amplitude heard on a sink's monitor over the last half of a second of listening.
double rmsOn(const QString& source)
{
    QProcess listener;
    listener.start(QStringLiteral("parec"), {QStringLiteral("--device=") + source, QStringLiteral("--format=float32le"),
                                             QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"),
                                             QStringLiteral("--raw"), QStringLiteral("--latency-msec=20")});
    EXPECT_TRUE(listener.waitForStarted());
    spinFor(1000);
    listener.kill();
    listener.waitForFinished();
    const QByteArray bytes = listener.readAllStandardOutput();
    const auto* samples = reinterpret_cast<const float*>(bytes.constData());
    const std::size_t count = std::size_t(bytes.size()) / 4;
    double sum = 0;
    std::size_t used = 0;
    for (std::size_t k = count / 2; k < count; ++k, ++used)
        sum += double(samples[k]) * samples[k];
    return used ? std::sqrt(sum / double(used)) : 0.0;
}

// Listens until the level lies on the wanted side of `threshold` (the server's loopback takes a moment to
// settle after a start or a move); the last level heard.
double settledRms(const QString& source, double threshold, bool above)
{
    double level = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        level = rmsOn(source);
        if (above ? level > threshold : level < threshold)
            break;
    }
    return level;
}

class Playthrough : public testing::Test
{
protected:
    void SetUp() override
    {
        server();
        application();
        AudioSystemDevice::deviceWithUID(QStringLiteral("org.tessaro.Tessaro.loopback"))->setVirtualMasterVolume(1.0f, false);
    }
};

TEST_F(Playthrough, TheLoopbacksSoundReachesTheMonitorDeviceAndFollowsAMove)
{
    platform::Error error;
    auto playthrough = XRAudioPlaythroughAVF::create(QStringLiteral("org.tessaro.Tessaro.loopback"),
                                                     QStringLiteral("speakers"), &error);
    ASSERT_TRUE(playthrough) << error.description().toStdString();
    ASSERT_TRUE(playthrough->start(&error)) << error.description().toStdString();
    Tone tone;
    EXPECT_NEAR(settledRms(QStringLiteral("speakers.monitor"), 0.3, true), 0.5 / std::sqrt(2.0), 0.05);

    playthrough->changeOutputDeviceUID(QStringLiteral("quad"));
    EXPECT_EQ(playthrough->audioPreviewDeviceUID(), QStringLiteral("quad"));
    EXPECT_GT(settledRms(QStringLiteral("quad.monitor"), 0.2, true), 0.2);
    EXPECT_LT(settledRms(QStringLiteral("speakers.monitor"), 0.01, false), 0.01);
    playthrough->stop();
    EXPECT_LT(settledRms(QStringLiteral("quad.monitor"), 0.01, false), 0.01);
}

// The server applies the loopback's volume (the system volume) before its monitor: what is recorded, and what
// the listener hears through the monitor device, carry it once, not twice.
TEST_F(Playthrough, TheSystemVolumeIsHeardOnce)
{
    platform::Error error;
    auto playthrough = XRAudioPlaythroughAVF::create(QStringLiteral("org.tessaro.Tessaro.loopback"),
                                                     QStringLiteral("speakers"), &error);
    ASSERT_TRUE(playthrough);
    playthrough->setOutputDeviceVolumeMimicksInput(true);
    ASSERT_TRUE(playthrough->start(&error));
    Tone tone;
    const auto loopback = AudioSystemDevice::deviceWithUID(QStringLiteral("org.tessaro.Tessaro.loopback"));
    // A quarter of the scalar volume is a quarter of the amplitude only on a linear scale; the server's cubic
    // scale makes it 0.25³.
    loopback->setVirtualMasterVolume(0.25f, false);
    spinFor(300);
    const double recorded = settledRms(QStringLiteral("org.tessaro.Tessaro.loopback.monitor"), 0.001, true);
    const double heard = settledRms(QStringLiteral("speakers.monitor"), 0.001, true);
    // What is recorded is the tone at the system volume: 0.5 × 0.25³ in amplitude, RMS 0.0055.
    EXPECT_NEAR(recorded, 0.5 * 0.25 * 0.25 * 0.25 / std::sqrt(2.0), 0.001);
    EXPECT_NEAR(heard, recorded, 0.2 * recorded);
    EXPECT_NEAR(AudioSystemDevice::deviceWithUID(QStringLiteral("speakers"))->virtualMasterVolume(false), 1.0f, 0.01f);
    loopback->setVirtualMasterVolume(1.0f, false);
}

// A playthrough left on the server by a run that crashed would feed the loopback into the output again at the
// next recording: it is unloaded, and another program's loopback stays.
TEST_F(Playthrough, OneLeftBehindIsUnloadedAndAnotherProgramsStays)
{
    const auto loadLoopback = [](const QString& name) {
        return server()
            .pactl({QStringLiteral("load-module"), QStringLiteral("module-loopback"),
                    QStringLiteral("source=org.tessaro.Tessaro.loopback.monitor"), QStringLiteral("sink=speakers"),
                    QStringLiteral("sink_input_properties=media.name=%1").arg(name)})
            .trimmed();
    };
    const QByteArray stray = loadLoopback(QStringLiteral("Tessaro_playthrough"));
    const QByteArray other = loadLoopback(QStringLiteral("Someone_else"));
    ASSERT_FALSE(stray.isEmpty());
    ASSERT_FALSE(other.isEmpty());
    const auto loadedModules = [] {
        QList<QByteArray> indexes;
        for (const QByteArray& line : server().pactl({QStringLiteral("list"), QStringLiteral("short"),
                                                      QStringLiteral("modules")}).split('\n'))
            indexes << line.split('\t').value(0);
        return indexes;
    };
    ASSERT_TRUE(loadedModules().contains(stray));

    XRAudioPlaythroughAVF::unloadStrayPlaythroughs();
    const QList<QByteArray> after = loadedModules();
    EXPECT_FALSE(after.contains(stray));
    EXPECT_TRUE(after.contains(other));
    server().pactl({QStringLiteral("unload-module"), QString::fromUtf8(other)});
}

TEST_F(Playthrough, AMissingDeviceIsASetupError)
{
    platform::Error error;
    EXPECT_FALSE(XRAudioPlaythroughAVF::create(QStringLiteral("nowhere"), QStringLiteral("speakers"), &error));
    EXPECT_EQ(error.code(), XRAudioPlaythroughAVF::kErrorSetup);
}

}  // namespace
