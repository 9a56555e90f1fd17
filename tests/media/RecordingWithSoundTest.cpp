// Whole recordings through the recording controller with the real audio recorder installed: the real screen
// recorder on a private X server, system audio through the loopback sink of the test's PulseAudio server while
// a tone plays to the default output, and the sine source as the microphone. Both audio files land in the
// package and ffprobe reads them; a flash on the screen and a click in the system audio at one moment land at
// one recording time.

#include "MediaTestSupport.h"
#include "PulsePlayer.h"
#include "SoundRecordingOptions.h"
#include "tests/capture/SessionFakes.h"
#include "tests/common/ScreenRecordingHarness.h"

#include "app/capture/session/XRRecordingController.h"
#include "app/capture/recorder/XRSessionScreenOptions.h"
#include "app/media/XRMediaServices.h"
#include "app/media/devices/AudioSystem.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/support/XRHostTime.h"
#include "app/store/library/XRFrameRetriever.h"
#include "tests/common/RecordingRoles.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

constexpr double kRecordingSeconds = 3.0;

class RecordingWithSound : public testing::Test
{
protected:
    void SetUp() override
    {
        mediatest::server();
        mediatest::application();
        mediatest::server().pactl({QStringLiteral("set-default-sink"), QStringLiteral("speakers")});
        const auto options = mediatest::recordingWithSoundOptions([this] { return m_stopAfterSeconds; });
        if (!m_recording.setUp(options))
            GTEST_SKIP() << "Xvfb could not be started";
    }

    double m_stopAfterSeconds = kRecordingSeconds;
    testsupport::ScreenRecordingHarness m_recording;
};

TEST_F(RecordingWithSound, TheToneAndTheMicrophoneLandInTheirFiles)
{
    QProcess tone;
    m_recording.controller().startRecordingSkippingAreaSelection(false, QStringLiteral("With Sound"));
    ASSERT_TRUE(sessiontest::spinUntil([&] { return m_recording.controller().recordingHasCapturedMedia(); }, 15000));
    // The default output is the loopback now: an ordinary player's sound goes there.
    EXPECT_EQ(AudioSystem::system().defaultAudioOutputDevice()->UID(), QStringLiteral("org.tessaro.Tessaro.loopback"));
    tone.start(QStringLiteral("pacat"), {QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
                                         QStringLiteral("--channels=2"), QStringLiteral("--raw")});
    ASSERT_TRUE(tone.waitForStarted());
    std::vector<float> sine(48000 * 2 * 5);
    for (std::size_t k = 0; k < sine.size() / 2; ++k)
        sine[2 * k] = sine[2 * k + 1] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * double(k) / 48000.0));
    tone.write(reinterpret_cast<const char*>(sine.data()), qint64(sine.size() * 4));
    ASSERT_TRUE(sessiontest::spinUntil([&] { return !m_recording.ends().empty(); }, 30000));
    tone.kill();
    tone.waitForFinished();
    EXPECT_EQ(AudioSystem::system().defaultAudioOutputDevice()->UID(), QStringLiteral("speakers"));

    const QString package = m_recording.ends()[0].value("movieFolderPath").toString();
    for (const char* name : {"System Audio.m4a", "Microphone Audio.m4a"}) {
        const QString path = QDir(package).filePath(QString::fromLatin1(name));
        const mediatest::Probe info = mediatest::probe(path);
        ASSERT_TRUE(info.ok) << name;
        EXPECT_EQ(info.codec, QStringLiteral("aac")) << name;
        EXPECT_EQ(info.sampleRate, 48000) << name;
        EXPECT_GT(info.duration, kRecordingSeconds - 0.5) << name;
        EXPECT_LT(info.duration, kRecordingSeconds + 0.5) << name;
        const std::vector<float> samples = mediatest::decode(path);
        double energy = 0;
        for (const float s : samples)
            energy += double(s) * s;
        EXPECT_GT(energy / double(std::max<std::size_t>(samples.size(), 1)), 0.005) << name;
    }
}

// Fills the whole private screen with one colour at once.
void paintScreen(PrivateXServer& xserver, std::uint32_t rgb)
{
    xcb_connection_t* c = xserver.connection();
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, xserver.root(), XCB_GC_FOREGROUND, &rgb);
    const xcb_rectangle_t all{0, 0, 1920, 1080};
    xcb_poly_fill_rectangle(c, xserver.root(), gc, 1, &all);
    xcb_free_gc(c, gc);
    xserver.sync();
}

