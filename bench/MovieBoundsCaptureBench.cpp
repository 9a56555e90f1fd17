// CPU time per recorded second of capturing an area of the screen with the frame around it shown, its rectangle
// set at every status tick (30 a second, as the recording controller does), beside the same capture without the
// frame and beside `ffmpeg -f x11grab` of the same area. Once with the rectangle unchanged (a fixed area: every
// tick is an equal rectangle) and once moving a pixel per tick (an area that follows the mouse).
//
// One stream runs throughout; the frame is shown and hidden between segments of two seconds, every segment with
// the frame lies between two without it, and its ratio is to the mean of those two: a load that comes and goes
// reaches both sides alike, and the median of many segments is the figure. The same ratio of a segment without
// the frame to its neighbours without it is printed beside it: the noise alone. The X server's CPU is printed
// too: a window that moves costs the server as well.
//
// A child paints a line of text being typed over the whole screen; frames are taken from the stream and let go.
// Runs itself inside scripts/with-private-x-server when started without one.

#include "app/capture/core/XRScreen.h"
#include "app/capture/x11/XRScreenFrameStreamSCK.h"
#include "app/recording-ui/XRMovieBoundsWindow.h"
#include "bench/BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRectF>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFramesPerSecond = 30;
constexpr double kSeconds = 12.0;  // ffmpeg's run
// Segments with the frame, half of each kind, each between two without it.
constexpr int kFrameSegments = 32;
constexpr double kSegmentSeconds = 2.0;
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

// CPU time of this process, every thread, from the scheduler's own count (getrusage's split into user and
// system is sampled at the tick; the sum is what matters here, to the microsecond).
double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The X server's process id, from the credentials of a connection's socket; 0 when unknown.
pid_t xServerPid()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    pid_t pid = 0;
    if (!xcb_connection_has_error(connection)) {
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (getsockopt(xcb_get_file_descriptor(connection), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0)
            pid = credentials.pid;
    }
    xcb_disconnect(connection);
    return pid;
}

struct Segment {
    double seconds = 0;
    double cpuPerSecond = -1;
    double serverPerSecond = -1;
    std::uint64_t frames = 0;
};

// One stream for the whole run and one frame window, shown and hidden between segments: the segments differ
// only in what the frame does, never in a stream's setup or in which capture thread got which core.
class Rig
{
public:
    bool start()
    {
        platform::Error error;
        const std::vector<XRScreen> screens = XRScreen::screens(&error);
        if (screens.empty())
            return false;
        m_stream = XRScreenFrameStreamSCK::create(nullptr, screens.front().displayID, XRScreenContentFilterOptions(),
                                                  kFramesPerSecond, nullptr, &error);
        if (!m_stream)
            return false;
        m_stream->setDelegate(&m_delegate);
        m_stream->setCaptureScaleFactor(1.0, kArea);
        std::atomic<int> prepared{0};
        m_stream->prepare([&](std::optional<platform::Error> failure) { prepared = failure ? 2 : 1; });
        for (int i = 0; i < 1000 && prepared == 0; ++i)
            pump(10);
        if (prepared != 1)
            return false;
        m_window.reset(XRMovieBoundsWindow::windowWithFrame(QRectF(0, 0, kWidth, kHeight)));
        m_window->setScreenSelectionRect(kArea);
        // The status tick runs in every recording; with the frame it also hands the frame the capture
        // rectangle. The frame moves around the area while the stream keeps recording the same pixels.
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            if (m_frame == Frame::None)
                return;
            const int offset = m_frame == Frame::Moving ? (++m_step % 40) - 20 : 0;
            m_window->setScreenSelectionRect(kArea.translated(offset, 0));
        });
        m_tick.start(1000 / 30);
        m_stream->startIfNeeded();
        for (int i = 0; i < 500 && !m_delegate.started && !m_delegate.failed; ++i)
            pump(10);
        pump(2000);
        return m_delegate.started && !m_delegate.failed;
    }

    Segment measure(Frame frame, double seconds)
    {
        m_frame = frame;
        m_step = 0;
        if (frame == Frame::None) {
            m_window->orderOut();
        } else {
            m_window->setScreenSelectionRect(kArea);
            m_window->orderFront();
        }
        // Past the first picture of a newly shown frame: what is measured is its cost while a recording runs.
        pump(400);
        const std::uint64_t framesBefore = m_stream->numberOfFramesReceived();
        const double before = processCpuSeconds();
        const double serverBefore = m_server ? bench::processCpuSeconds(m_server) : 0;
        QElapsedTimer clock;
        clock.start();
        pump(int(seconds * 1000));
        // The time the segment really lasted: on a busy machine the loop comes back late.
        const double elapsed = double(clock.nsecsElapsed()) / 1e9;
        Segment segment;
        segment.seconds = elapsed;
        segment.cpuPerSecond = (processCpuSeconds() - before) / elapsed;
        if (m_server)
            segment.serverPerSecond = (bench::processCpuSeconds(m_server) - serverBefore) / elapsed;
        segment.frames = m_stream->numberOfFramesReceived() - framesBefore;
        if (m_delegate.failed)
            segment.cpuPerSecond = -1;
        return segment;
    }

    void stop()
    {
        m_tick.stop();
        if (m_stream) {
            m_stream->stop();
            for (int i = 0; i < 300 && !m_delegate.stopped; ++i)
                pump(10);
        }
        m_window.reset();
    }

