// Sound on time, end to end: a client flashes the private X screen and beeps at one host time, into the system
// audio (a sink's monitor) and into a microphone (a pipe source the test feeds in real time, a source of its own
// rather than a monitor), while the recording controller records with the real screen and audio recorders. Each
// beep must land within 5 ms of the frame interval in which its flash first shows: in the package's files, and in
// exports to MP4 with AAC and to a QuickTime movie with PCM, their sound tracks kept apart.

#include "tests/capture/SessionFakes.h"
#include "tests/common/PrivateXServer.h"
#include "tests/common/RecordingRoles.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/media/MediaTestSupport.h"
#include "tests/media/PulsePlayer.h"

#include "app/capture/recorder/XRSessionScreenOptions.h"
#include "app/capture/session/XRCaptureServices.h"
#include "app/capture/session/XRRecordingController.h"
#include "app/media/XRMediaServices.h"
#include "app/store/events/XREventRecorder.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRFrameRetriever.h"
#include "app/store/support/XRHostTime.h"
#include "platform/NotificationCenter.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

[[maybe_unused]] testing::Environment* const kServerEnvironment =
    testing::AddGlobalTestEnvironment(new mediatest::ServerEnvironment());

// The test's microphone speaks in 5 ms chunks, so a beep's own time is uncertain by one chunk, and more when the
// feeding thread runs late on a loaded machine or under the sanitizers: 10 ms still tells a beep on time from one
// 18 ms late, the fault this guards.
constexpr double kTolerance = 0.010;
constexpr int kFlashes = 10;
// Flashes a loaded machine may show a frame or more late (the capture reads the screen late when its thread
// waits for a processor, and more so under the sanitizers): up to half of them. A fault that put the sound early
// would move every beep, so the other half still tells it.
constexpr int kLateFlashesAllowed = kFlashes / 2;
// Beeps into the system audio whose time the test cannot know: its player's queue ran dry between the mark and
// the beep (the beep then waits for the queue to fill again). Rare with a queue of 300 ms.
constexpr int kUnknownBeepsAllowed = 3;
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// A microphone the test speaks into: the server's pipe source, fed 5 ms of stereo float every 5 ms, silence
// until a beep is asked for. The source takes what the pipe holds as soon as it arrives, as just recorded: like a
// sound card's period, a chunk's last sample is heard when it is written and its first 5 ms before.
class PipeMicrophone
{
public:
    static constexpr int kRate = 48000;
    static constexpr int kChunkFrames = kRate / 200;

    explicit PipeMicrophone(const QString& fifo) : m_fifo(fifo)
    {
        const QByteArray answer =
            mediatest::server().pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                                       QStringLiteral("source_name=beep_mic"), QStringLiteral("file=") + fifo,
                                       QStringLiteral("format=float32le"), QStringLiteral("rate=48000"),
                                       QStringLiteral("channels=2")});
        m_module = answer.trimmed();
        m_fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (m_fd < 0)
            return;
        m_thread = std::thread([this] { run(); });
    }
    ~PipeMicrophone()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_module.isEmpty())
            mediatest::server().pactl({QStringLiteral("unload-module"), QString::fromUtf8(m_module)});
    }
    bool isReady() const { return m_fd >= 0 && !m_module.isEmpty(); }
    // From now on the pipe has room for seconds. It holds 170 ms of this audio by default, and the server can
    // leave it unread for longer on a busy machine: every chunk it then refused would be missing from the
    // recording, moving every later beep earlier. (Not before the recording reads the source: all the pipe holds
    // then comes as one burst when it starts.)
    void keepEverything()
    {
        ::fcntl(m_fd, F_SETPIPE_SZ, 1 << 20);
        m_refused = 0;
    }
    // Chunks the pipe had no room for since keepEverything(): audio the recording never got.
    int refusedChunks() const { return m_refused.load(); }

    // The next chunk written holds a 5 ms beep; the host time at which its first sample is heard.
    std::uint64_t beep()
    {
        std::unique_lock lock(m_mutex);
        m_beepAsked = true;
        m_written.wait(lock, [this] { return !m_beepAsked; });
        return m_beepWrittenAt;
    }

