// An export of a real recording: 2 s of a window whose square moves, recorded by the screen recorder on an X
// server of the test's own, with sine sound files beside it; exported to H.264 MP4 and read back by ffprobe and
// ffmpeg, its pictures against the compositor's own.

#include "ExportTestSupport.h"

#include "app/capture/recorder/XRClassicScreenRecorder.h"
#include "app/capture/core/XRScreenRecordingOptions.h"
#include "app/capture/recorder/XRScreenRecordingOptionsContext.h"
#include "app/capture/core/XRCaptureSession.h"
#include "app/capture/core/XRRecordingClock.h"
#include "app/capture/x11/XRScreenFrameStreamSCK.h"
#include "app/store/library/XRCapturedMovieInfo.h"
#include "app/store/support/XRHostTime.h"
#include "platform/DispatchQueue.h"
#include "platform/PropertyList.h"
#include "platform/X11Screens.h"
#include "tests/common/PrivateXServer.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace exporttest;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr double kFramesPerSecond = 30.0;
const QRect kWindowRect(100, 120, kWidth, kHeight);

// A window of the test's own on the X server; each picture is drawn into a pixmap and copied in at once.
class Window
{
public:
    Window(xcb_connection_t* connection, xcb_window_t root) : m_connection(connection)
    {
        m_window = xcb_generate_id(connection);
        const std::uint32_t values[] = {0, 1};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, m_window, root, std::int16_t(kWindowRect.x()),
                          std::int16_t(kWindowRect.y()), kWidth, kHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection, m_window);
        m_pixmap = xcb_generate_id(connection);
        xcb_create_pixmap(connection, 24, m_pixmap, m_window, kWidth, kHeight);
        m_gc = xcb_generate_id(connection);
        xcb_create_gc(connection, m_gc, m_window, 0, nullptr);
        sync();
    }
    ~Window()
    {
        xcb_free_gc(m_connection, m_gc);
        xcb_free_pixmap(m_connection, m_pixmap);
        xcb_destroy_window(m_connection, m_window);
        sync();
    }
    void show(const QImage& image)
    {
        const int rowsPerRequest = 60000 / kWidth;
        for (int y = 0; y < kHeight; y += rowsPerRequest) {
            const int rows = std::min(rowsPerRequest, kHeight - y);
            xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_pixmap, m_gc, kWidth, rows, 0, std::int16_t(y), 0,
                          24, std::uint32_t(kWidth * rows * 4), image.constScanLine(y));
        }
        xcb_copy_area(m_connection, m_pixmap, m_window, m_gc, 0, 0, 0, 0, kWidth, kHeight);
        sync();
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t* m_connection;
    xcb_window_t m_window = 0;
    xcb_pixmap_t m_pixmap = 0;
    xcb_gcontext_t m_gc = 0;
};

class StopWaiter : public XRScreenRecorderDelegate
{
public:
    void screenRecorderStartingAtHostTime(XRScreenRecorder*, std::uint64_t) override {}
    void screenRecorderResumingAtHostTime(XRScreenRecorder*, std::uint64_t) override {}
    void screenRecorderDidPauseRecording(XRScreenRecorder*) override {}
    void screenRecorderDidStopRecording(XRScreenRecorder*) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }
    bool waitForStop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_stopped; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopped = false;
};

QImage picture(int n)
{
    auto buffer = platform::PixelBuffer::create(kWidth, kHeight, platform::PixelFormat::BGRA32);
    paintMovingSquare(*buffer, n, kWidth, kHeight);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(image.scanLine(y), buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow(), kWidth * 4);
    return image;
}

