// Recording a whole X11 screen with the screen recorder, beside ffmpeg's x11grab on the same screen and workload
// in the same run. For each screen size (an Xvfb of its own at 1920 x 1080 and at 3840 x 2160), workload (typing:
// glyphs drawn one by one into a small area; scroll: the whole screen moved up every frame; idle, on request:
// nothing drawn after the desktop) and frame rate (30 and 60), each recorder records for the same seconds while a fresh workload client, a process of its own, draws:
//   - ours, with the stream the recorder chooses (the asynchronous one wherever DAMAGE exists) and with the
//     session-driven one, into a temporary package;
//   - ffmpeg -f x11grab ... -c:v mjpeg, and -c:v libx264 -preset ultrafast.
// Printed: CPU seconds per recorded second of the recorder's process (getrusage of our process, which does not
// count the workload client; wait4 of ffmpeg), the X server's CPU in the same time, frames kept against the grid
// points of the recording, and megabytes per minute of what was written.
//
//   - ours again, with the phone remote-control link on and no phone connected (recorder "link", on request):
//     the frames offered to the link must cost under 1 % more CPU per frame than without it.
//   - ours through the recording controller (recorder "controller", on request): the application's whole path,
//     with its status timer, the whole screen at a fixed place; CPU of the steady part only. Its settings go to a
//     store of the benchmark's own.
// Usage: bench_ScreenCaptureBench [--help] [--seconds S] [--sizes 1080,2160] [--rates 30,60] [--workloads typing,scroll,idle]
//                                 [--recorders async,session,link,controller,mjpeg,x264]
//        bench_ScreenCaptureBench --loop N [--seconds S] [--sizes 1080] [--rates 60]: N full-screen scroll
//        recordings through the controller one after the other, and how many of them finished.
// (a --benchmark_filter=REGEX that does not match "ScreenCapture" skips the whole program).
// The program runs itself as the workload client: bench_ScreenCaptureBench --workload typing|scroll|idle --fps R.

#include "app/capture/core/XRCaptureSession.h"
#include "app/capture/recorder/XRSessionScreenOptions.h"
#include "app/capture/session/XRCaptureServices.h"
#include "app/capture/session/XRRecordingController.h"
#include "app/capture/recorder/XRClassicScreenRecorder.h"
#include "app/capture/core/XRRecordingClock.h"
#include "app/capture/core/XRScreen.h"
#include "app/capture/session-driven/XRScreenFrameStreamAVF.h"
#include "app/capture/x11/XRScreenFrameStreamSCK.h"
#include "app/media/remote/XRRemoteController.h"
#include "app/store/library/XRCapturedMovieInfo.h"
#include "app/store/video/XRFrameStreamer.h"
#include "app/store/support/XRHostTime.h"
#include "platform/Bundle.h"
#include "platform/DispatchQueue.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaultsStore.h"
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using bench::cpuSeconds;
using bench::processCpuSeconds;
using bench::selfCpuSeconds;

// ---------------------------------------------------------------------------------------------------------------
// The workload client (its own process).

// A screen image something like a desktop: soft gradient, windows with lines of "text".
std::vector<std::uint32_t> desktopPicture(int width, int height, unsigned seed)
{
    std::vector<std::uint32_t> pixels(std::size_t(width) * std::size_t(height));
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[std::size_t(y) * width + x] =
                (std::uint32_t(200 - y * 120 / height) << 16) | (std::uint32_t(90 + x * 100 / width) << 8) | 60u;
    for (int window = 0; window < 10; ++window) {
        const int w = width / 4 + int(random() % unsigned(width / 4)), h = height / 4 + int(random() % unsigned(height / 4));
        const int x0 = int(random() % unsigned(width - w)), y0 = int(random() % unsigned(height - h));
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                const bool text = (y - y0) % 18 < 12 && (x - x0) % 9 < 7 && (x - x0) > 10 && (random() & 3) != 0;
                const std::uint32_t v = text ? random() % 60 : 235u + std::uint32_t(window);
                pixels[std::size_t(y) * width + x] = v << 16 | v << 8 | v;
            }
    }
    return pixels;
}

