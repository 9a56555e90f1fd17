// Playing a recording with sound in the movies window: the sound reaches the output, read back from a PulseAudio
// null sink's monitor on a server of the test's own, as the system tone of the recording (440 Hz); nothing while
// stopped.

#include "MoviesFixtures.h"
#include "MoviesInput.h"

#include "app/movies-ui/XRMoviePreviewAreaViewController.h"
#include "app/movies-ui/XRMoviePreviewView.h"
#include "app/movies-ui/XRMoviesViewController.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "platform/UserDefaultsStore.h"
#include "tests/common/PulseMonitor.h"
#include "tests/common/PulseServer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>

namespace {

double rms(const std::vector<std::int16_t>& samples)
{
    return PulseMonitor::rms(samples);
}

TEST(MoviesSound, PlayingSendsTheRecordingsSoundToTheOutputAndStoppingEndsIt)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X server";
    PulseServer server({QStringLiteral("module-null-sink sink_name=speakers")});
    const PulseClientEnvironment client(server.serverAddress(), server.cookie());
    PulseMonitor monitor(server, QStringLiteral("speakers"));

    QTemporaryDir library;
    const QString package = library.filePath(QStringLiteral("Loud.plmovie"));
    ASSERT_TRUE(moviesfixtures::writeNumberedRecording(package, 150, 30, QDateTime::currentDateTimeUtc(),
                                                       {{XRCapturedMovieHasAudioKey, true}}));
    {
        // Its system sound: a 440 Hz tone for its five seconds.
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=5:sample_rate=48000"),
                      QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                      QDir(package).filePath(XRCapturedMovie::kSystemAudioFileName)});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    }
    platform::UserDefaultsStore::standard().setValue(XRCapturedMovieManager::kMoviesFolderPathKey, library.path());
    XRCapturedMovieManager::sharedInstance().reloadCapturedMovies();

    XRMoviesViewController controller;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(controller.view());
    window.resize(controller.desiredSize().boundedTo(QGuiApplication::primaryScreen()->size()));
    window.move(0, 0);
    window.show();
    ASSERT_TRUE(testsupport::spinUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    ASSERT_TRUE(testsupport::spinUntil([&] { return controller.selectedMovie() != nullptr; }));
    ASSERT_TRUE(controller.selectedMovie()->hasAudio());
    XRMoviePreviewView* preview = controller.moviePreviewAreaViewController()->moviePreviewView();

    const auto pump = [](int ms) { moviesinput::ServerInput::pump(ms); };
    const std::vector<std::int16_t> before = monitor.takeAtLeast(24000, pump);
    ASSERT_GE(before.size(), 24000u) << "the monitor delivered";
    EXPECT_LT(rms(before), 0.01) << "silence before playing";

    preview->play();
    ASSERT_TRUE(testsupport::spinUntil([&] { return preview->isPlaying(); }));
    // The sound starts once the output's stream has filled, later on a busy machine: wait for it, then listen.
    bool sounding = false;
    for (int i = 0; i < 25 && !sounding; ++i) {
        moviesinput::ServerInput::pump(200);
        sounding = rms(monitor.take()) > 0.05;
    }
    EXPECT_TRUE(sounding) << "the tone began within 5 s of playing";
    const std::vector<std::int16_t> playing = monitor.takeAtLeast(72000, pump);
    ASSERT_GE(playing.size(), 72000u) << "the monitor delivered";
    EXPECT_GT(rms(playing), 0.05) << "the tone reached the output";
    // A busy machine leaves gaps in the output: the pitch of the sounding stretches.
    EXPECT_NEAR(PulseMonitor::soundingFrequency(playing), 440, 20);

    preview->stop();
    ASSERT_TRUE(testsupport::spinUntil([&] { return !preview->isPlaying(); }));
    EXPECT_TRUE(monitor.awaitSilence(pump, 3000)) << "the tone stopped with the preview";
    EXPECT_LT(rms(monitor.takeAtLeast(38400, pump)), 0.01) << "and stays stopped";
}

}  // namespace