TEST(CapturedRecordingExport, ARealRecordingExportsToH264ThatReadsBackAsTheCompositorMadeIt)
{
    setUpEnvironment();
    PrivateXServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "Xvfb could not be started";
    QTemporaryDir folder;
    const QString packagePath = folder.filePath(QStringLiteral("Recording.plmovie"));
    ASSERT_TRUE(QDir().mkpath(packagePath));
    Window window(server.connection(), server.root());
    window.show(picture(0));

    // The window's area on the primary monitor, as the controller fills the options.
    auto x11Screens = platform::X11Screens::open(nullptr);
    ASSERT_TRUE(x11Screens);
    const QRect primary = x11Screens->primaryGeometry();
    const std::optional<XRScreen> screen = XRScreen::screenWithDisplayID(x11Screens->monitors().front().displayID);
    ASSERT_TRUE(screen);
    auto recordingOptions = std::make_shared<XRScreenRecordingOptions>();
    recordingOptions->setScreen(screen, platform::X11Screens::globalRectFromX11(QRectF(kWindowRect), primary), false,
                                1.0);
    recordingOptions->setNumberOfFramesPerSecond(kFramesPerSecond);
    recordingOptions->setVideoCodec(XRVideoCodecPLJ1, {{XRScreenRecordingOptions::kRecordingQualityLevelOptionKey, 5}});
    auto clock = std::make_shared<XRRecordingClock>();
    auto context = std::make_shared<XRScreenRecordingOptionsContext>(recordingOptions, clock, primary.height());
    auto captureSession = std::make_shared<XRCaptureSession>();
    const platform::DispatchQueue mainQueue(QStringLiteral("test main"));
    XRClassicScreenRecorder::Environment environment;
    environment.mainQueue = mainQueue;
    // The stream's display request and watchdog answer on the test's stand-in for the main queue, since this
    // thread waits for the preparation.
    environment.streamFactory = [&](const std::shared_ptr<XRCaptureSession>& session, const XRScreen& recorded,
                                    double frameRate, platform::Error* streamError) -> std::unique_ptr<XRScreenFrameStream> {
        XRScreenFrameStreamSCK::Services services;
        services.mainQueue = mainQueue;
        return XRScreenFrameStreamSCK::create(session, recorded.displayID, XRScreenContentFilterOptions(), frameRate,
                                              clock, streamError, services);
    };
    StopWaiter delegate;
    auto recorder = std::make_unique<XRClassicScreenRecorder>(packagePath, &delegate, std::move(environment));
    recorder->setCaptureSession(captureSession);
    std::mutex prepareMutex;
    std::condition_variable prepared;
    std::optional<bool> prepareResult;
    mainQueue.sync([&] {
        recorder->prepareToRecordWithOptions(context, [&](bool ok, std::optional<platform::Error> error) {
            if (error)
                ADD_FAILURE() << qPrintable(error->description());
            std::lock_guard<std::mutex> lock(prepareMutex);
            prepareResult = ok;
            prepared.notify_all();
        });
    });
    {
        std::unique_lock<std::mutex> lock(prepareMutex);
        ASSERT_TRUE(prepared.wait_for(lock, std::chrono::seconds(30), [&] { return prepareResult.has_value(); }));
        ASSERT_TRUE(*prepareResult);
    }
    // The info file as the recording session leaves it for the recorder to finish; the sound files are the
    // audio recorders' part.
    platform::Error error;
    ASSERT_TRUE(XRCapturedMovieInfo::writeInfoFile(
        QDir(packagePath).filePath(QStringLiteral("Info.plist")),
        {{XRCapturedMovieUUIDKey, QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC96501")},
         {XRCapturedMoviePLVersionKey, QStringLiteral("1")},
         {XRCapturedMovieDateKey, QDateTime::currentDateTimeUtc()},
         {XRCapturedMovieCaptureRateKey, kFramesPerSecond},
         {XRCapturedMovieHasVideoKey, true},
         {XRCapturedMovieHasAudioKey, true},
         {XRCapturedMovieIsValidKey, false},
         {XRCapturedMovieColorProfileData, recorder->colorProfileData()}},
        &error))
        << qPrintable(error.description());
    ASSERT_TRUE(writeSine(QDir(packagePath).filePath(XRCapturedMovie::kSystemAudioFileName), 440, 2.0));
    ASSERT_TRUE(writeSine(QDir(packagePath).filePath(XRCapturedMovie::kMicrophoneAudioFileName), 660, 2.0));

    captureSession->startRunning();
    const std::uint64_t start = XRCurrentHostTime() + XRConvertNanosToHostTime(250'000'000);
    clock->startAtHostTime(start);
    bool started = false;
    mainQueue.sync([&] { started = recorder->startRecordingAtHostTime(start, nullptr); });
    ASSERT_TRUE(started);
    // A new picture every 50 ms for the two seconds.
    const auto startPoint = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    for (int n = 1; n <= 40; ++n) {
        std::this_thread::sleep_until(startPoint + std::chrono::milliseconds(50 * n));
        window.show(picture(n));
    }
    std::this_thread::sleep_until(startPoint + std::chrono::milliseconds(2000));
    mainQueue.sync([&] { recorder->stopRecording(); });
    captureSession->stopRunning();
    ASSERT_TRUE(delegate.waitForStop());
    clock->stopAtHostTime(XRCurrentHostTime());
    const std::uint64_t recordedFrames = recorder->numberOfFramesRecorded();
    recorder.reset();
    ASSERT_GE(recordedFrames, 30u);

    const auto movie = XRCapturedMovie::initWithMovieFolderPath(packagePath, &error);
    ASSERT_TRUE(movie) << qPrintable(error.description());
    const QString destination = folder.filePath(QStringLiteral("Export.mp4"));
    AVFSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    const auto options = avfOptions(spec);
    RecordingDelegate exportDelegate;
    auto exporter = XRMovieExporter::create(QStringLiteral("0B7E3B52-8E0B-4C2E-9D62-1D0A7E3F0C11"), movie, options,
                                            &exportDelegate);
    ASSERT_TRUE(exporter->beginExportingToURL(QUrl::fromLocalFile(destination), nullptr));
    ASSERT_TRUE(exportDelegate.waitForEnding());
    ASSERT_EQ(exportDelegate.ending, RecordingDelegate::Ending::Done) << qPrintable(exportDelegate.error.description());

    const QJsonObject probed = probe(destination, {QStringLiteral("-count_frames")});
    const auto video = streamsOfType(probed, QStringLiteral("video"));
    ASSERT_EQ(video.size(), 1u);
    const QJsonObject v = video.front();
    EXPECT_EQ(v.value("codec_name").toString(), QStringLiteral("h264"));
    EXPECT_EQ(v.value("codec_tag_string").toString(), QStringLiteral("avc1"));
    EXPECT_EQ(v.value("width").toInt(), kWidth);
    EXPECT_EQ(v.value("height").toInt(), kHeight);
    EXPECT_EQ(v.value("time_base").toString(), QStringLiteral("1/3000"));
    EXPECT_EQ(v.value("color_space").toString(), QStringLiteral("bt709"));
    // One frame per 30th of the recording's duration, its last frame included.
    const int frames = v.value("nb_read_frames").toString().toInt();
    EXPECT_NEAR(frames, movie->duration() * kFramesPerSecond + 1, 1.0);
    const auto audio = streamsOfType(probed, QStringLiteral("audio"));
    ASSERT_EQ(audio.size(), 1u);
    std::vector<float> sound = decodedAudio(destination, 0);
    ASSERT_GT(sound.size(), 48000u);
    sound = std::vector<float>(sound.begin() + 12000, sound.end() - 12000);
    EXPECT_GT(toneAmplitude(sound, 440), 0.05);
    EXPECT_GT(toneAmplitude(sound, 660), 0.05);

    // The pictures are the compositor's, through the codec.
    const std::vector<QByteArray> decoded = decodedFrames(destination, kWidth, kHeight);
    ASSERT_EQ(int(decoded.size()), frames);
    // What was recorded is the window: its square has moved by the end.
    int moved = 0;
    for (qsizetype i = 0; i < decoded.front().size(); i += 4)
        moved += std::abs(int(std::uint8_t(decoded.front()[i + 1])) - int(std::uint8_t(decoded.back()[i + 1]))) > 60;
    EXPECT_GT(moved, 1000);
    std::size_t compositorFrames = 0;
    const double worst = worstPSNRAgainstCompositor(movie, options, kFramesPerSecond, decoded, &compositorFrames, &error);
    ASSERT_GE(worst, 0.0) << qPrintable(error.description());
    EXPECT_EQ(compositorFrames, decoded.size());
    EXPECT_GE(worst, 32.0);
}

}  // namespace
