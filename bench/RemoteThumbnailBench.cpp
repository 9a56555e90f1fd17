// The phone link's thumbnails: 1920 x 1080 BGRA frames scaled to 480 x 270 and encoded as JPEG, beside
// `ffmpeg -f rawvideo -pix_fmt bgra ... -vf scale=480:270 -c:v mjpeg` on the same frames in the same run
// (target: no slower per frame). Also the cost of the per-frame entry with the link on and no phone connected,
// which the screen recorder pays for every frame.
//
// CPU time per frame: ours on the calling thread (the thumbnail queue's work, done here in line), best of
// three passes; ffmpeg's from wait4, less a run of one frame so its start-up is not counted.
// Usage: bench_RemoteThumbnailBench [--frames N]

#include "app/media/remote/XRRemoteController.h"
#include "app/media/remote/XRRemoteThumbnailer.h"
#include "platform/Bundle.h"
#include "platform/UserDefaultsStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using platform::PixelBuffer;
using platform::PixelBufferRef;
using platform::PixelFormat;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A desktop-like picture: gradients, windows and dense "text", shifted a little from frame to frame.
PixelBufferRef screenPicture(int index)
{
    PixelBufferRef buffer = PixelBuffer::create(kWidth, kHeight, PixelFormat::BGRA32);
    std::mt19937 random(1234 + unsigned(index));
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow();
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = row + std::size_t(x) * 4;
            p[0] = std::uint8_t(200 - y * 120 / kHeight), p[1] = std::uint8_t(90 + (x + index * 8) * 100 / kWidth);
            p[2] = 60;
            p[3] = 255;
        }
    }
    for (int window = 0; window < 10; ++window) {
        const int w = kWidth / 4 + int(random() % unsigned(kWidth / 4)), h = kHeight / 4 + int(random() % unsigned(kHeight / 4));
        const int x0 = int(random() % unsigned(kWidth - w)), y0 = int(random() % unsigned(kHeight - h));
        for (int y = y0; y < y0 + h; ++y) {
            std::uint8_t* row = buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow();
            for (int x = x0; x < x0 + w; ++x) {
                std::uint8_t* p = row + std::size_t(x) * 4;
                const bool text = (y - y0) % 18 < 12 && (x - x0) % 9 < 7 && (random() & 3) != 0;
                p[0] = p[1] = p[2] = text ? std::uint8_t(random() % 60) : std::uint8_t(235 + window);
            }
        }
    }
    return buffer;
}

// ffmpeg's CPU seconds for the first `frames` frames of the raw file; negative on failure.
double ffmpegCpuSeconds(const QString& raw, int frames)
{
    const std::string input = raw.toStdString();
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    const std::string count = std::to_string(frames);
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
               size.c_str(), "-i", input.c_str(), "-frames:v", count.c_str(), "-vf", "scale=480:270", "-c:v", "mjpeg",
               "-f", "null", "-", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    int frames = 60;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        // scripts/bench passes Google Benchmark's filter to every program: one that leaves this one out skips it.
        if (argument.startsWith(QStringLiteral("--benchmark_filter=")) &&
            !QRegularExpression(argument.section(QLatin1Char('='), 1)).match(QStringLiteral("RemoteThumbnail")).hasMatch())
            return 0;
        if (argument == QStringLiteral("--frames") && i + 1 < argc)
            frames = std::max(2, std::atoi(argv[++i]));
    }
    QCoreApplication application(argc, argv);

    std::vector<PixelBufferRef> pictures;
    for (int i = 0; i < frames; ++i)
        pictures.push_back(screenPicture(i));

    XRRemoteThumbnailer thumbnailer;
    std::size_t bytes = 0;
    double best = 1e300;
    for (int pass = 0; pass < 3; ++pass) {
        const double before = threadCpuSeconds();
        for (const PixelBufferRef& picture : pictures)
            bytes = std::size_t(thumbnailer.makeThumbnail(picture).size());
        best = std::min(best, (threadCpuSeconds() - before) / frames);
    }

    QTemporaryDir folder;
    const QString raw = folder.filePath(QStringLiteral("frames.bgra"));
    {
        QFile file(raw);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        for (const PixelBufferRef& picture : pictures) {
            for (int y = 0; y < kHeight; ++y)
                file.write(reinterpret_cast<const char*>(picture->baseAddress() + std::size_t(y) * picture->bytesPerRow()),
                           kWidth * 4);
        }
    }
    double ffmpegBest = 1e300;
    for (int pass = 0; pass < 3; ++pass) {
        const double all = ffmpegCpuSeconds(raw, frames);
        const double one = ffmpegCpuSeconds(raw, 1);
        if (all > 0 && one > 0)
            ffmpegBest = std::min(ffmpegBest, (all - one) / (frames - 1));
    }

    std::printf("Thumbnails of %d frames of 1920 x 1080 BGRA to 480 x 270 JPEG, CPU per frame (target: ratio <= 1):\n",
                frames);
    std::printf("  ours   %7.3f ms  (%zu bytes a thumbnail)\n", best * 1e3, bytes);
    if (ffmpegBest < 1e300)
        std::printf("  ffmpeg %7.3f ms  ratio %.3f\n", ffmpegBest * 1e3, best / ffmpegBest);
    else
        std::printf("  ffmpeg failed\n");

    // The per-frame entry with the link on and no phone: what every captured frame costs the recorder.
    QTemporaryDir linkFolder;
    platform::UserDefaultsStore defaults(platform::kApplicationBundleIdentifier, linkFolder.path());
    XRRemoteController::Services services;
    services.defaults = &defaults;
    services.identityKeyPath = linkFolder.filePath(QStringLiteral("identity"));
    XRRemoteController link(services);
    constexpr int kCalls = 10'000'000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i)
        link.updateRemoteThumbnailWithPixelBuffer(pictures[std::size_t(i) % pictures.size()], double(i));
    const double nsPerCall =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kCalls;
    std::printf("Per-frame entry with the link on and no phone: %.2f ns a frame (%.5f %% of 1 ms)\n", nsPerCall,
                nsPerCall / 1e6 * 100.0);
    return 0;
}
