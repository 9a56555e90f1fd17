// From an automation start to the recording's first frame, on a 1920 × 1080 X server of the bench's own without a
// window manager, median of 10, beside `ffmpeg -f x11grab` from its exec to its first frame in the same run.
//
// A client of the bench paints the monotonic clock as a bar code every millisecond, so each frame says when it
// was taken. The real Tessaro is asked over the bus (HandleURL) for a full-screen recording without countdown; the
// controller schedules such a start 2.1 s after the request. Targets: the first frame's clock − the call − 2.1 s no
// later than ffmpeg's exec to its first frame, and that frame within one frame interval of the start the
// controller scheduled (the recording's own log names it).

#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRFrameRetriever.h"
#include "app/store/model/XRRawVideoFrame.h"
#include "platform/Error.h"
#include "platform/PixelBuffer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr int kRuns = 10;
constexpr int kWidth = 1920, kHeight = 1080;
// 32 bits of milliseconds, a square of 16 pixels a bit, twice (the second row checks the first).
constexpr int kBits = 32, kBitSize = 16;
constexpr double kScheduledLeadMs = 2100;
constexpr double kFrameIntervalMs = 1000.0 / 30;

double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Paints the clock's milliseconds at the top left of the screen every millisecond, in one request each so that
// a capture never takes half of one picture and half of the next.
class ClockPainter
{
public:
    explicit ClockPainter(const QString& display) : m_thread([this, display] { run(display); }) {}
    ~ClockPainter()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    void run(const QString& display)
    {
        xcb_connection_t* x = xcb_connect(qPrintable(display), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
        const xcb_window_t window = xcb_generate_id(x);
        const std::uint32_t values[] = {0, 1};
        xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, kBits * kBitSize, 2 * kBitSize, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        xcb_map_window(x, window);
        const xcb_gcontext_t gc = xcb_generate_id(x);
        xcb_create_gc(x, gc, window, 0, nullptr);
        std::vector<std::uint32_t> pixels(std::size_t(kBits * kBitSize * 2 * kBitSize));
        while (!m_stop) {
            const auto value = std::uint32_t(std::int64_t(monotonicMs()));
            for (int y = 0; y < 2 * kBitSize; ++y)
                for (int x0 = 0; x0 < kBits * kBitSize; ++x0) {
                    const bool one = (value >> (kBits - 1 - x0 / kBitSize)) & 1;
                    pixels[std::size_t(y * kBits * kBitSize + x0)] = one ? 0xffffffu : 0;
                }
            xcb_put_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, kBits * kBitSize, 2 * kBitSize, 0, 0, 0, 24,
                          std::uint32_t(pixels.size() * 4), reinterpret_cast<const std::uint8_t*>(pixels.data()));
            std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
            std::this_thread::sleep_for(std::chrono::microseconds(1000));
        }
        xcb_disconnect(x);
    }

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The clock a BGRA picture of the screen shows, in the same milliseconds (mod 2^32); none when the two rows
// disagree or the picture has no bar code.
std::optional<std::uint32_t> readClock(const std::uint8_t* pixels, int bytesPerRow)
{
    std::uint32_t rows[2] = {0, 0};
    for (int row = 0; row < 2; ++row) {
        const int y = row * kBitSize + kBitSize / 2;
        for (int bit = 0; bit < kBits; ++bit) {
            const int x = bit * kBitSize + kBitSize / 2;
            const std::uint8_t* p = pixels + std::size_t(y) * std::size_t(bytesPerRow) + std::size_t(x) * 4;
            rows[row] = (rows[row] << 1) | ((p[0] + p[1] + p[2]) > 3 * 128 ? 1u : 0u);
        }
    }
    if (rows[0] != rows[1])
        return std::nullopt;
    return rows[0];
}

// Milliseconds of the full clock nearest `near` whose low 32 bits are `value`.
double unwrap(std::uint32_t value, double near)
{
    const auto nearInt = std::int64_t(near);
    const std::int64_t base = nearInt - (nearInt & 0xffffffffLL);
    std::int64_t best = base + value;
    for (const std::int64_t candidate : {best - 0x100000000LL, best + 0x100000000LL})
        if (std::llabs(candidate - nearInt) < std::llabs(best - nearInt))
            best = candidate;
    return double(best);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString handleURL(QDBusInterface& automation, const QString& url)
{
    const QDBusReply<QString> reply = automation.call(QStringLiteral("HandleURL"), url);
    return reply.isValid() ? reply.value() : reply.error().message();
}

// ffmpeg's exec to its first frame, by the clock the frame shows; negative when it failed.
double ffmpegExecToFirstFrameMs(const QProcessEnvironment& environment, const QString& display, const QString& folder)
{
    const QString output = QDir(folder).filePath(QStringLiteral("ffmpeg-frame.bgra"));
    QFile::remove(output);
    QProcess ffmpeg;
    ffmpeg.setProcessEnvironment(environment);
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double exec = monotonicMs();
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                  QStringLiteral("x11grab"), QStringLiteral("-framerate"), QStringLiteral("30"), QStringLiteral("-video_size"),
                  QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), QStringLiteral("-i"), display, QStringLiteral("-frames:v"),
                  QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("bgra"), QStringLiteral("-y"), output});
    if (!ffmpeg.waitForFinished(20000) || ffmpeg.exitCode() != 0)
        return -1;
    QFile file(output);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray frame = file.read(qint64(kWidth) * 4 * (2 * kBitSize + 1));
    if (frame.size() < kWidth * 4 * 2 * kBitSize)
        return -1;
    const std::optional<std::uint32_t> shown = readClock(reinterpret_cast<const std::uint8_t*>(frame.constData()), kWidth * 4);
    return shown ? unwrap(*shown, exec) - exec : -1;
}