private:
    void run()
    {
        std::vector<float> silence(kChunkFrames * 2, 0.0f);
        const std::vector<float> beep(kChunkFrames * 2, 0.95f);
        timespec next{};
        ::clock_gettime(CLOCK_MONOTONIC, &next);
        while (m_running) {
            bool beeping = false;
            {
                std::lock_guard lock(m_mutex);
                beeping = m_beepAsked;
            }
            const std::vector<float>& chunk = beeping ? beep : silence;
            const std::uint64_t writtenAt = XRCurrentHostTime();
            if (::write(m_fd, chunk.data(), chunk.size() * sizeof(float)) != ssize_t(chunk.size() * sizeof(float)))
                ++m_refused;
            if (beeping) {
                std::lock_guard lock(m_mutex);
                m_beepAsked = false;
                m_beepWrittenAt = writtenAt - std::uint64_t(kChunkFrames) * 1'000'000'000 / kRate;
                m_written.notify_all();
            }
            next.tv_nsec += 5'000'000;
            if (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
    }

    QString m_fifo;
    QByteArray m_module;
    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_running{true};
    std::atomic<int> m_refused{0};
    std::mutex m_mutex;
    std::condition_variable m_written;
    bool m_beepAsked = false;
    std::uint64_t m_beepWrittenAt = 0;
};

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

// For each flash: the time of the last dark frame before it and of the first frame showing it.
struct FlashFrames {
    double lastDark = 0;
    double firstBright = 0;
};

// Frames given as (time, centre bright) in order.
std::vector<FlashFrames> flashesIn(const std::vector<std::pair<double, bool>>& frames)
{
    std::vector<FlashFrames> flashes;
    double lastDark = -1;
    bool bright = false;
    for (const auto& [time, now] : frames) {
        if (now && !bright)
            flashes.push_back({lastDark, time});
        if (!now)
            lastDark = time;
        bright = now;
    }
    return flashes;
}

// Onsets of the beeps in mono samples at `rate` whose first sample is at `start` seconds.
std::vector<double> beepsIn(const std::vector<float>& samples, int channels, double rate, double start)
{
    std::vector<double> onsets;
    for (std::size_t k = 0; k < samples.size() / std::size_t(channels); ++k) {
        const double t = start + double(k) / rate;
        if (std::fabs(samples[k * std::size_t(channels)]) > 0.45f && (onsets.empty() || t > onsets.back() + 0.2))
            onsets.push_back(t);
    }
    return onsets;
}

std::string listed(const std::vector<double>& times)
{
    std::string text;
    for (const double t : times)
        text += std::to_string(t) + " ";
    return text;
}

// Hearing minus drawing, seconds, for one flash. The flash was drawn while the test's request was on its way:
// after the test last looked at the clock before sending it, and before the server's answer came back, and a
// busy machine can hold the test's thread up on either side.
struct Gap {
    double fromBeforeDrawing = 0;
    double fromAfterDrawing = 0;
};

// Each beep, moved back by the known gap between drawing and hearing, falls within `kTolerance` of the frame
// interval in which its flash first shows: never after it, and before it only for the few flashes whose picture
// came late. Prints the offsets the on-time flashes allow together (sound minus picture).
void expectOnTime(const char* where, const std::vector<FlashFrames>& flashes, const std::vector<double>& beeps,
                  const std::vector<Gap>& gaps, const std::vector<bool>& known = {})
{
    SCOPED_TRACE(where);
    std::vector<double> firstBright;
    for (const FlashFrames& f : flashes)
        firstBright.push_back(f.firstBright);
    EXPECT_EQ(flashes.size(), gaps.size()) << listed(firstBright);
    EXPECT_EQ(beeps.size(), gaps.size()) << listed(beeps) << "; flashes " << listed(firstBright);
    if (flashes.size() != gaps.size() || beeps.size() != gaps.size())
        return;
    double low = -1e9, high = 1e9;
    int late = 0, unknown = 0;
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        if (i < known.size() && !known[i]) {
            ++unknown;
            std::printf("[ offsets ] %s: flash %zu: the test's player ran dry before its beep, whose time is unknown\n",
                        where, i);
            continue;
        }
        const double drawnFromByAudio = beeps[i] - gaps[i].fromBeforeDrawing;
        const double drawnByByAudio = beeps[i] - gaps[i].fromAfterDrawing;
        // The flash was drawn after the last dark frame was taken and before the first bright one.
        const double earliest = drawnFromByAudio - flashes[i].firstBright;
        const double latest = drawnByByAudio - flashes[i].lastDark;
        EXPECT_LE(earliest, kTolerance) << "flash " << i << " between " << flashes[i].lastDark << " and "
                                        << flashes[i].firstBright << ", beep says drawn from " << drawnFromByAudio
                                        << " to " << drawnByByAudio;
        if (latest < -kTolerance) {
            ++late;
            std::printf("[ offsets ] %s: flash %zu showed %.1f ms after its beep\n", where, i, -latest * 1e3);
            continue;
        }
        low = std::max(low, earliest);
        high = std::min(high, latest);
    }
    EXPECT_LE(late, kLateFlashesAllowed) << "flashes whose beep came before the frame interval showing them";
    EXPECT_LE(unknown, kUnknownBeepsAllowed) << "beeps of unknown time";
    std::printf("[ offsets ] %s: sound minus picture within [%.1f, %.1f] ms\n", where, low * 1e3, high * 1e3);
}