private:
    // Declared before the stream, so that it outlives it.
    DropDelegate m_delegate;
    std::unique_ptr<XRScreenFrameStream> m_stream;
    std::unique_ptr<XRMovieBoundsWindow> m_window;
    QTimer m_tick;
    Frame m_frame = Frame::None;
    int m_step = 0;
    const pid_t m_server = xServerPid();
};

struct Result {
    double cpuPerSecond = -1;
    std::uint64_t frames = 0;
};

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

// The median and quartiles of the rounds' ratios: a loaded machine scatters single rounds both ways, the
// middle of many alternations is what the frame costs.
struct Spread {
    double low = 0, median = 0, high = 0;
};

Spread spreadOf(std::vector<double> ratios)
{
    if (ratios.empty())
        return {};
    std::sort(ratios.begin(), ratios.end());
    const auto at = [&](double q) { return ratios[std::size_t(std::lround(q * double(ratios.size() - 1)))]; };
    return {at(0.25), bench::median(ratios), at(0.75)};
}

void printSpread(const char* name, const Spread& spread)
{
    std::printf("  %-44s %7.3f   (quartiles %.3f – %.3f)\n", name, spread.median, spread.low, spread.high);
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

    std::printf("CPU seconds per recorded second, an area of %d x %d at %d fps; %d segments of %.1f s with the\n"
                "frame, each between two without it\n",
                kRootArea.width(), kRootArea.height(), kFramesPerSecond, kFrameSegments, kSegmentSeconds);
    const Result ffmpeg = measureFfmpeg();
    if (ffmpeg.cpuPerSecond < 0) {
        std::printf("ffmpeg x11grab failed\n");
        return 1;
    }
    Rig rig;
    if (!rig.start()) {
        std::printf("the stream did not start\n");
        return 1;
    }
    const std::string loadBefore = loadAverage();
    // Without, fixed, without, moving, without, fixed, …, without: a segment with the frame is compared with the
    // mean of the two beside it, which takes out a load that rises or falls across the three.
    std::vector<Frame> order{Frame::None};
    for (int i = 0; i < kFrameSegments; ++i) {
        order.push_back(i % 2 == 0 ? Frame::Fixed : Frame::Moving);
        order.push_back(Frame::None);
    }
    std::vector<Segment> segments;
    for (const Frame frame : order) {
        segments.push_back(rig.measure(frame, kSegmentSeconds));
        if (segments.back().cpuPerSecond < 0) {
            std::printf("the stream failed\n");
            return 1;
        }
    }
    rig.stop();

    const auto perFrame = [](const Segment& segment) {
        return segment.cpuPerSecond * segment.seconds / double(std::max<std::uint64_t>(1, segment.frames));
    };
    std::vector<double> ratios[3], perFrameRatios[3];
    double serverSeconds[3] = {}, wallSeconds[3] = {};
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const int kind = int(order[i]);
        if (segments[i].serverPerSecond >= 0) {
            serverSeconds[kind] += segments[i].serverPerSecond * segments[i].seconds;
            wallSeconds[kind] += segments[i].seconds;
        }
        // A run without the frame against the two runs without it nearest on either side: the noise alone, in
        // the same shape of comparison.
        const std::size_t distance = order[i] == Frame::None ? 2 : 1;
        if (i < distance || i + distance >= segments.size())
            continue;
        const Segment& before = segments[i - distance];
        const Segment& after = segments[i + distance];
        ratios[kind].push_back(segments[i].cpuPerSecond / ((before.cpuPerSecond + after.cpuPerSecond) / 2));
        perFrameRatios[kind].push_back(perFrame(segments[i]) / ((perFrame(before) + perFrame(after)) / 2));
    }
    const auto medianOf = [&](Frame frame, auto value) {
        std::vector<double> values;
        for (std::size_t i = 0; i < segments.size(); ++i)
            if (order[i] == frame)
                values.push_back(value(segments[i]));
        return bench::median(values);
    };
    // The server's CPU is counted in clock ticks, too coarse for one segment: its figure is the whole run's.
    const auto serverPerSecond = [&](Frame frame) {
        const int kind = int(frame);
        return wallSeconds[kind] > 0 ? serverSeconds[kind] / wallSeconds[kind] : -1.0;
    };
    std::printf("%-36s %10s %8s %12s %9s\n", "run (median of its segments)", "cpu/s", "frames/s", "X server/s", "/ffmpeg");
    std::printf("%-36s %10.4f %8.1f %12s %9.2f\n", "ffmpeg x11grab", ffmpeg.cpuPerSecond, double(ffmpeg.frames) / kSeconds,
                "", 1.0);
    const struct {
        const char* name;
        Frame frame;
    } rows[] = {{"X11 stream, no frame", Frame::None},
                {"X11 stream, frame, rect each tick", Frame::Fixed},
                {"X11 stream, frame moving each tick", Frame::Moving}};
    for (const auto& row : rows) {
        const double cpu = medianOf(row.frame, [](const Segment& segment) { return segment.cpuPerSecond; });
        const double rate = medianOf(row.frame, [](const Segment& segment) { return double(segment.frames) / segment.seconds; });
        std::printf("%-36s %10.4f %8.1f %12.4f %9.2f\n", row.name, cpu, rate, serverPerSecond(row.frame),
                    cpu / ffmpeg.cpuPerSecond);
    }
    std::printf("ratios to the runs without the frame on either side, median of the segments:\n");
    printSpread("no frame, against its neighbours (noise)", spreadOf(ratios[int(Frame::None)]));
    printSpread("frame, rect each tick (target <= 1.01)", spreadOf(ratios[int(Frame::Fixed)]));
    printSpread("frame, rect each tick, per frame", spreadOf(perFrameRatios[int(Frame::Fixed)]));
    printSpread("frame moving each tick", spreadOf(ratios[int(Frame::Moving)]));
    printSpread("frame moving each tick, per frame", spreadOf(perFrameRatios[int(Frame::Moving)]));
    if (serverPerSecond(Frame::None) > 0)
        std::printf("  %-44s %7.3f / %.3f\n", "X server, fixed / moving frame, whole run",
                    serverPerSecond(Frame::Fixed) / serverPerSecond(Frame::None),
                    serverPerSecond(Frame::Moving) / serverPerSecond(Frame::None));
    std::printf("load average before: %s, after: %s\n", loadBefore.c_str(), loadAverage().c_str());
    painter.kill();
    painter.waitForFinished();
    return 0;
}
