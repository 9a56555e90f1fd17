// CPU time per recorded second of capturing an area of the screen with the frame around it shown, its rectangle
// set at every status tick (30 a second, as the recording controller does), beside the same capture without the
// frame and beside `ffmpeg -f x11grab` of the same area. Once with the rectangle unchanged (a fixed area: every
// tick is an equal rectangle) and once moving a pixel per tick (an area that follows the mouse).
//
// A child paints a line of text being typed over the whole screen; frames are taken from the stream and let go.
// Runs itself inside scripts/with-private-x-server when started without one.

#include "app/capture/core/XRScreen.h"
#include "app/capture/x11/XRScreenFrameStreamSCK.h"
#include "app/recording-ui/XRMovieBoundsWindow.h"
#include "bench/BenchSupport.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRectF>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFramesPerSecond = 30;
constexpr double kSeconds = 12.0;
// The recorded area in screen coordinates (y up) and as root pixels (y down).
const QRectF kArea(320, 180, 1280, 720);
const QRect kRootArea(320, 1080 - 180 - 720, 1280, 720);

// The first three fields of /proc/loadavg.
std::string loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    return file.readAll().split(' ').mid(0, 3).join(' ').toStdString();
}

void pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int paint()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t values[] = {1};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, kWidth, kHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection, window);
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, window, 0, nullptr);
    xcb_flush(connection);
    std::vector<std::uint32_t> cell(12 * 20);
    auto next = std::chrono::steady_clock::now();
    for (std::uint32_t frame = 0;; ++frame) {
        for (std::size_t i = 0; i < cell.size(); ++i)
            cell[i] = ((i * 31 + frame * 17) % 7 == 0) ? 0x000000u : 0xffffffu;
        const int column = int(frame % 100), line = int(frame / 100) % 30;
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, 12, 20, 340 + column * 12, 200 + line * 20, 0,
                      screen->root_depth, std::uint32_t(cell.size() * 4), reinterpret_cast<const std::uint8_t*>(cell.data()));
        xcb_flush(connection);
        next += std::chrono::microseconds(1'000'000 / kFramesPerSecond);
        std::this_thread::sleep_until(next);
    }
}

class DropDelegate : public XRScreenFrameStreamDelegate
{
public:
    void screenFrameStreamDidStart(XRScreenFrameStream*) override { started = true; }
    void screenFrameStreamDidAddFrame(XRScreenFrameStream*) override {}
    void screenFrameStreamDidEncounterError(XRScreenFrameStream*, const platform::Error& error) override
    {
        std::fprintf(stderr, "stream error: %s\n", qPrintable(error.description()));
        failed = true;
    }
    void screenFrameStreamDidStop(XRScreenFrameStream*) override { stopped = true; }
    void screenFrameStreamFrameDimensionsDidChange(XRScreenFrameStream*, std::int32_t, std::int32_t) override {}
    std::atomic<bool> started{false}, failed{false}, stopped{false};
};

enum class Frame { None, Fixed, Moving };

struct Result {
    double cpuPerSecond = -1;
    std::uint64_t frames = 0;
};

Result measureStream(Frame frame)
{
    platform::Error error;
    const std::vector<XRScreen> screens = XRScreen::screens(&error);
    if (screens.empty())
        return {};
    std::unique_ptr<XRScreenFrameStream> stream = XRScreenFrameStreamSCK::create(
        nullptr, screens.front().displayID, XRScreenContentFilterOptions(), kFramesPerSecond, nullptr, &error);
    if (!stream)
        return {};
    DropDelegate delegate;
    stream->setDelegate(&delegate);
    stream->setCaptureScaleFactor(1.0, kArea);
    std::atomic<int> prepared{0};
    stream->prepare([&](std::optional<platform::Error> failure) { prepared = failure ? 2 : 1; });
    for (int i = 0; i < 1000 && prepared == 0; ++i)
        pump(10);
    if (prepared != 1)
        return {};
    std::unique_ptr<XRMovieBoundsWindow> window;
    if (frame != Frame::None) {
        window.reset(XRMovieBoundsWindow::windowWithFrame(QRectF(0, 0, kWidth, kHeight)));
        window->setScreenSelectionRect(kArea);
        window->orderFront();
    }
    // The status tick runs in every recording; with the frame it also hands the frame the capture rectangle.
    // The frame moves around the area while the stream keeps recording the same pixels: only the frame's own
    // work differs between the runs.
    QTimer tick;
    int step = 0;
    QRectF rect = kArea;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const int offset = frame == Frame::Moving ? (++step % 40) - 20 : 0;
        rect = kArea.translated(offset, 0);
        if (window)
            window->setScreenSelectionRect(rect);
    });
    tick.start(1000 / 30);
    stream->startIfNeeded();
    for (int i = 0; i < 500 && !delegate.started && !delegate.failed; ++i)
        pump(10);
    pump(2000);
    const std::uint64_t framesBefore = stream->numberOfFramesReceived();
    const double before = bench::selfCpuSeconds();
    pump(int(kSeconds * 1000));
    const double cpu = bench::selfCpuSeconds() - before;
    const std::uint64_t frames = stream->numberOfFramesReceived() - framesBefore;
    tick.stop();
    stream->stop();
    for (int i = 0; i < 300 && !delegate.stopped; ++i)
        pump(10);
    window.reset();
    if (delegate.failed)
        return {};
    return {cpu / kSeconds, frames};
}