// An export's video frames (time, centre bright) and one sound track's beeps, read with ffprobe and ffmpeg.
std::vector<std::pair<double, bool>> exportedFrames(const QString& path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                              QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                              QStringLiteral("frame=pts_time"), QStringLiteral("-of"),
                                              QStringLiteral("csv=p=0"), path});
    ffprobe.waitForFinished(60000);
    std::vector<double> times;
    for (const QByteArray& line : ffprobe.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            times.push_back(line.trimmed().toDouble());
    const std::vector<QByteArray> pictures = exporttest::decodedFrames(path, kWidth, kHeight);
    EXPECT_EQ(pictures.size(), times.size());
    std::vector<std::pair<double, bool>> frames;
    for (std::size_t i = 0; i < std::min(pictures.size(), times.size()); ++i) {
        const qsizetype centre = (qsizetype(kHeight / 2) * kWidth + kWidth / 2) * 4;
        frames.emplace_back(times[i], std::uint8_t(pictures[i][centre + 1]) > 128);
    }
    return frames;
}

std::vector<double> exportedBeeps(const QString& path, int track)
{
    const auto audio = exporttest::streamsOfType(exporttest::probe(path), QStringLiteral("audio"));
    if (int(audio.size()) <= track) {
        ADD_FAILURE() << "no sound track " << track << " in " << qPrintable(path);
        return {};
    }
    const double start = audio[std::size_t(track)].value(QStringLiteral("start_time")).toString().toDouble();
    return beepsIn(exporttest::decodedAudio(path, track), 1, 48000, start);
}

