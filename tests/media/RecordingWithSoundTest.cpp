// A whole recording through the recording controller with the real audio recorder installed: the real screen
// recorder on a private X server, system audio through the loopback sink of the test's PulseAudio server while
// a tone plays to the default output, and the sine source as the microphone. Both audio files land in the
// package and ffprobe reads them.

#include "MediaTestSupport.h"
#include "tests/capture/PrivateXServer.h"
#include "tests/capture/SessionFakes.h"

#include "app/capture/session/XRCaptureServices.h"
#include "app/capture/session/XRRecordingController.h"
#include "app/capture/session/XRSessionScreenOptions.h"
#include "app/media/XRMediaServices.h"
#include "app/media/devices/AudioSystem.h"
#include "app/store/events/XREventRecorder.h"
#include "platform/NotificationCenter.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kRecordingSeconds = 3.0;

class RecordingWithSound : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_xserver.isRunning())
            GTEST_SKIP() << "Xvfb could not be started";
        mediatest::server();
        mediatest::application();
        mediatest::server().pactl({QStringLiteral("set-default-sink"), QStringLiteral("speakers")});
        ASSERT_TRUE(m_folder.isValid());
        platform::UserDefaultsStore& store = sessiontest::isolatedDefaults();
        for (const char* key : {"hideDesktop", "showFloatingRecordingControls", "showCountdownBeforeRecording",
                                "nameMoviesWithTimestamp", "stopRecordingIfLowDiskSpaceAvailable", "showCameraBounds",
                                "recordCameraInput", "recordLosslessAudio"})
            store.setValue(key, false);
        store.setValue("recordSystemAudio", true);
        store.setValue("recordMicrophoneInput", true);
        store.setValue("chosenMicrophoneDevice", QStringLiteral("sine_mic"));
        store.setValue("moviesFolderPath", QDir(m_folder.path()).filePath("Movies"));
        store.setValue("captureRate", 10);
        store.setValue("cameraMode", 0);
        store.setValue("captureScale", 1.0);
        store.setValue("screenSelectionRect", QStringLiteral("{{100, 100}, {320, 240}}"));

        XRRecordingSession::setServices(XRCaptureServices::sessionServices(
            [this](const platform::Error& error) { m_controller->stopRecordingDueToError(error); }));
        XRMediaServices::installAudioRecorder(
            [this](const platform::Error& error) { m_controller->stopRecordingDueToError(error); });
        m_savedEventServices = XREventRecorder::services();
        XRCaptureServices::installInputFeed();

        XRRecordingController::Services services = XRCaptureServices::controllerServices();
        services.showScreenSelection = [](std::shared_ptr<XRSessionOptions> options, std::function<void(bool)> answer) {
            std::static_pointer_cast<XRSessionScreenOptions>(options)->recordingOptions()->setStopRecordingAfter(
                kRecordingSeconds);
            answer(true);
        };
        m_controller = std::make_unique<XRRecordingController>(services);
        m_observer = platform::NotificationCenter::defaultCenter().addObserver(
            QString(), nullptr, [this](const platform::Notification& n) {
                if (n.name() == XRRecordingDidEndNotification)
                    m_ends.push_back(n.userInfo());
            });
    }

    void TearDown() override
    {
        if (!m_controller)
            return;
        m_controller.reset();
        platform::NotificationCenter::defaultCenter().removeObserver(m_observer);
        XRRecordingSession::setServices({});
        XREventRecorder::setServices(m_savedEventServices);
        sessiontest::spinFor(20);
    }

    PrivateXServer m_xserver;
    QTemporaryDir m_folder;
    XREventRecorder::Services m_savedEventServices;
    std::unique_ptr<XRRecordingController> m_controller;
    platform::ObserverToken m_observer;
    std::vector<QVariantMap> m_ends;
};

TEST_F(RecordingWithSound, TheToneAndTheMicrophoneLandInTheirFiles)
{
    QProcess tone;
    m_controller->startRecordingSkippingAreaSelection(false, QStringLiteral("With Sound"));
    ASSERT_TRUE(sessiontest::spinUntil([&] { return m_controller->recordingHasCapturedMedia(); }, 15000));
    // The default output is the loopback now: an ordinary player's sound goes there.
    EXPECT_EQ(AudioSystem::system().defaultAudioOutputDevice()->UID(), QStringLiteral("org.tessaro.Tessaro.loopback"));
    tone.start(QStringLiteral("pacat"), {QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
                                         QStringLiteral("--channels=2"), QStringLiteral("--raw")});
    ASSERT_TRUE(tone.waitForStarted());
    std::vector<float> sine(48000 * 2 * 5);
    for (std::size_t k = 0; k < sine.size() / 2; ++k)
        sine[2 * k] = sine[2 * k + 1] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * double(k) / 48000.0));
    tone.write(reinterpret_cast<const char*>(sine.data()), qint64(sine.size() * 4));
    ASSERT_TRUE(sessiontest::spinUntil([&] { return !m_ends.empty(); }, 30000));
    tone.kill();
    tone.waitForFinished();
    EXPECT_EQ(AudioSystem::system().defaultAudioOutputDevice()->UID(), QStringLiteral("speakers"));

    const QString package = m_ends[0].value("movieFolderPath").toString();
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

}  // namespace
