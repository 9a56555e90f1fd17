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
#include "tests/common/PulseServer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Reads the sink's monitor as 16-bit mono at 48 kHz while it runs.
class MonitorRecorder
{
public:
    MonitorRecorder(const PulseServer& server, const QString& sink)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), server.serverAddress());
        environment.insert(QStringLiteral("PULSE_COOKIE"), server.cookie());
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("parec"), {QStringLiteral("-d"), sink + QStringLiteral(".monitor"),
                                                  QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                                                  QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
        m_process.waitForStarted(5000);
    }
    ~MonitorRecorder()
    {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    // The samples that came since the last call.
    std::vector<std::int16_t> take()
    {
        m_bytes += m_process.readAllStandardOutput();
        std::vector<std::int16_t> samples(std::size_t(m_bytes.size() / 2));
        std::memcpy(samples.data(), m_bytes.constData(), samples.size() * 2);
        m_bytes.remove(0, qsizetype(samples.size() * 2));
        return samples;
    }

private:
    QProcess m_process;
    QByteArray m_bytes;
};

double rms(const std::vector<std::int16_t>& samples)
{
    double sum = 0;
    for (const std::int16_t s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size())) / 32768.0;
}

// Rising zero crossings per second: the frequency of a pure tone.
double frequency(const std::vector<std::int16_t>& samples)
{
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        crossings += samples[i - 1] < 0 && samples[i] >= 0;
    return samples.empty() ? 0 : crossings * 48000.0 / double(samples.size());
}

TEST(MoviesSound, PlayingSendsTheRecordingsSoundToTheOutputAndStoppingEndsIt)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X server";
    PulseServer server({QStringLiteral("module-null-sink sink_name=speakers")});
    const PulseClientEnvironment client(server.serverAddress(), server.cookie());
    MonitorRecorder monitor(server, QStringLiteral("speakers"));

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

    moviesinput::ServerInput::pump(500);
    const double before = rms(monitor.take());
    EXPECT_LT(before, 0.01) << "silence before playing";

    preview->play();
    ASSERT_TRUE(testsupport::spinUntil([&] { return preview->isPlaying(); }));
    // The sound starts once the output's stream has filled, later on a busy machine: wait for it, then listen.
    bool sounding = false;
    for (int i = 0; i < 25 && !sounding; ++i) {
        moviesinput::ServerInput::pump(200);
        sounding = rms(monitor.take()) > 0.05;
    }
    EXPECT_TRUE(sounding) << "the tone began within 5 s of playing";
    moviesinput::ServerInput::pump(1500);
    const std::vector<std::int16_t> playing = monitor.take();
    ASSERT_GT(playing.size(), 24000u) << "the monitor delivered";
    EXPECT_GT(rms(playing), 0.05) << "the tone reached the output";
    EXPECT_NEAR(frequency(playing), 440, 20);

    preview->stop();
    ASSERT_TRUE(testsupport::spinUntil([&] { return !preview->isPlaying(); }));
    moviesinput::ServerInput::pump(400);
    monitor.take();
    moviesinput::ServerInput::pump(800);
    EXPECT_LT(rms(monitor.take()), 0.01) << "silence once stopped";
}

}  // namespace