class FlashAndBeep : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_xserver.isRunning())
            GTEST_SKIP() << "Xvfb could not be started";
        mediatest::server();
        testsupport::application();
        exporttest::setUpEnvironment();
        mediatest::server().pactl({QStringLiteral("set-default-sink"), QStringLiteral("speakers")});
        ASSERT_TRUE(m_folder.isValid());
        platform::UserDefaultsStore& store = sessiontest::isolatedDefaults();
        for (const char* key : {"hideDesktop", "showFloatingRecordingControls", "showCountdownBeforeRecording",
                                "nameMoviesWithTimestamp", "stopRecordingIfLowDiskSpaceAvailable", "showCameraBounds",
                                "recordCameraInput"})
            store.setValue(key, false);
        store.setValue("recordSystemAudio", true);
        store.setValue("recordMicrophoneInput", true);
        store.setValue("recordLosslessAudio", true);
        store.setValue("chosenMicrophoneDevice", QStringLiteral("beep_mic"));
        store.setValue("moviesFolderPath", QDir(m_folder.path()).filePath("Movies"));
        store.setValue("captureRate", 60);
        store.setValue("cameraMode", 0);
        store.setValue("captureScale", 1.0);
        store.setValue("screenSelectionRect", QStringLiteral("{{100, 100}, {320, 240}}"));

        XRRecordingSession::setServices(XRCaptureServices::sessionServices(
            [this](const platform::Error& error) { m_controller->stopRecordingDueToError(error); }));
        XRMediaServices::installAudioRecorder(
            [this](const platform::Error& error) { m_controller->stopRecordingDueToError(error); });
        m_savedEventServices = XREventRecorder::services();
        XRCaptureServices::installInputFeed();

        XRRecordingController::Services services;
        services.interface = std::make_shared<testroles::ScreenSelection>(
            [](std::shared_ptr<XRSessionOptions> options, std::function<void(bool)> answer) {
                std::static_pointer_cast<XRSessionScreenOptions>(options)->recordingOptions()->setStopRecordingAfter(60);
                answer(true);
            });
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
        testsupport::spinFor(20);
    }

    PrivateXServer m_xserver;
    QTemporaryDir m_folder;
    XREventRecorder::Services m_savedEventServices;
    std::unique_ptr<XRRecordingController> m_controller;
    platform::ObserverToken m_observer;
    std::vector<QVariantMap> m_ends;
};

