// A recording with sound: its picture and both sound files run from the start to the stop, also when the sound
// server is slow to hand a device over, to start it or to send the audio up to the stop (a busy machine, a server
// held up). Whole recordings through the recording controller with the real screen recorder on a private X
// server and the real audio recorder on the test's PulseAudio server; the device sources are the real ones, held
// up where a slow server would hold them.

#include "MediaTestSupport.h"
#include "SoundRecordingOptions.h"
#include "tests/capture/SessionFakes.h"
#include "tests/common/RecordingRoles.h"
#include "tests/common/ScreenRecordingHarness.h"

#include "app/capture/recorder/XRSessionScreenOptions.h"
#include "app/capture/session/XRRecordingController.h"
#include "app/media/XRMediaServices.h"
#include "app/media/recorders/AVFAudioRecorder.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRFrameRetriever.h"

#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

constexpr double kFirstFrameRecordingSeconds = 2.5;
// The grid of the harness's 10 fps is 0.1 s; a first frame later than this missed the start.
constexpr double kFirstFrameBoundSeconds = 0.5;

// The real source, with the server's answers held up by the time the case gives.
class SlowServerSource final : public XRAudioCaptureSource
{
public:
    SlowServerSource(std::unique_ptr<XRAudioCaptureSource> source, int startDelayMs, int stopDelayMs)
        : m_source(std::move(source)), m_startDelayMs(startDelayMs), m_stopDelayMs(stopDelayMs)
    {
    }
    std::uint32_t channelCount() const override { return m_source->channelCount(); }
    std::uint32_t sampleRate() const override { return m_source->sampleRate(); }
    QString localizedName() const override { return m_source->localizedName(); }
    bool start(platform::Error* error) override
    {
        QThread::msleep(m_startDelayMs);
        return m_source->start(error);
    }
    // The audio up to the stop still on its way from a server that takes its time.
    void stop() override
    {
        QThread::msleep(m_stopDelayMs);
        m_source->stop();
    }

private:
    std::unique_ptr<XRAudioCaptureSource> m_source;
    const int m_startDelayMs;
    const int m_stopDelayMs;
};

struct SlowServerCase {
    const char* name;
    int openDelayMs;
    int startDelayMs;
    int stopDelayMs;
};

class RecordingWithSoundServerHeldUp : public testing::TestWithParam<SlowServerCase>
{
protected:
    void SetUp() override
    {
        mediatest::server();
        mediatest::application();
        mediatest::server().pactl({QStringLiteral("set-default-sink"), QStringLiteral("speakers")});
        const SlowServerCase holdUp = GetParam();
        AVFAudioRecorder::Services sources;
        sources.makeSource = [holdUp](const QString& sourceName, const QString& localizedName, std::uint32_t rate,
                                      XRAudioCaptureConsumer* consumer, platform::Error* error)
            -> std::unique_ptr<XRAudioCaptureSource> {
            QThread::msleep(holdUp.openDelayMs);
            std::unique_ptr<XRAudioCaptureSource> source = XRMakePulseCaptureSource(
                sourceName, localizedName, rate, consumer, AVFAudioRecorder::kFragmentMs, error);
            if (!source)
                return nullptr;
            return std::make_unique<SlowServerSource>(std::move(source), holdUp.startDelayMs,
                                                      holdUp.stopDelayMs);
        };
        AVFAudioRecorder::setServices(sources);

        const auto options = mediatest::recordingWithSoundOptions([] { return kFirstFrameRecordingSeconds; });
        if (!m_recording.setUp(options))
            GTEST_SKIP() << "Xvfb could not be started";
    }
    void TearDown() override
    {
        m_recording.tearDown();
        AVFAudioRecorder::setServices({});
    }

    testsupport::ScreenRecordingHarness m_recording;
};

TEST_P(RecordingWithSoundServerHeldUp, PictureAndSoundRunFromTheStartToTheStop)
{
    m_recording.controller().startRecordingSkippingAreaSelection(false, QStringLiteral("Held Up"));
    ASSERT_TRUE(sessiontest::spinUntil([&] { return !m_recording.ends().empty(); }, 60000));

    const auto movie = m_recording.ends()[0].value("movie").value<std::shared_ptr<XRCapturedMovie>>();
    ASSERT_TRUE(movie);
    platform::Error error;
    std::unique_ptr<XRFrameRetriever> retriever = XRFrameRetriever::create(movie, &error);
    ASSERT_TRUE(retriever) << error.description().toStdString();
    ASSERT_GT(retriever->numberOfFrames(), 0u);
    const std::shared_ptr<XRRawVideoFrame> first = retriever->frameAtIndex(0);
    const std::shared_ptr<XRRawVideoFrame> last = retriever->frameAtIndex(retriever->numberOfFrames() - 1);
    ASSERT_TRUE(first && last);
    EXPECT_LT(first->timestamp(), kFirstFrameBoundSeconds);
    // The stop came when it was due, give or take a busy machine's turn: nothing held the main thread for seconds.
    const double pictureSeconds = last->timestamp() + 1.0 / 10;
    EXPECT_GT(pictureSeconds, kFirstFrameRecordingSeconds - 0.2);
    EXPECT_LT(pictureSeconds, kFirstFrameRecordingSeconds + 1.0);

    // Both sound files run from the start to the stop, as the picture does.
    for (const char* name : {"System Audio.m4a", "Microphone Audio.m4a"}) {
        const mediatest::Probe info = mediatest::probe(QDir(movie->movieFolderPath()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(info.ok) << name;
        EXPECT_NEAR(info.duration, pictureSeconds, 0.2) << name;
    }
}

// Each hold-up lasts longer than the lead between the start's choice and the start (2 s), and the slow stop
// longer than the grid; every device is held up alike. A start held up for 5 s sends no audio before the stop.
INSTANTIATE_TEST_SUITE_P(HeldUp, RecordingWithSoundServerHeldUp,
                         testing::Values(SlowServerCase{"Prompt", 0, 0, 0}, SlowServerCase{"SlowOpen", 1500, 0, 0},
                                         SlowServerCase{"SlowStart", 0, 3000, 0},
                                         SlowServerCase{"StartedOnlyAfterTheStop", 0, 5000, 0},
                                         SlowServerCase{"SlowStop", 0, 0, 1500}),
                         [](const testing::TestParamInfo<SlowServerCase>& info) { return std::string(info.param.name); });

}  // namespace
