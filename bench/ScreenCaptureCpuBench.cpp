// CPU time per recorded second of screen capture at 1920 x 1080, 30 fps, on a Wayland session: the portal's
// PipeWire stream and the X11 stream (on XWayland) beside `ffmpeg -f x11grab` on the same XWayland screen.
//
// Two workloads are painted by a child process into a full-screen XWayland window: "typing" (a few glyph-sized
// cells change per frame) and "full motion" (every pixel changes every frame). Only the capture is measured:
// frames are taken from the stream and let go, nothing is encoded, and ffmpeg writes to its null muxer. The
// compositor's and the portal's own work is not counted for any of the three.
//
// Runs itself inside scripts/with-wayland-session when started outside a Wayland session.

#include "app/capture/core/XRScreen.h"
#include "app/capture/portal/XRScreenFrameStreamPortal.h"
#include "app/capture/x11/XRScreenFrameStreamSCK.h"
#include "platform/UserDefaultsStore.h"
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFramesPerSecond = 30;
constexpr double kSeconds = 5.0;

// Runs the main loop (the streams' completions arrive there) for `ms`, asleep while nothing happens, so the
// waiting itself costs no CPU time.
void pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The painter: a window over the whole XWayland screen, drawn 30 times a second until killed.
int paint(const char* workload)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, kWidth, kHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(connection, window);
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, window, 0, nullptr);
    xcb_flush(connection);
    const bool full = std::strcmp(workload, "full") == 0;
    // Rows sent in bands: one request may not exceed the server's maximum request length.
    constexpr int kBandRows = 64;
    std::vector<std::uint32_t> band(std::size_t(kWidth) * kBandRows);
    std::vector<std::uint32_t> cell(12 * 20);
    auto next = std::chrono::steady_clock::now();
    for (std::uint32_t frame = 0;; ++frame) {
        if (full) {
            for (int top = 0; top < kHeight; top += kBandRows) {
                const int rows = std::min(kBandRows, kHeight - top);
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < kWidth; ++x)
                        band[std::size_t(y) * kWidth + x] = (x + frame * 7) * 0x010203u ^ (top + y) * 0x030201u;
                xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, kWidth, rows, 0, top, 0,
                              screen->root_depth, std::uint32_t(kWidth * rows * 4),
                              reinterpret_cast<const std::uint8_t*>(band.data()));
            }
        } else {
            // A line of text being typed: one new glyph cell per frame, wrapping down the screen.
            for (std::size_t i = 0; i < cell.size(); ++i)
                cell[i] = ((i * 31 + frame * 17) % 7 == 0) ? 0x000000u : 0xffffffu;
            const int column = int(frame % 150), line = int(frame / 150) % 50;
            xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, 12, 20, 20 + column * 12,
                          20 + line * 20, 0, screen->root_depth, std::uint32_t(cell.size() * 4),
                          reinterpret_cast<const std::uint8_t*>(cell.data()));
        }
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

struct Result {
    double cpuPerSecond = -1;
    std::uint64_t frames = 0;
};

// Runs one of our streams for kSeconds and measures this process's CPU time meanwhile.
Result measureStream(std::unique_ptr<XRScreenFrameStream> stream)
{
    DropDelegate delegate;
    stream->setDelegate(&delegate);
    stream->setCaptureScaleFactor(1.0, QRectF(0, 0, kWidth, kHeight));
    std::atomic<int> prepared{0};
    stream->prepare([&](std::optional<platform::Error> error) {
        if (error)
            std::fprintf(stderr, "prepare: %s\n", qPrintable(error->description()));
        prepared = error ? 2 : 1;
    });
    for (int i = 0; i < 1000 && prepared == 0; ++i)
        pump(10);
    if (prepared != 1)
        return {};
    stream->startIfNeeded();
    for (int i = 0; i < 500 && !delegate.started && !delegate.failed; ++i)
        pump(10);
    // Past the negotiation and the first pictures, whose buffers are new (and fault their pages in): the
    // figures are those of a recording under way.
    pump(3000);
    const std::uint64_t framesBefore = stream->numberOfFramesReceived();
    const double before = bench::selfCpuSeconds();
    pump(int(kSeconds * 1000));
    const double cpu = bench::selfCpuSeconds() - before;
    const std::uint64_t frames = stream->numberOfFramesReceived() - framesBefore;
    stream->stop();
    for (int i = 0; i < 300 && !delegate.stopped; ++i)
        pump(10);
    stream.reset();
    if (delegate.failed)
        return {};
    return {cpu / kSeconds, frames};
}