void putImage(xcb_connection_t* connection, xcb_window_t root, xcb_gcontext_t gc, int x, int y, int width, int height,
              const std::uint32_t* pixels, int stride)
{
    const int rowsPerRequest = std::max(1, 60000 / width);
    std::vector<std::uint32_t> rows;
    for (int row = 0; row < height; row += rowsPerRequest) {
        const int count = std::min(rowsPerRequest, height - row);
        rows.resize(std::size_t(width) * count);
        for (int i = 0; i < count; ++i)
            std::memcpy(rows.data() + std::size_t(i) * width, pixels + std::size_t(row + i) * stride,
                        std::size_t(width) * 4);
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, gc, std::uint16_t(width), std::uint16_t(count),
                      std::int16_t(x), std::int16_t(y + row), 0, 24, std::uint32_t(rows.size() * 4),
                      reinterpret_cast<const std::uint8_t*>(rows.data()));
    }
}

void syncConnection(xcb_connection_t* connection)
{
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

std::atomic<bool> g_stopWorkload{false};

// Paints the desktop, says "ready" on stdout, then draws until SIGTERM. Typing: 12 glyphs a second (a quick
// typist) of 8 × 14 pixels into a 640 × 168 text area, a space every sixth, a new line at the edge, the area
// cleared when full. Scroll: every 1/fps the screen moves up 6 pixels and a new strip of the page comes in at the
// bottom. Idle: nothing after the desktop.
int runWorkload(const std::string& kind, double fps)
{
    std::signal(SIGTERM, [](int) { g_stopWorkload = true; });
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 2;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t root = screen->root;
    const int width = screen->width_in_pixels, height = screen->height_in_pixels;
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, root, 0, nullptr);
    const std::vector<std::uint32_t> desktop = desktopPicture(width, height, 7);
    putImage(connection, root, gc, 0, 0, width, height, desktop.data(), width);
    syncConnection(connection);
    std::printf("ready\n");
    std::fflush(stdout);

    const auto period = std::chrono::nanoseconds(kind == "scroll" ? std::int64_t(1e9 / fps) : 1'000'000'000 / 12);
    auto next = std::chrono::steady_clock::now();
    if (kind == "idle") {
        while (!g_stopWorkload)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else if (kind == "scroll") {
        constexpr int kStep = 6;
        // The page that scrolls in: another desktop picture, cycled.
        const std::vector<std::uint32_t> page = desktopPicture(width, height, 11);
        int pageRow = 0;
        while (!g_stopWorkload) {
            xcb_copy_area(connection, root, root, gc, 0, kStep, 0, 0, std::uint16_t(width),
                          std::uint16_t(height - kStep));
            putImage(connection, root, gc, 0, height - kStep, width, kStep, page.data() + std::size_t(pageRow) * width,
                     width);
            pageRow = (pageRow + kStep) % (height - kStep);
            syncConnection(connection);
            next += period;
            std::this_thread::sleep_until(next);
        }
    } else {
        constexpr int kGlyphW = 8, kGlyphH = 14, kColumns = 80, kLines = 12;
        const int areaX = width / 8, areaY = height / 6;
        std::mt19937 random(3);
        // 40 glyph shapes: random strokes in a 7 × 11 cell, ink on white.
        std::vector<std::vector<std::uint32_t>> glyphs(40, std::vector<std::uint32_t>(kGlyphW * kGlyphH, 0xffffff));
        for (auto& glyph : glyphs)
            for (int y = 1; y < 12; ++y)
                for (int x = 0; x < 7; ++x)
                    if (random() % 3 == 0)
                        glyph[std::size_t(y) * kGlyphW + x] = 0x202020;
        const std::vector<std::uint32_t> blank(std::size_t(kGlyphW * kColumns) * kGlyphH * kLines, 0xffffff);
        putImage(connection, root, gc, areaX, areaY, kGlyphW * kColumns, kGlyphH * kLines, blank.data(),
                 kGlyphW * kColumns);
        syncConnection(connection);
        int position = 0;
        while (!g_stopWorkload) {
            if (position == kColumns * kLines) {
                putImage(connection, root, gc, areaX, areaY, kGlyphW * kColumns, kGlyphH * kLines, blank.data(),
                         kGlyphW * kColumns);
                position = 0;
            }
            if (position % 6 != 5) {
                const auto& glyph = glyphs[random() % glyphs.size()];
                putImage(connection, root, gc, areaX + (position % kColumns) * kGlyphW,
                         areaY + (position / kColumns) * kGlyphH, kGlyphW, kGlyphH, glyph.data(), kGlyphW);
                syncConnection(connection);
            }
            ++position;
            next += period;
            std::this_thread::sleep_until(next);
        }
    }
    xcb_disconnect(connection);
    return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Processes.

// A child with stdout on a pipe (when asked) and stderr thrown away. It dies with the benchmark, so a benchmark
// that crashes or is killed leaves no X server, workload or ffmpeg running behind it.
pid_t spawn(const std::vector<std::string>& arguments, int* stdoutRead, int extraFd = -1)
{
    int fds[2] = {-1, -1};
    if (stdoutRead && ::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on: the benchmark has threads.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(127);
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        const int target = stdoutRead && extraFd >= 0 ? extraFd : 1;
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (stdoutRead) {
            // dup2 onto the same number keeps close-on-exec: clear it by hand then.
            if (fds[1] == target)
                ::fcntl(target, F_SETFD, 0);
            else
                ::dup2(fds[1], target);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (stdoutRead) {
        ::close(fds[1]);
        if (pid > 0)
            *stdoutRead = fds[0];
        else
            ::close(fds[0]);
    }
    return pid;
}

std::string readLine(int fd)
{
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// An Xvfb of the benchmark's own, with $DISPLAY pointing at it while the object lives.
class XServer
{
public:
    XServer(int width, int height)
    {
        int fd = -1;
        const std::string size = std::to_string(width) + "x" + std::to_string(height) + "x24";
        m_pid = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", size, "-nolisten", "tcp", "-noreset", "+extension",
                       "RANDR"},
                      &fd, 3);
        if (m_pid <= 0)
            return;
        const std::string number = readLine(fd);
        ::close(fd);
        if (number.empty())
            return;
        m_display = ":" + number;
        qputenv("DISPLAY", QByteArray::fromStdString(m_display));
    }
    ~XServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool isRunning() const { return !m_display.empty(); }
    pid_t pid() const { return m_pid; }
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// The workload client for one measured run: started and painted before the recorder starts, ended after.
class Workload
{
public:
    Workload(const std::string& kind, double fps)
    {
        int fd = -1;
        m_pid = spawn({QCoreApplication::applicationFilePath().toStdString(), "--workload", kind, "--fps",
                       std::to_string(fps)},
                      &fd);
        if (m_pid > 0) {
            m_ready = readLine(fd) == "ready";
            ::close(fd);
        }
        if (!m_ready) {
            int status = 0;
            if (m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid)
                m_failure = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                              : "signal " + std::to_string(WTERMSIG(status));
            m_pid = -1;
            return;
        }
        // Let the first drawing settle before anything records.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~Workload()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool isReady() const { return m_ready; }
    const std::string& failure() const { return m_failure; }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
    std::string m_failure = "not started";
};

// ---------------------------------------------------------------------------------------------------------------
// Measured runs.

struct Result {
    bool ok = false;
    double cpuPerSecond = 0;
    double serverCpuPerSecond = 0;
    std::uint64_t framesKept = 0;
    std::uint64_t gridPoints = 0;  // frames asked for: the grid points of the recording
    double megabytesPerMinute = 0;
    double seconds = 0;  // recorded
    std::string note;
    double load = 0;  // the machine's one-minute load average when the run ended
};

double loadAverage()
{
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : 0.0;
}

std::uint64_t folderBytes(const QString& path)
{
    std::uint64_t bytes = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        bytes += std::uint64_t(QFileInfo(it.next()).size());
    return bytes;
}

class BenchContext : public XRScreenRecordingContext
{
public:
    BenchContext(XRScreen screen, double fps) : m_screen(screen), m_fps(fps) {}
    XRScreen screen() const override { return m_screen; }
    double mainDisplayHeight() const override { return m_screen.frame.height(); }
    XRCaptureRect captureRect() const override
    {
        const QRectF whole(0, 0, m_screen.frame.width(), m_screen.frame.height());
        return {whole, whole};
    }
    bool recordFullRetina() const override { return false; }
    std::int32_t initialCameraMode() const override { return 0; }
    double captureScale() const override { return 1.0; }
    double numberOfFramesPerSecond() const override { return m_fps; }
    std::uint32_t videoCodec() const override { return XRVideoCodecPLJ1; }
    QVariantMap videoCodecOptions() const override { return {}; }
    std::shared_ptr<XRRecordingClock> recordingClock() const override { return m_clock; }

private:
    XRScreen m_screen;
    double m_fps;
    std::shared_ptr<XRRecordingClock> m_clock = std::make_shared<XRRecordingClock>();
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
    bool wait(std::chrono::seconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return m_stopped; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopped = false;
};

// The screen recorder as the recording session drives it: prepared and started on the main queue, the start
// 0.2 s ahead, stopped after `seconds`; CPU counted from the preparation to the end of the finish.
Result recordOurs(bool asynchronous, double fps, double seconds, pid_t serverPid, bool withRemoteLink = false)
{
    Result result;
    // The phone link as the application has it: on, taking every frame, with no phone connected. Its settings
    // and key stay in a folder of the run's own.
    QTemporaryDir linkFolder;
    struct Link {
        std::unique_ptr<platform::UserDefaultsStore> defaults;
        std::unique_ptr<XRRemoteController> controller;
        // Both are the main thread's objects: they go there too.
        ~Link()
        {
            if (controller || defaults)
                platform::DispatchQueue::main().sync([&] {
                    controller.reset();
                    defaults.reset();
                });
        }
    } link;
    if (withRemoteLink) {
        platform::DispatchQueue::main().sync([&] {
            link.defaults = std::make_unique<platform::UserDefaultsStore>(platform::kApplicationBundleIdentifier,
                                                                          linkFolder.path());
            XRRemoteController::Services services;
            services.defaults = link.defaults.get();
            services.identityKeyPath = linkFolder.filePath(QStringLiteral("identity"));
            link.controller = std::make_unique<XRRemoteController>(services);
            link.controller->installThumbnailHook();
        });
    }
    platform::Error error;
    const std::vector<XRScreen> screens = XRScreen::screens(&error);
    if (screens.empty()) {
        result.note = "no screen";
        return result;
    }
    QTemporaryDir package;
    const auto context = std::make_shared<BenchContext>(screens.front(), fps);
    const auto session = std::make_shared<XRCaptureSession>();
    // The application's stream is the pacer's own choice (the asynchronous one wherever DAMAGE exists); the
    // session-driven one is asked for by name.
    XRClassicScreenRecorder::Environment environment;
    if (!asynchronous) {
        environment.streamFactory = [](const std::shared_ptr<XRCaptureSession>& captureSession,
                                       const XRScreen& screen, double frameRate, platform::Error* streamError) {
            return std::unique_ptr<XRScreenFrameStream>(
                XRScreenFrameStreamAVF::create(captureSession, screen.displayID, frameRate, streamError));
        };
    }
    StopWaiter waiter;
    const platform::DispatchQueue main = platform::DispatchQueue::main();

    const double serverBefore = processCpuSeconds(serverPid);
    const double before = selfCpuSeconds();
    auto recorder = std::make_unique<XRClassicScreenRecorder>(package.path(), &waiter, environment);
    recorder->setCaptureSession(session);
    std::mutex mutex;
    std::condition_variable prepared;
    std::optional<bool> preparedOk;
    main.sync([&] {
        recorder->prepareToRecordWithOptions(context, [&](bool success, std::optional<platform::Error>) {
            std::lock_guard<std::mutex> lock(mutex);
            preparedOk = success;
            prepared.notify_all();
        });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!prepared.wait_for(lock, std::chrono::seconds(15), [&] { return preparedOk.has_value(); }) ||
            !*preparedOk) {
            result.note = "preparation failed";
            main.sync([&] { recorder.reset(); });
            return result;
        }
    }
    const std::uint64_t start = XRCurrentHostTime() + XRConvertNanosToHostTime(200'000'000);
    bool started = false;
    main.sync([&] {
        context->recordingClock()->startAtHostTime(start);
        started = recorder->startRecordingAtHostTime(start, nullptr);
        session->startRunning();
    });
    if (!started) {
        result.note = "start failed";
        main.sync([&] { recorder.reset(); });
        return result;
    }
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::int64_t(seconds * 1e9) + 200'000'000));
    const double recorded = context->recordingClock()->recordingTimeNow();
    // The recording session's order: the recorder, then the capture session it may read from.
    main.sync([&] {
        recorder->stopRecording();
        session->stopRunning();
    });
    const bool stopped = waiter.wait(std::chrono::seconds(60));
    result.framesKept = recorder->numberOfFramesRecorded();
    main.sync([&] { recorder.reset(); });
    const double cpu = selfCpuSeconds() - before;
    result.serverCpuPerSecond = (processCpuSeconds(serverPid) - serverBefore) / recorded;
    result.seconds = recorded;
    result.cpuPerSecond = cpu / recorded;
    result.megabytesPerMinute = double(folderBytes(package.path())) / 1e6 / recorded * 60.0;
    // The pacer's statistics, as the finish stored them in the package.
    const QVariantMap info = platform::readPropertyListFile(QDir(package.path()).filePath(QStringLiteral("Info.plist")),
                                                            nullptr, nullptr)
                                 .toMap();
    const QVariantMap stats = info.value(XRCapturedMoviePerformanceStatsKey).toMap();
    // Every grid point from the start to the stop, so frames skipped at the end count as missed too.
    result.gridPoints = std::uint64_t(std::floor(recorded * fps)) + 1;
    const auto requested = stats.value(QStringLiteral("FrameReader.requested")).toULongLong();
    const auto dropped = stats.value(QStringLiteral("FrameReader.framesDropped")).toULongLong();
    result.ok = stopped;
    result.note = "requested " + std::to_string(requested) + ", skipped " + std::to_string(dropped);
    if (!stopped)
        result.note += ", no stop report";
    result.load = loadAverage();
    return result;
}

// The recording interface's area selection in the benchmark: the whole screen, stopped after the run's time.
class WholeScreenSelection final : public XRRecordingInterfaceStandIn
{
public:
    explicit WholeScreenSelection(double seconds) : m_seconds(seconds) {}
    void showScreenSelection(std::shared_ptr<XRSessionOptions> options, std::function<void(bool)> answer) override
    {
        std::static_pointer_cast<XRSessionScreenOptions>(options)->recordingOptions()->setStopRecordingAfter(m_seconds);
        answer(true);
    }

private:
    double m_seconds;
};

// The whole application's path: the recording controller with its status timer, the session, the screen
// recorder and the input feed, the whole screen at a fixed place. CPU is counted in the steady part only, from
// one second after the first frame to the stop, as the start and the finish (the preview image, the library)
// are each paid once a recording.
Result recordThroughController(double fps, double seconds, pid_t serverPid, int width, int height)
{
    Result result;
    QTemporaryDir folder;
    const platform::DispatchQueue main = platform::DispatchQueue::main();
    std::unique_ptr<XRRecordingController> controller;
    platform::ObserverToken observer;
    std::atomic<bool> ended{false};
    std::atomic<bool> videoRecorded{false};
    main.sync([&] {
        // A store of the benchmark's own, standard for the rest of the process: the user's settings stay as they are.
        static platform::UserDefaultsStore* const defaults = [] {
            static QTemporaryDir defaultsFolder;
            auto* store = new platform::UserDefaultsStore(platform::kApplicationBundleIdentifier, defaultsFolder.path());
            platform::UserDefaultsStore::setStandard(*store);
            return store;
        }();
        for (const char* key : {"recordMicrophoneInput", "recordSystemAudio", "recordCameraInput", "hideDesktop",
                                "showFloatingRecordingControls", "showCountdownBeforeRecording",
                                "nameMoviesWithTimestamp", "stopRecordingIfLowDiskSpaceAvailable", "showCameraBounds"})
            defaults->setValue(key, false);
        defaults->setValue("moviesFolderPath", QDir(folder.path()).filePath(QStringLiteral("Movies")));
        defaults->setValue("captureRate", fps);
        defaults->setValue("cameraMode", 0);
        defaults->setValue("captureScale", 1.0);
        defaults->setValue("screenSelectionRect", QStringLiteral("{{0, 0}, {%1, %2}}").arg(width).arg(height));
        XRRecordingSession::setServices(XRCaptureServices::sessionServices([&](const platform::Error& error) {
            platform::DispatchQueue::main().async([&, error] { controller->stopRecordingDueToError(error); });
        }));
        XRCaptureServices::installInputFeed();
        XRRecordingController::Services services;
        services.interface = std::make_shared<WholeScreenSelection>(seconds);
        controller = std::make_unique<XRRecordingController>(services);
        observer = platform::NotificationCenter::defaultCenter().addObserver(
            XRRecordingDidEndNotification, nullptr, [&](const platform::Notification& n) {
                videoRecorded = n.userInfo().value(QStringLiteral("didRecordVideo")).toBool();
                ended = true;
            });
        controller->startRecordingSkippingAreaSelection(false, QStringLiteral("Bench"));
    });
    const auto waitFor = [&](auto condition, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return condition();
    };
    const auto captured = [&] {
        bool yes = false;
        main.sync([&] { yes = controller->recordingHasCapturedMedia(); });
        return yes;
    };
    if (waitFor(captured, std::chrono::seconds(15))) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        double startTime = 0;
        main.sync([&] { startTime = controller->currentSession()->clock()->recordingTimeNow(); });
        const double before = selfCpuSeconds();
        const double serverBefore = processCpuSeconds(serverPid);
        // Up to shortly before the controller's own stop.
        const double steady = std::max(0.5, seconds - startTime - 0.3);
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::int64_t(steady * 1e9)));
        result.cpuPerSecond = (selfCpuSeconds() - before) / steady;
        result.serverCpuPerSecond = (processCpuSeconds(serverPid) - serverBefore) / steady;
        result.note = "steady " + std::to_string(steady).substr(0, 4) + " s";
    } else {
        result.note = "no frame captured";
    }
    result.ok = waitFor([&] { return ended.load(); }, std::chrono::seconds(60)) && videoRecorded;
    if (!ended)
        result.note += ", no end";
    const QDir movies(QDir(folder.path()).filePath(QStringLiteral("Movies")));
    const QString package = movies.filePath(QStringLiteral("Bench.plmovie"));
    const QVariantMap info =
        platform::readPropertyListFile(QDir(package).filePath(QStringLiteral("Info.plist")), nullptr, nullptr).toMap();
    result.framesKept = info.value(XRCapturedMovieNumberOfFramesKey).toULongLong();
    result.seconds = info.value(XRCapturedMovieDurationKey).toDouble();
    // The stored duration comes through the host clock's conversions and may fall a hair short of the last grid
    // point, whose frame is kept: a thousandth of a frame's slack counts it.
    result.gridPoints = std::uint64_t(std::floor(result.seconds * fps + 1e-3)) + 1;
    result.megabytesPerMinute =
        result.seconds > 0 ? double(folderBytes(package)) / 1e6 / result.seconds * 60.0 : 0.0;
    main.sync([&] {
        platform::NotificationCenter::defaultCenter().removeObserver(observer);
        controller.reset();
        XRRecordingSession::setServices({});
    });
    result.load = loadAverage();
    return result;
}

// ffmpeg's x11grab into a file, its CPU from wait4 and its frames counted by ffprobe.
Result recordFFmpeg(const std::string& codec, const XServer& server, int width, int height, double fps,
                    double seconds)
{
    Result result;
    QTemporaryDir folder;
    const std::string output = folder.filePath(QStringLiteral("out.mkv")).toStdString();
    std::vector<std::string> arguments = {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab", "-framerate",
                                          std::to_string(int(fps)), "-video_size",
                                          std::to_string(width) + "x" + std::to_string(height), "-i",
                                          server.display(), "-t", std::to_string(seconds), "-c:v", codec};
    if (codec == "libx264")
        arguments.insert(arguments.end(), {"-preset", "ultrafast"});
    arguments.push_back(output);
    const double serverBefore = processCpuSeconds(server.pid());
    const pid_t pid = spawn(arguments, nullptr);
    if (pid <= 0) {
        result.note = "ffmpeg did not start";
        return result;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.note = "ffmpeg failed";
        return result;
    }
    result.serverCpuPerSecond = (processCpuSeconds(server.pid()) - serverBefore) / seconds;
    result.seconds = seconds;
    result.cpuPerSecond = cpuSeconds(usage) / seconds;
    result.gridPoints = std::uint64_t(std::llround(seconds * fps));
    result.megabytesPerMinute = double(QFileInfo(QString::fromStdString(output)).size()) / 1e6 / seconds * 60.0;
    int fd = -1;
    const pid_t probe = spawn({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                               "stream=nb_read_packets", "-of", "csv=p=0", output},
                              &fd);
    if (probe > 0) {
        result.framesKept = std::strtoull(readLine(fd).c_str(), nullptr, 10);
        ::close(fd);
        ::waitpid(probe, nullptr, 0);
    }
    result.ok = true;
    result.load = loadAverage();
    return result;
}

struct Options {
    double seconds = 5;
    std::vector<int> heights = {1080, 2160};
    std::vector<int> rates = {30, 60};
    std::vector<std::string> workloads = {"typing", "scroll"};
    std::vector<std::string> recorders = {"async", "session", "mjpeg", "x264"};  // "link", "controller" on request
    bool ratesGiven = false;
    int loopRuns = 0;  // with --loop N: N scroll recordings through the controller instead of the table
    bool runs(const std::string& recorder) const
    {
        return std::find(recorders.begin(), recorders.end(), recorder) != recorders.end();
    }
};

std::vector<std::string> splitList(const char* text)
{
    std::vector<std::string> parts;
    for (const QString& part : QString::fromLatin1(text).split(QLatin1Char(','), Qt::SkipEmptyParts))
        parts.push_back(part.toStdString());
    return parts;
}

void printRow(const char* who, const Result& r, const Result* mjpeg)
{
    if (!r.ok) {
        std::printf("    %-16s failed: %s\n", who, r.note.c_str());
        return;
    }
    char ratio[32] = "";
    if (mjpeg && mjpeg->ok && mjpeg->cpuPerSecond > 0)
        std::snprintf(ratio, sizeof ratio, "%6.3f", r.cpuPerSecond / mjpeg->cpuPerSecond);
    const double msPerFrame = r.framesKept ? r.cpuPerSecond * r.seconds * 1e3 / double(r.framesKept) : 0.0;
    std::printf("    %-16s %7.3f  %6s  %7.3f  %5llu/%-5llu %7.2f %8.1f %5.1f  %s\n", who, r.cpuPerSecond, ratio,
                r.serverCpuPerSecond, static_cast<unsigned long long>(r.framesKept),
                static_cast<unsigned long long>(r.gridPoints), msPerFrame, r.megabytesPerMinute, r.load,
                r.note.c_str());
}

// Full-screen scroll recordings through the controller, one after the other on one X server: how many of them
// end by themselves with their video. A crash ends the program at the run it happened in.
int runLoop(const Options& options)
{
    const int height = options.heights.empty() ? 1080 : options.heights.front();
    const int width = height * 16 / 9;
    const int fps = options.ratesGiven && !options.rates.empty() ? options.rates.front() : 60;
    XServer server(width, height);
    if (!server.isRunning()) {
        std::printf("Xvfb %d x %d did not start\n", width, height);
        return 1;
    }
    std::printf("%d full-screen scroll recordings of %.1f s through the controller, %d x %d, %d fps\n",
                options.loopRuns, options.seconds, width, height, fps);
    std::printf("    %5s %7s %11s %5s  %s\n", "run", "CPU/s", "kept/grid", "load", "note");
    int finished = 0;
    for (int run = 1; run <= options.loopRuns; ++run) {
        Workload client("scroll", fps);
        if (!client.isReady()) {
            std::printf("    %5d the workload client did not start (%s)\n", run, client.failure().c_str());
            continue;
        }
        const Result r = recordThroughController(fps, options.seconds, server.pid(), width, height);
        finished += r.ok ? 1 : 0;
        std::printf("    %5d %7.3f  %5llu/%-5llu %5.1f  %s%s\n", run, r.cpuPerSecond,
                    static_cast<unsigned long long>(r.framesKept), static_cast<unsigned long long>(r.gridPoints),
                    r.load, r.ok ? "" : "NOT FINISHED: ", r.note.c_str());
        std::fflush(stdout);
    }
    std::printf("finished %d of %d\n", finished, options.loopRuns);
    return finished == options.loopRuns ? 0 : 1;
}

int runBenchmarks(const Options& options)
{
    std::printf("Screen recording for %.1f s per run; CPU in seconds per recorded second (x mjpeg: against ffmpeg's\n"
                "mjpeg in the same configuration); targets: typing at most 0.3 x mjpeg, scroll at most 1.1 x, every\n"
                "grid point kept at 1920 x 1080, 60 fps.\n",
                options.seconds);
    for (const int height : options.heights) {
        const int width = height * 16 / 9;
        XServer server(width, height);
        if (!server.isRunning()) {
            std::printf("Xvfb %d x %d did not start\n", width, height);
            continue;
        }
        for (const std::string& workload : options.workloads) {
            for (const int fps : options.rates) {
                std::printf("\n  %d x %d, %s, %d fps\n", width, height, workload.c_str(), fps);
                std::printf("    %-16s %7s  %6s  %7s  %11s %7s %8s %5s\n", "recorder", "CPU/s", "x mjpeg", "Xvfb/s",
                            "kept/grid", "ms/frm", "MB/min", "load");
                // Each recorder with a workload client started afresh, so every one sees the same drawing.
                const auto measure = [&](const std::string& recorder) {
                    if (!options.runs(recorder))
                        return Result{};
                    std::optional<Workload> client(std::in_place, workload, fps);
                    if (!client->isReady()) {
                        // Once more: on a loaded machine a client has been seen to end before drawing.
                        const std::string failure = client->failure();
                        client.emplace(workload, fps);
                        if (!client->isReady()) {
                            Result failed;
                            failed.note = "the workload client did not start (" + failure + ", then " +
                                          client->failure() + ")";
                            return failed;
                        }
                    }
                    if (recorder == "mjpeg" || recorder == "x264")
                        return recordFFmpeg(recorder == "mjpeg" ? "mjpeg" : "libx264", server, width, height, fps,
                                            options.seconds);
                    if (recorder == "controller")
                        return recordThroughController(fps, options.seconds, server.pid(), width, height);
                    return recordOurs(recorder == "async" || recorder == "link", fps, options.seconds, server.pid(),
                                      recorder == "link");
                };
                const Result mjpeg = measure("mjpeg");
                const Result x264 = measure("x264");
                const Result async = measure("async");
                const Result sessionDriven = measure("session");
                Result withLink = measure("link");
                const Result throughController = measure("controller");
                if (withLink.ok && async.ok && async.framesKept && withLink.framesKept) {
                    const double perFrame = async.cpuPerSecond * async.seconds / double(async.framesKept);
                    const double perFrameWithLink = withLink.cpuPerSecond * withLink.seconds / double(withLink.framesKept);
                    char note[64];
                    std::snprintf(note, sizeof note, ", %+.2f %% CPU per frame against async (target < 1 %%)",
                                  (perFrameWithLink / perFrame - 1.0) * 100.0);
                    withLink.note += note;
                }
                if (options.runs("async"))
                    printRow("ours (async)", async, &mjpeg);
                if (options.runs("link"))
                    printRow("ours (link on)", withLink, &mjpeg);
                if (options.runs("controller"))
                    printRow("via controller", throughController, &mjpeg);
                if (options.runs("session"))
                    printRow("ours (session)", sessionDriven, &mjpeg);
                if (options.runs("mjpeg"))
                    printRow("ffmpeg mjpeg", mjpeg, &mjpeg);
                if (options.runs("x264"))
                    printRow("ffmpeg x264 uf", x264, &mjpeg);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string workload;
    double workloadFps = 30;
    for (int i = 1; i < argc; ++i) {
        // scripts/bench passes Google Benchmark's filter to every program: one that leaves this one out skips it.
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(QStringLiteral("--benchmark_filter=")) &&
            !QRegularExpression(argument.section(QLatin1Char('='), 1)).match(QStringLiteral("ScreenCapture")).hasMatch())
            return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            std::printf("Usage: %s [--seconds S] [--sizes 1080,2160] [--rates 30,60] [--workloads typing,scroll,idle]\n"
                        "       [--recorders async,session,link,controller,mjpeg,x264]\n"
                        "       %s --loop N [--seconds S] [--sizes 1080] [--rates 60]\n"
                        "Records each workload with our recorder and with ffmpeg's x11grab on a private Xvfb and\n"
                        "prints CPU per recorded second, frames kept against the grid points, and the load. With\n"
                        "--loop, N full-screen scroll recordings through the controller, and how many finished.\n",
                        argv[0], argv[0]);
            return 0;
        }
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--workload")
            workload = argv[i + 1];
        else if (name == "--fps")
            workloadFps = std::atof(argv[i + 1]);
        else if (name == "--seconds")
            options.seconds = std::atof(argv[i + 1]);
        else if (name == "--sizes") {
            options.heights.clear();
            for (const std::string& h : splitList(argv[i + 1]))
                options.heights.push_back(std::atoi(h.c_str()));
        } else if (name == "--rates") {
            options.ratesGiven = true;
            options.rates.clear();
            for (const std::string& r : splitList(argv[i + 1]))
                options.rates.push_back(std::atoi(r.c_str()));
        } else if (name == "--workloads") {
            options.workloads = splitList(argv[i + 1]);
        } else if (name == "--recorders") {
            options.recorders = splitList(argv[i + 1]);
        } else if (name == "--loop") {
            options.loopRuns = std::atoi(argv[i + 1]);
        }
    }
    if (!workload.empty())
        return runWorkload(workload, workloadFps);

    QCoreApplication application(argc, argv);
    // Errors only: the recorder's progress lines would bury the table.
    MVLogSetLevel(kMVLogLevelError);
    int status = 0;
    std::thread runner([&] {
        status = options.loopRuns > 0 ? runLoop(options) : runBenchmarks(options);
        platform::DispatchQueue::main().async([] { QCoreApplication::quit(); });
    });
    QCoreApplication::exec();
    runner.join();
    return status;
}