Result measureFfmpeg()
{
    const double before = bench::childrenCpuSeconds();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("x11grab"),
                  QStringLiteral("-framerate"), QString::number(kFramesPerSecond), QStringLiteral("-video_size"),
                  QStringLiteral("%1x%2").arg(kRootArea.width()).arg(kRootArea.height()), QStringLiteral("-i"),
                  qEnvironmentVariable("DISPLAY") + QStringLiteral("+%1,%2").arg(kRootArea.x()).arg(kRootArea.y()),
                  QStringLiteral("-t"), QString::number(kSeconds), QStringLiteral("-f"), QStringLiteral("null"),
                  QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(int(kSeconds * 1000) + 30000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg: %s\n", ffmpeg.readAllStandardError().constData());
        return {};
    }
    return {(bench::childrenCpuSeconds() - before) / kSeconds, std::uint64_t(kSeconds * kFramesPerSecond)};
}

void printRow(const char* name, const Result& result, const Result& bare, const Result& ffmpeg)
{
    if (result.cpuPerSecond < 0) {
        std::printf("%-34s %10s\n", name, "failed");
        return;
    }
    std::printf("%-34s %10.4f %8llu", name, result.cpuPerSecond, static_cast<unsigned long long>(result.frames));
    if (bare.cpuPerSecond > 0) {
        // Per delivered frame as well: a run that happens to get fewer frames spends less for it.
        const double perFrame = (result.cpuPerSecond / double(std::max<std::uint64_t>(1, result.frames)))
                              / (bare.cpuPerSecond / double(std::max<std::uint64_t>(1, bare.frames)));
        std::printf(" %9.3f %9.3f", result.cpuPerSecond / bare.cpuPerSecond, perFrame);
    } else {
        std::printf(" %9s %9s", "", "");
    }
    if (ffmpeg.cpuPerSecond > 0)
        std::printf(" %8.2f", result.cpuPerSecond / ffmpeg.cpuPerSecond);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--paint") == 0)
        return paint();
    if (!qEnvironmentVariableIsSet("TESSARO_BENCH_INNER")) {
        qputenv("TESSARO_BENCH_INNER", "1");
        qputenv("TESSARO_XVFB_SIZE", QByteArray::number(kWidth) + "x" + QByteArray::number(kHeight));
        const std::string script = std::string(TESSARO_SOURCE_DIR) + "/scripts/with-private-x-server";
        std::vector<char*> args{const_cast<char*>(script.c_str())};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(script.c_str(), args.data());
        std::perror("with-private-x-server");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QProcess painter;
    painter.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--paint")});
    painter.waitForStarted();
    pump(1000);

    std::printf("CPU seconds per recorded second, an area of %d x %d at %d fps, %.0f s each; ratios to the run\n"
                "without the frame and to ffmpeg x11grab of the same area\n",
                kRootArea.width(), kRootArea.height(), kFramesPerSecond, kSeconds);
    std::printf("%-34s %10s %8s %9s %9s %8s\n", "run", "cpu/s", "frames", "/bare", "per frame", "/ffmpeg");
    const Result ffmpeg = measureFfmpeg();
    printRow("ffmpeg x11grab", ffmpeg, {}, ffmpeg);
    // The runs alternate (bare, fixed, moving, bare, …) so that a change of the machine's load reaches all three
    // alike; each row is the least of its five runs, as a loaded machine adds to the figures, never takes away.
    const Frame frames[] = {Frame::None, Frame::Fixed, Frame::Moving};
    Result best[3];
    const std::string loadBefore = loadAverage();
    for (int round = 0; round < 5; ++round)
        for (int kind = 0; kind < 3; ++kind) {
            const Result result = measureStream(frames[kind]);
            if (result.cpuPerSecond >= 0 && (best[kind].cpuPerSecond < 0 || result.cpuPerSecond < best[kind].cpuPerSecond))
                best[kind] = result;
        }
    printRow("X11 stream, no frame", best[0], best[0], ffmpeg);
    printRow("X11 stream, frame, rect each tick", best[1], best[0], ffmpeg);
    printRow("X11 stream, frame moving each tick", best[2], best[0], ffmpeg);
    std::printf("load average before: %s, after: %s\n", loadBefore.c_str(), loadAverage().c_str());
    painter.kill();
    painter.waitForFinished();
    return 0;
}