Result measureFfmpeg(const QString& display)
{
    const double before = bench::childrenCpuSeconds();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("x11grab"),
                  QStringLiteral("-framerate"), QString::number(kFramesPerSecond), QStringLiteral("-video_size"),
                  QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), QStringLiteral("-i"), display,
                  QStringLiteral("-t"), QString::number(kSeconds), QStringLiteral("-f"), QStringLiteral("null"),
                  QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(int(kSeconds * 1000) + 30000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg: %s\n", ffmpeg.readAllStandardError().constData());
        return {};
    }
    return {(bench::childrenCpuSeconds() - before) / kSeconds, std::uint64_t(kSeconds * kFramesPerSecond)};
}

// The XWayland display sway started for its clients, asked of sway itself.
QString xwaylandDisplay(const QString& scratch)
{
    const QString file = QDir(scratch).filePath(QStringLiteral("display"));
    QProcess::execute(QStringLiteral("swaymsg"), {QStringLiteral("exec"), QStringLiteral("echo $DISPLAY > ") + file});
    for (int i = 0; i < 100; ++i) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly)) {
            const QString display = QString::fromUtf8(f.readAll()).trimmed();
            if (!display.isEmpty())
                return display;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

void printRow(const char* backend, const char* workload, const Result& result, const Result& ffmpeg)
{
    if (result.cpuPerSecond < 0) {
        std::printf("%-22s %-12s %10s\n", backend, workload, "failed");
        return;
    }
    std::printf("%-22s %-12s %10.3f %8llu", backend, workload, result.cpuPerSecond,
                static_cast<unsigned long long>(result.frames));
    if (ffmpeg.cpuPerSecond > 0)
        std::printf(" %8.2f", result.cpuPerSecond / ffmpeg.cpuPerSecond);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--paint") == 0)
        return paint(argv[2]);
    if (qEnvironmentVariableIntValue("TESSARO_WAYLAND_SESSION") != 1) {
        if (qEnvironmentVariableIsSet("TESSARO_BENCH_INNER")) {
            std::fprintf(stderr, "no headless Wayland session could be started\n");
            return 1;
        }
        qputenv("TESSARO_BENCH_INNER", "1");
        qputenv("TESSARO_WAYLAND_OUTPUT_SIZE", QByteArray::number(kWidth) + "x" + QByteArray::number(kHeight));
        const std::string script = std::string(TESSARO_SOURCE_DIR) + "/scripts/with-wayland-session";
        std::vector<char*> args{const_cast<char*>(script.c_str())};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(script.c_str(), args.data());
        std::perror("with-wayland-session");
        return 1;
    }

    QCoreApplication app(argc, argv);
    QTemporaryDir scratch;
    const QString display = xwaylandDisplay(scratch.path());
    if (display.isEmpty()) {
        std::fprintf(stderr, "sway started no XWayland (is xwayland installed?)\n");
        return 1;
    }
    qputenv("DISPLAY", display.toUtf8());
    QTemporaryDir defaultsFolder;
    platform::UserDefaultsStore defaults(QStringLiteral("org.tessaro.bench"), defaultsFolder.path());

    std::printf("CPU seconds per recorded second, %d x %d at %d fps, %.0f s each; ratio to ffmpeg x11grab\n", kWidth,
                kHeight, kFramesPerSecond, kSeconds);
    std::printf("%-22s %-12s %10s %8s %8s\n", "back end", "workload", "cpu/s", "frames", "/ffmpeg");
    for (const char* workload : {"typing", "full"}) {
        QProcess painter;
        painter.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--paint"), QString::fromLatin1(workload)});
        painter.waitForStarted();
        pump(1000);

        const Result ffmpeg = measureFfmpeg(display);
        printRow("ffmpeg x11grab", workload, ffmpeg, ffmpeg);

        std::uint32_t displayID = 0;
        platform::Error error;
        const std::vector<XRScreen> screens = XRScreen::screens(&error);
        if (!screens.empty())
            displayID = screens.front().displayID;
        printRow("X11 stream (XWayland)", workload,
                 measureStream(XRScreenFrameStreamSCK::create(nullptr, displayID, XRScreenContentFilterOptions(),
                                                              kFramesPerSecond, nullptr, &error)),
                 ffmpeg);

        XRScreenFrameStreamPortal::Services services;
        services.defaults = &defaults;
        printRow("portal + PipeWire", workload,
                 measureStream(XRScreenFrameStreamPortal::create(nullptr, displayID, XRScreenContentFilterOptions(),
                                                                 kFramesPerSecond, nullptr, &error, services)),
                 ffmpeg);
        painter.kill();
        painter.waitForFinished();
    }
    return 0;
}