struct TessaroRun
{
    double lateMs = -1;         // first frame's clock − call − 2.1 s
    double offScheduleMs = -1;  // how far the first frame lies from the start the controller scheduled, either way
    double scheduledMs = -1;    // the scheduled start − the call
};

TessaroRun tessaroRun(QDBusInterface& automation, const QString& movies)
{
    TessaroRun result;
    const double call = monotonicMs();
    const QString started = handleURL(
        automation,
        QStringLiteral("tessaro://startRecording?showCountdown=false&recordSystemAudio=false&screenCaptureArea=main.fullScreen"));
    if (!started.contains(QStringLiteral("<dict/>"))) {
        std::fprintf(stderr, "the start failed: %s\n", qPrintable(started));
        return result;
    }
    QThread::msleep(3500);
    const QString stopped = handleURL(automation, QStringLiteral("tessaro://stopRecording"));
    const QRegularExpressionMatch name =
        QRegularExpression(QStringLiteral("<key>recordingName</key>\\s*<string>([^<]*)</string>")).match(stopped);
    if (!name.hasMatch()) {
        std::fprintf(stderr, "the stop failed: %s\n", qPrintable(stopped));
        return result;
    }
    platform::Error error;
    const QString package = QDir(movies).filePath(name.captured(1) + QStringLiteral(".plmovie"));
    std::shared_ptr<XRCapturedMovie> movie;
    for (int attempt = 0; attempt < 100 && !movie; ++attempt) {
        movie = XRCapturedMovie::initWithMovieFolderPath(package, &error);
        if (!movie)
            QThread::msleep(100);
    }
    std::unique_ptr<XRFrameRetriever> retriever = movie ? XRFrameRetriever::create(movie, &error) : nullptr;
    const std::shared_ptr<XRRawVideoFrame> first = retriever && retriever->numberOfFrames() ? retriever->frameAtIndex(0) : nullptr;
    if (!first || !first->pixelBuffer()) {
        std::fprintf(stderr, "no first frame in %s: %s\n", qPrintable(package), qPrintable(error.description()));
        return result;
    }
    const platform::PixelBuffer& buffer = *first->pixelBuffer();
    const std::optional<std::uint32_t> shown = readClock(buffer.baseAddress(), int(buffer.bytesPerRow()));
    if (!shown) {
        std::fprintf(stderr, "the first frame shows no clock\n");
        return result;
    }
    const double firstFrame = unwrap(*shown, call);
    result.lateMs = firstFrame - call - kScheduledLeadMs;
    // The start the controller scheduled, in the same clock, as the recording's own log names it.
    QFile log(QDir(package).filePath(QStringLiteral("Recording.log")));
    const QRegularExpressionMatch scheduled =
        QRegularExpression(QStringLiteral("_startRecordingAtHostTime:\\] \\d+ \\(([0-9.]+)\\)"))
            .match(log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString());
    if (scheduled.hasMatch()) {
        result.offScheduleMs = std::abs(firstFrame - scheduled.captured(1).toDouble() * 1e3);
        result.scheduledMs = scheduled.captured(1).toDouble() * 1e3 - call;
    }
    else
        std::fprintf(stderr, "the recording's log names no scheduled start\n");
    QDir(package).removeRecursively();
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir home;
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                                        QStringLiteral("%1x%2x24").arg(kWidth).arg(kHeight), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp"), QStringLiteral("-noreset")});
    xvfb.waitForStarted(5000);
    while (!xvfb.canReadLine())
        xvfb.waitForReadyRead(100);
    const QString display = QStringLiteral(":") + QString::fromUtf8(xvfb.readLine()).trimmed();
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                                              QStringLiteral("--address=unix:path=") + home.filePath(QStringLiteral("bus"))});
    bus.waitForStarted(5000);
    while (!bus.canReadLine())
        bus.waitForReadyRead(100);
    const QString busAddress = QString::fromUtf8(bus.readLine()).trimmed();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    for (const char* folder : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = home.filePath(QLatin1String(folder));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QLatin1String(folder), path);
    }
    const QString movies = home.filePath(QStringLiteral("Movies"));
    QDir().mkpath(movies);

    ClockPainter painter(display);
    QProcess tessaro;
    tessaro.setProcessEnvironment(environment);
    tessaro.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tessaro.setStandardOutputFile(QProcess::nullDevice());
    tessaro.start(QStringLiteral(TESSARO_APPLICATION),
                  {QStringLiteral("-applicationVersionAtLastLaunch"), QStringLiteral("1"),
                   QStringLiteral("-MVUpdateAutomaticallyChecksForUpdates"), QStringLiteral("NO"),
                   QStringLiteral("-showMainWindowWhenLaunched"), QStringLiteral("0"),
                   QStringLiteral("-showFloatingRecordingControls"), QStringLiteral("0"), QStringLiteral("-recordSystemAudio"),
                   QStringLiteral("0"), QStringLiteral("-moviesFolderPath"), movies});
    QDBusConnection connection = QDBusConnection::connectToBus(busAddress, QStringLiteral("bench"));
    QDBusInterface automation(QStringLiteral("org.tessaro.Tessaro"), QStringLiteral("/org/tessaro/Tessaro"),
                              QStringLiteral("org.tessaro.Tessaro.Automation"), connection);
    automation.setTimeout(30000);
    bool up = false;
    for (int attempt = 0; attempt < 300 && !up; ++attempt) {
        up = handleURL(automation, QStringLiteral("tessaro://stopRecording")).contains(QStringLiteral("not recording"));
        if (!up)
            QThread::msleep(100);
    }
    if (!up) {
        std::fprintf(stderr, "Tessaro did not answer on the bus\n");
        return 1;
    }

    // One of each to warm the caches, then the runs interleaved so that the machine's load falls on both alike.
    tessaroRun(automation, movies);
    ffmpegExecToFirstFrameMs(environment, display, home.path());
    std::vector<double> late, offSchedule, scheduled, ffmpeg;
    for (int run = 0; run < kRuns; ++run) {
        const TessaroRun ours = tessaroRun(automation, movies);
        if (ours.lateMs > -kScheduledLeadMs)
            late.push_back(ours.lateMs);
        if (ours.offScheduleMs >= 0) {
            offSchedule.push_back(ours.offScheduleMs);
            scheduled.push_back(ours.scheduledMs);
        }
        if (const double theirs = ffmpegExecToFirstFrameMs(environment, display, home.path()); theirs >= 0)
            ffmpeg.push_back(theirs);
    }
    const double ours = median(late), off = median(offSchedule), theirs = median(ffmpeg);
    std::printf("automation start to first frame, %d × %d, median of %d (%zu and %zu read):\n", kWidth, kHeight, kRuns,
                late.size(), ffmpeg.size());
    std::printf("  Tessaro: first frame's clock - call - 2.1 s      %8.1f ms\n", ours);
    std::printf("  ffmpeg -f x11grab: exec to first frame's clock  %8.1f ms\n", theirs);
    std::printf("  target: Tessaro <= ffmpeg                        %s\n", late.empty() || ffmpeg.empty() ? "not measured"
                                                                          : ours <= theirs ? "met" : "missed");
    std::printf("  the call to the start the controller scheduled   %8.1f ms\n", median(scheduled));
    std::printf("  first frame from the scheduled start, either way %8.1f ms (target <= %.1f: %s)\n", off, kFrameIntervalMs,
                offSchedule.empty() ? "not measured" : off <= kFrameIntervalMs ? "met" : "missed");

    tessaro.terminate();
    if (!tessaro.waitForFinished(5000))
        tessaro.kill();
    bus.kill();
    xvfb.kill();
    bus.waitForFinished();
    xvfb.waitForFinished();
    return 0;
}