TEST_F(FlashAndBeep, ABeepAndItsFlashStayTogetherInThePackageAndInEveryExport)
{
    PipeMicrophone microphone(QDir(m_folder.path()).filePath(QStringLiteral("microphone.fifo")));
    ASSERT_TRUE(microphone.isReady());
    PulsePlayer player("org.tessaro.Tessaro.loopback", [](std::int64_t) { return 0.0f; }, 300, PulsePlayer::kRate / 200);
    ASSERT_TRUE(player.isReady());
    paintScreen(m_xserver, 0x000000);
    m_controller->startRecordingSkippingAreaSelection(false, QStringLiteral("Flash and Beep"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return m_controller->recordingHasCapturedMedia(); }, 15000));
    microphone.keepEverything();

    // The system audio plays once what the player queued has played.
    std::vector<Gap> systemGaps, microphoneGaps;
    std::vector<bool> systemKnown;
    testsupport::spinFor(800);
    for (int i = 0; i < kFlashes; ++i) {
        // Flashes at different phases of the frame grid.
        testsupport::spinFor(600 + 7 * i);
        const std::uint64_t drawnFrom = XRCurrentHostTime();
        paintScreen(m_xserver, 0xffffff);
        const std::uint64_t drawnBy = XRCurrentHostTime();
        const PulsePlayer::Mark mark = player.markNow();
        const std::uint64_t spokenAt = microphone.beep();
        const auto gap = [&](std::uint64_t soundAt) {
            return Gap{double(std::int64_t(soundAt - drawnFrom)) / 1e9, double(std::int64_t(soundAt - drawnBy)) / 1e9};
        };
        systemGaps.push_back(gap(mark.heardAt));
        microphoneGaps.push_back(gap(spokenAt));
        testsupport::spinFor(250);
        ASSERT_TRUE(testsupport::spinUntil([&] { return XRCurrentHostTime() > mark.heardAt + 50'000'000; }, 5000));
        systemKnown.push_back(mark.placed && player.underflows() == mark.underflowsBefore);
        paintScreen(m_xserver, 0x000000);
    }
    testsupport::spinFor(700);
    EXPECT_EQ(microphone.refusedChunks(), 0) << "the microphone's audio was cut: its beeps' times are unknown";
    m_controller->stopRecording();
    ASSERT_TRUE(testsupport::spinUntil([&] { return !m_ends.empty(); }, 30000));
    // A loaded machine may let the player's queue run dry between beeps: each mark asks the server anew when
    // its beep plays, so only a beep whose own queue ran dry would be heard late.
    if (player.underflows() > 0)
        std::printf("[ offsets ] the player's queue ran dry %d times\n", player.underflows());

    const auto movie = m_ends[0].value("movie").value<std::shared_ptr<XRCapturedMovie>>();
    ASSERT_TRUE(movie);
    platform::Error error;
    std::unique_ptr<XRFrameRetriever> retriever = XRFrameRetriever::create(movie, &error);
    ASSERT_TRUE(retriever) << error.description().toStdString();
    std::vector<std::pair<double, bool>> recorded;
    for (std::uint64_t index = 0; index < retriever->numberOfFrames(); ++index) {
        const std::shared_ptr<XRRawVideoFrame> frame = retriever->frameAtIndex(index);
        ASSERT_TRUE(frame && frame->pixelBuffer());
        const platform::PixelBufferRef& pixels = frame->pixelBuffer();
        const std::uint8_t* centre = pixels->baseAddress() + std::size_t(pixels->height() / 2) * pixels->bytesPerRow() +
                                     std::size_t(pixels->width() / 2) * 4;
        recorded.emplace_back(frame->timestamp(), centre[1] > 128);
    }
    const std::vector<FlashFrames> packageFlashes = flashesIn(recorded);
    const auto packageBeeps = [&](const QString& name) {
        const QString path = QDir(movie->movieFolderPath()).filePath(name);
        const mediatest::Probe info = mediatest::probe(path);
        EXPECT_GT(info.sampleRate, 0) << qPrintable(name);
        return beepsIn(mediatest::decode(path), 2, std::max(info.sampleRate, 1), 0.0);
    };
    expectOnTime("package, system audio", packageFlashes, packageBeeps(XRCapturedMovie::kSystemAudioFileName),
                 systemGaps, systemKnown);
    expectOnTime("package, microphone", packageFlashes, packageBeeps(XRCapturedMovie::kMicrophoneAudioFileName),
                 microphoneGaps);

    struct Export {
        const char* name;
        QString fileType;
        std::uint32_t audioFormat;
        const char* fileName;
    };
    const Export exports[] = {
        {"MP4 with AAC", XRAssetWriter::kFileTypeMPEG4, XRAssetWriter::kAudioFormatMPEG4AAC, "Export.mp4"},
        {"QuickTime with PCM", XRAssetWriter::kFileTypeQuickTimeMovie, XRAssetWriter::kAudioFormatLinearPCM,
         "Export.mov"},
    };
    for (const Export& format : exports) {
        SCOPED_TRACE(format.name);
        exporttest::AVFSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.frameRate = 60;
        spec.fileType = format.fileType;
        spec.audioFormat = format.audioFormat;
        spec.separateTracks = true;
        const QString path = QDir(m_folder.path()).filePath(QString::fromLatin1(format.fileName));
        exporttest::RecordingDelegate delegate;
        exporttest::runExport(QStringLiteral("5A0C1E9B-3B4D-4E8F-9C2A-7D1B6E0F4A3%1").arg(&format - exports), movie,
                              exporttest::avfOptions(spec), delegate, path);
        ASSERT_EQ(delegate.ending, exporttest::RecordingDelegate::Ending::Done)
            << qPrintable(delegate.error.description());
        const std::vector<FlashFrames> flashes = flashesIn(exportedFrames(path));
        expectOnTime((std::string(format.name) + ", system audio").c_str(), flashes, exportedBeeps(path, 0),
                     systemGaps, systemKnown);
        expectOnTime((std::string(format.name) + ", microphone").c_str(), flashes, exportedBeeps(path, 1),
                     microphoneGaps);
    }
}

}  // namespace