// A flash drawn on the screen and a click heard in the system audio at about one host time, before a pause and
// after the resume, land at one recording time in the package: the click's time in the audio file, less the
// known gap between drawing and hearing, falls within the frame interval in which the flash first shows: never
// more than 20 ms after it, and before it by at most what a late read of the picture allows.
TEST_F(RecordingWithSound, AFlashAndAClickAtOneMomentLandAtOneRecordingTime)
{
    platform::UserDefaultsStore& store = sessiontest::isolatedDefaults();
    store.setValue("captureRate", 60);
    store.setValue("recordMicrophoneInput", false);
    store.setValue("recordLosslessAudio", true);
    m_stopAfterSeconds = 60;
    // Silence, and a 5 ms click on request; a short queue plays it before the pause that follows, one long
    // enough that a loaded machine seldom lets it run dry.
    PulsePlayer player("org.tessaro.Tessaro.loopback", [](std::int64_t) { return 0.0f; }, 150, PulsePlayer::kRate / 200);
    ASSERT_TRUE(player.isReady());
    paintScreen(m_recording.xserver(), 0x000000);
    m_recording.controller().startRecordingSkippingAreaSelection(false, QStringLiteral("In Sync"));
    ASSERT_TRUE(sessiontest::spinUntil([&] { return m_recording.controller().recordingHasCapturedMedia(); }, 15000));

    // Hearing minus drawing, seconds, from before the drawing was asked for and from after the server answered.
    std::vector<double> gapsFrom, gapsBy;
    // Whether the click's time is known: not when the player's queue ran dry before it was heard (the click then
    // waits for the queue to fill again).
    std::vector<bool> known;
    const auto flashAndClick = [&] {
        sessiontest::spinFor(700);
        const std::uint64_t drawnFrom = XRCurrentHostTime();
        paintScreen(m_recording.xserver(), 0xffffff);
        const std::uint64_t drawnBy = XRCurrentHostTime();
        const PulsePlayer::Mark mark = player.markNow();
        gapsFrom.push_back(double(std::int64_t(mark.heardAt - drawnFrom)) / 1e9);
        gapsBy.push_back(double(std::int64_t(mark.heardAt - drawnBy)) / 1e9);
        sessiontest::spinFor(300);
        paintScreen(m_recording.xserver(), 0x000000);
        ASSERT_TRUE(sessiontest::spinUntil([&] { return XRCurrentHostTime() > mark.heardAt + 50'000'000; }, 5000));
        known.push_back(mark.placed && player.underflows() == mark.underflowsBefore);
    };
    flashAndClick();
    m_recording.controller().pauseRecording();
    ASSERT_TRUE(sessiontest::spinUntil([&] { return m_recording.controller().isPaused(); }, 5000));
    sessiontest::spinFor(1000);
    m_recording.controller().resumeRecording();
    ASSERT_TRUE(sessiontest::spinUntil([&] { return !m_recording.controller().isPaused(); }, 5000));
    // The resume takes effect a second after it is asked for, once the indication has shown.
    sessiontest::spinFor(1000);
    flashAndClick();
    sessiontest::spinFor(700);
    m_recording.controller().stopRecording();
    ASSERT_TRUE(sessiontest::spinUntil([&] { return !m_recording.ends().empty(); }, 30000));

    const auto movie = m_recording.ends()[0].value("movie").value<std::shared_ptr<XRCapturedMovie>>();
    ASSERT_TRUE(movie);
    platform::Error error;
    std::unique_ptr<XRFrameRetriever> retriever = XRFrameRetriever::create(movie, &error);
    ASSERT_TRUE(retriever) << error.description().toStdString();
    std::vector<double> flashes;  // recording times of the first frames showing each flash
    bool bright = false;
    for (std::uint64_t index = 0; index < retriever->numberOfFrames(); ++index) {
        const std::shared_ptr<XRRawVideoFrame> frame = retriever->frameAtIndex(index);
        ASSERT_TRUE(frame && frame->pixelBuffer());
        const platform::PixelBufferRef& pixels = frame->pixelBuffer();
        const std::uint8_t* centre = pixels->baseAddress() + std::size_t(pixels->height() / 2) * pixels->bytesPerRow() +
                                     std::size_t(pixels->width() / 2) * 4;
        const bool now = centre[1] > 128;
        if (now && !bright)
            flashes.push_back(frame->timestamp());
        bright = now;
    }
    const QString audioPath = QDir(movie->movieFolderPath()).filePath(QStringLiteral("System Audio.m4a"));
    const mediatest::Probe info = mediatest::probe(audioPath);
    ASSERT_EQ(info.sampleRate, 96000);
    const std::vector<float> samples = mediatest::decode(audioPath);
    std::vector<double> clicks;  // recording times of each click's onset
    for (std::size_t k = 0; k < samples.size() / 2; ++k) {
        if (std::fabs(samples[2 * k]) > 0.45f && (clicks.empty() || double(k) / 96000 > clicks.back() + 0.1))
            clicks.push_back(double(k) / 96000);
    }
    const auto listed = [](const std::vector<double>& times) {
        std::string text;
        for (const double t : times)
            text += std::to_string(t) + " ";
        return text;
    };
    ASSERT_EQ(flashes.size(), 2u) << listed(flashes);
    ASSERT_EQ(clicks.size(), 2u) << listed(clicks) << "; flashes " << listed(flashes) << "; audio "
                                 << double(samples.size()) / 2 / 96000 << " s";
    EXPECT_TRUE(known[0] || known[1]) << "the player's queue ran dry before both clicks";
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        if (!known[i]) {
            std::printf("[ offsets ] click %zu: the test's player ran dry before it was heard, its time unknown\n", i);
            continue;
        }
        // The picture may come a little late (a busy machine, or the sanitizers, can hold the capture's read up
        // for a few frames), never early; the sound is held to 20 ms on its side.
        EXPECT_GE(clicks[i] - gapsBy[i], flashes[i] - 1.0 / 60 - 0.100) << "flash frame " << flashes[i] << " click " << clicks[i];
        EXPECT_LE(clicks[i] - gapsFrom[i], flashes[i] + 0.020) << "flash frame " << flashes[i] << " click " << clicks[i];
    }
}

}  // namespace
