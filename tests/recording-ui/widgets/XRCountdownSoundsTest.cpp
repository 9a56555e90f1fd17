#include "RecordingUITestSupport.h"

#include "app/recording-ui/XRCountdownSounds.h"
#include "app/store/support/XRHostTime.h"
#include "tests/common/EventLoop.h"
#include "tests/common/PulseServer.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

constexpr int kRate = 48000;

// What reaches the speakers' monitor, recorded by the server's own client program.
class MonitorRecording
{
public:
    explicit MonitorRecording(const PulseServer& server)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), server.serverAddress());
        environment.insert(QStringLiteral("PULSE_COOKIE"), server.cookie());
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("speakers.monitor"),
                                                  QStringLiteral("--raw"), QStringLiteral("--format=float32le"),
                                                  QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"),
                                                  QStringLiteral("--latency-msec=10")});
        EXPECT_TRUE(m_process.waitForStarted(5000));
    }
    ~MonitorRecording()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // A fresh server's monitor takes a moment to deliver its first samples.
    bool waitUntilRecording()
    {
        return testsupport::spinUntil([this] {
            m_data += m_process.readAllStandardOutput();
            return m_data.size() > 4 * kRate / 10;
        }, 10000);
    }
    // The onsets, in seconds from the recording's start, of sounds after at least 0.2 s of silence.
    std::vector<double> onsets()
    {
        m_data += m_process.readAllStandardOutput();
        std::vector<float> samples(std::size_t(m_data.size()) / 4);
        std::memcpy(samples.data(), m_data.constData(), samples.size() * 4);
        std::vector<double> found;
        std::size_t quiet = kRate;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (std::abs(samples[i]) > 0.05f) {
                if (quiet >= std::size_t(kRate / 5))
                    found.push_back(double(i) / kRate);
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        return found;
    }

private:
    QProcess m_process;
    QByteArray m_data;
};

class XRCountdownSoundsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        recordingui::test::application();
        qputenv("PULSE_SERVER", m_server.serverAddress().toUtf8());
        qputenv("PULSE_COOKIE", m_server.cookie().toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("PULSE_SERVER");
        qunsetenv("PULSE_COOKIE");
    }

    PulseServer m_server{{QStringLiteral("module-null-sink sink_name=speakers")}};
};

TEST_F(XRCountdownSoundsTest, TicksAndTheClapSoundASecondApart)
{
    std::unique_ptr<XRCountdownSounds> sounds = XRCountdownSounds::create();
    MonitorRecording recording(m_server);
    ASSERT_TRUE(recording.waitUntilRecording());
    const std::uint64_t t0 = XRCurrentHostTime() + XRConvertSecondsToHostTime(0.5);
    for (const int second : {0, 1, 2})
        sounds->scheduleTick(t0 + XRConvertSecondsToHostTime(second));
    sounds->scheduleClapper(t0 + XRConvertSecondsToHostTime(3));
    testsupport::spinFor(4500);
    const std::vector<double> onsets = recording.onsets();
    ASSERT_EQ(onsets.size(), 4u);
    for (std::size_t i = 1; i < onsets.size(); ++i)
        EXPECT_NEAR(onsets[i] - onsets[i - 1], 1.0, 0.02) << i;
}

TEST_F(XRCountdownSoundsTest, AStopDropsWhatHasNotSounded)
{
    std::unique_ptr<XRCountdownSounds> sounds = XRCountdownSounds::create();
    MonitorRecording recording(m_server);
    ASSERT_TRUE(recording.waitUntilRecording());
    const std::uint64_t t0 = XRCurrentHostTime() + XRConvertSecondsToHostTime(0.3);
    for (const int second : {0, 1, 2})
        sounds->scheduleTick(t0 + XRConvertSecondsToHostTime(second));
    sounds->scheduleClapper(t0 + XRConvertSecondsToHostTime(3));
    // Stopped once the second tick is heard, most of a second before the third is due: a fixed wait here could
    // run past the third on a busy machine.
    ASSERT_TRUE(testsupport::spinUntil([&] { return recording.onsets().size() >= 2; }, 10000));
    sounds->stop();
    const std::uint64_t clapHeardBy = t0 + XRConvertSecondsToHostTime(3.5);
    testsupport::spinUntil([&] { return XRCurrentHostTime() >= clapHeardBy; }, 10000);
    testsupport::spinFor(300);
    EXPECT_EQ(recording.onsets().size(), 2u);
}

TEST(XRCountdownSoundsWithoutAServer, AreSilentAndReturnAtOnce)
{
    recordingui::test::application();
    qputenv("PULSE_SERVER", "unix:/nonexistent/tessaro-no-server");
    std::unique_ptr<XRCountdownSounds> sounds = XRCountdownSounds::create();
    QElapsedTimer timer;
    timer.start();
    sounds->scheduleTick(XRCurrentHostTime());
    sounds->scheduleClapper(XRCurrentHostTime());
    sounds->stop();
    EXPECT_LT(timer.elapsed(), 1000);
    qunsetenv("PULSE_SERVER");
}

}  // namespace
