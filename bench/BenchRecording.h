#pragma once

// What the export benchmarks share: screen recordings written by the store's own writers as dirty-rectangle JPEG
// frames (any picture a bench paints, or the 1920 x 1080 scrolling page: a desktop picture whose middle band
// scrolls up by a line of text every frame, the rest still), the options of an export without sound at a size, an
// in-process export that waits for its end, the composited frames of a recording for the public tool, and a
// child process fed through a pipe whose peak memory is read when it ends.

#include "app/compositing/producer/PLCompositedFrameProducer.h"
#include "app/compositing/producer/XRCompositedMovie.h"
#include "app/compositing/producer/XRCompositedMovieOptions.h"
#include "app/compositing/compositor/XRFrameCompositorOptions.h"
#include "app/pixels/XRColorSpaces.h"
#include "app/export/exporter/XRMovieExporter.h"
#include "app/store/codec/XRTJCompressor.h"
#include "app/store/codec/XRVTFormatDescription.h"
#include "app/store/codec/XRVTFrameCompressor.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieInfo.h"
#include "app/store/options/XRMovieExportOptions.h"
#include "app/store/video/XRFrameStreamer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QRectF>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

constexpr int kRecordingWidth = 1920;
constexpr int kRecordingHeight = 1080;

namespace detail {

constexpr int kBandTop = 240;
constexpr int kBandHeight = 600;
constexpr int kLine = 20;

// The desktop: a soft gradient.
inline std::vector<std::uint32_t> desktop()
{
    std::vector<std::uint32_t> pixels(std::size_t(kRecordingWidth) * kRecordingHeight);
    for (int y = 0; y < kRecordingHeight; ++y)
        for (int x = 0; x < kRecordingWidth; ++x)
            pixels[std::size_t(y) * kRecordingWidth + x] = 0xff000000u |
                                                           (std::uint32_t(200 - y * 120 / kRecordingHeight) << 16) |
                                                           (std::uint32_t(90 + x * 100 / kRecordingWidth) << 8) | 60u;
    return pixels;
}

// Line n of the page: white with dark "words".
inline void paintLine(std::uint32_t* rows, std::size_t stride, int n)
{
    std::mt19937 random(unsigned(n) * 2654435761u);
    for (int y = 0; y < kLine; ++y)
        for (int x = 200; x < kRecordingWidth - 200; ++x)
            rows[std::size_t(y) * stride + x] = 0xfffafafau;
    int x = 220;
    while (x < kRecordingWidth - 260) {
        const int word = 20 + int(random() % 90);
        for (int y = 5; y < kLine - 5; ++y)
            for (int i = 0; i < word; ++i)
                rows[std::size_t(y) * stride + x + i] = 0xff202020u + (random() & 0x0f0f0f);
        x += word + 12;
    }
}

}  // namespace detail

// Paints frame n into the picture (BGRA words, `stride` words a row, still holding frame n − 1) and answers the
// rectangles it changed; frame 0 is recorded whole whatever it answers.
using FramePainter = std::function<std::vector<QRectF>(int n, std::uint32_t* pixels, std::size_t stride)>;

// A recording of seconds × fps frames at `fps`, without sound, into the package folder; false when a writer failed.
inline bool writeRecording(const QString& folder, int width, int height, double seconds, double fps,
                           const FramePainter& paint)
{
    QDir().mkpath(folder);
    const int frames = int(seconds * fps);
    QVariantMap info{{XRCapturedMovieUUIDKey, QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301")},
                     {XRCapturedMoviePLVersionKey, QStringLiteral("1")},
                     {XRCapturedMovieDateKey, QDateTime::currentDateTimeUtc()},
                     {XRCapturedMovieCaptureRateKey, fps},
                     {XRCapturedMovieHasVideoKey, true},
                     {XRCapturedMovieHasAudioKey, false},
                     {XRCapturedMovieIsValidKey, true},
                     {XRCapturedMovieWidthKey, width},
                     {XRCapturedMovieHeightKey, height},
                     {XRCapturedMovieDurationKey, (frames - 1) / fps},
                     {XRCapturedMovieColorProfileData, ICCProfileForRec709()}};
    platform::Error error;
    if (!XRCapturedMovieInfo::writeInfoFile(folder + QStringLiteral("/Info.plist"), info, &error))
        return false;
    auto compressor = XRTJCompressor::create({}, width, height, fps, 1, &error);
    auto streamer = XRFrameStreamer::streamerWithFilePath(folder + QStringLiteral("/Video"), {width, height},
                                                          XRVideoCodecPLJ1, false, &error);
    if (!compressor || !streamer)
        return false;
    auto buffer = platform::PixelBuffer::create(width, height, platform::PixelFormat::BGRA32);
    auto* pixels = reinterpret_cast<std::uint32_t*>(buffer->baseAddress());
    const std::size_t stride = buffer->bytesPerRow() / 4;
    for (int n = 0; n < frames; ++n) {
        std::vector<QRectF> rects = paint(n, pixels, stride);
        if (n == 0)
            rects = {QRectF(0, 0, width, height)};
        XRRawVideoFrame frame(buffer);
        frame.setTimestamp(n / fps);
        frame.setFlags(n == 0 ? XRFrameFlagKeyFrame : 0u);
        frame.setGlobalCaptureRect(QRectF(0, 0, width, height));
        frame.setUsesDirtyRects(true);
        frame.setNumberOfDirtyRects(rects.size());
        frame.setDirtyRectsWithinFrame(rects);
        frame.setDirtyRectsWithinBuffer(rects);
        const XRCompressedFrameRef compressed = compressor->compressFrame(frame, true);
        if (!compressed || !streamer->writeCompressedFrame(*compressed, &error))
            return false;
    }
    streamer->setDuration((frames - 1) / fps);
    streamer->setTotalNumberOfFrames(std::uint32_t(frames));
    return streamer->finish(&error);
}

// The same recording as writeRecording() with its video as H.264 samples, as the recorder writes them today (one
// key frame every `keyInterval` frames).
inline bool writeVersion4Recording(const QString& folder, int width, int height, double seconds, double fps,
                                   const FramePainter& paint, int keyInterval = 240)
{
    QDir().mkpath(folder);
    const int frames = int(seconds * fps);
    QVariantMap info{{XRCapturedMovieUUIDKey, QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3302")},
                     {XRCapturedMoviePLVersionKey, QStringLiteral("1")},
                     {XRCapturedMovieDateKey, QDateTime::currentDateTimeUtc()},
                     {XRCapturedMovieCaptureRateKey, fps},
                     {XRCapturedMovieHasVideoKey, true},
                     {XRCapturedMovieHasAudioKey, false},
                     {XRCapturedMovieIsValidKey, true},
                     {XRCapturedMovieWidthKey, width},
                     {XRCapturedMovieHeightKey, height},
                     {XRCapturedMovieDurationKey, (frames - 1) / fps},
                     {XRCapturedMovieColorProfileData, ICCProfileForRec709()}};
    platform::Error error;
    if (!XRCapturedMovieInfo::writeInfoFile(folder + QStringLiteral("/Info.plist"), info, &error))
        return false;
    auto compressor = XRVTFrameCompressor::create(XRVTFormatDescription::kCodecTypeH264, {}, width, height,
                                                  keyInterval, &error);
    auto streamer = XRFrameStreamer::streamerWithFilePath(folder + QStringLiteral("/Video"), {width, height},
                                                          XRVTFormatDescription::kCodecTypeH264, false, &error);
    if (!compressor || !streamer)
        return false;
    std::mutex mutex;
    std::vector<XRCompressedFrameRef> samples(std::size_t(std::max(frames, 0)));
    auto buffer = platform::PixelBuffer::create(width, height, platform::PixelFormat::BGRA32);
    const std::size_t stride = buffer->bytesPerRow() / 4;
    for (int n = 0; n < frames; ++n) {
        // Each frame its own buffer: the compressor keeps it until the sample is done.
        auto picture = platform::PixelBuffer::create(width, height, platform::PixelFormat::BGRA32);
        paint(n, reinterpret_cast<std::uint32_t*>(buffer->baseAddress()), stride);
        std::memcpy(picture->baseAddress(), buffer->baseAddress(), buffer->bytesPerRow() * std::size_t(height));
        auto frame = std::make_shared<XRRawVideoFrame>(picture);
        frame->setTimestamp(n / fps);
        frame->setGlobalCaptureRect(QRectF(0, 0, width, height));
        compressor->compressFrame(frame, true, [&, n](XRCompressedFrameRef result) {
            std::lock_guard lock(mutex);
            samples[std::size_t(n)] = std::move(result);
        });
    }
    compressor->completeFrames();
    for (const XRCompressedFrameRef& sample : samples)
        if (!sample || !streamer->writeCompressedFrame(*sample, &error))
            return false;
    streamer->setDuration((frames - 1) / fps);
    streamer->setTotalNumberOfFrames(std::uint32_t(frames));
    return streamer->finish(&error);
}

// Paints the scrolling page: the desktop, and a band in which the page moves up one line a frame.
inline FramePainter scrollingPainter()
{
    using namespace detail;
    return [base = desktop()](int n, std::uint32_t* pixels, std::size_t stride) {
        if (n == 0)
            for (int y = 0; y < kRecordingHeight; ++y)
                std::memcpy(pixels + std::size_t(y) * stride, &base[std::size_t(y) * kRecordingWidth], kRecordingWidth * 4);
        for (int line = 0; line < kBandHeight / kLine; ++line)
            paintLine(pixels + std::size_t(kBandTop + line * kLine) * stride, stride, n + line);
        return std::vector<QRectF>{QRectF(0, kBandTop, kRecordingWidth, kBandHeight)};
    };
}

// Writes the scrolling-page recording of `seconds` at `fps` into the package folder; false when a writer failed.
inline bool writeScrollingRecording(const QString& folder, double seconds, double fps)
{
    using namespace detail;
    const std::vector<std::uint32_t> base = desktop();
    return writeRecording(folder, kRecordingWidth, kRecordingHeight, seconds, fps,
                          [&](int n, std::uint32_t* pixels, std::size_t stride) {
                              if (n == 0)
                                  for (int y = 0; y < kRecordingHeight; ++y)
                                      std::memcpy(pixels + std::size_t(y) * stride, &base[std::size_t(y) * kRecordingWidth],
                                                  kRecordingWidth * 4);
                              // The page moves up one line: each line of the band shows the next one of the page.
                              for (int line = 0; line < kBandHeight / kLine; ++line)
                                  paintLine(pixels + std::size_t(kBandTop + line * kLine) * stride, stride, n + line);
                              return std::vector<QRectF>{QRectF(0, kBandTop, kRecordingWidth, kBandHeight)};
                          });
}

// The options of an export by `exportOptions` at width × height and `fps`, without sound, through the compositor
// with its default options.
inline std::shared_ptr<XRCompositedMovieOptions> compositedOptions(const std::shared_ptr<XRMovieExportOptions>& exportOptions,
                                                                   int width, int height, double fps)
{
    exportOptions->setVideoSizeOption(XRMovieExportOptions::kVideoSizeOptionCustom);
    exportOptions->setVideoWidth(width);
    exportOptions->setVideoHeight(height);
    exportOptions->setFrameRate(fps);
    exportOptions->setIncludeAudio(false);
    auto options = std::make_shared<XRCompositedMovieOptions>();
    options->setCompositorOptions(std::make_shared<XRFrameCompositorOptions>());
    options->setExportOptions(exportOptions);
    return options;
}

// The recording in the package folder, or null (said on standard error).
inline std::shared_ptr<XRCapturedMovie> openRecording(const QString& folder)
{
    platform::Error error;
    auto movie = XRCapturedMovie::initWithMovieFolderPath(folder, &error);
    if (!movie)
        std::fprintf(stderr, "could not open the recording: %s\n", qPrintable(error.description()));
    return movie;
}

// Runs the event loop until `ended` is set, asleep in between: events wake it, and so does a short timer for a flag
// set on another thread without an event. A loop of processEvents() returns at once when nothing is queued and would
// spin a core beside the export it times.
inline void waitUntil(const std::atomic<bool>& ended)
{
    QTimer wake;
    wake.start(20);
    while (!ended.load())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Waits for the end of one in-process export.
class ExportWaiter : public XRMovieExporterDelegate
{
public:
    void movieExporterDidChangeStatus(XRMovieExporter&, const QString&) override {}
    void movieExporterWillBeginVideoCompression(XRMovieExporter&) override {}
    void movieExporterVideoCompressionDidProgress(XRMovieExporter&, double) override {}
    void movieExporterWillBeginAudioCompression(XRMovieExporter&) override {}
    void movieExporterAudioCompressionDidProgress(XRMovieExporter&, double) override {}
    void movieExporterIsDoneCompressing(XRMovieExporter&, const QString&) override { ended = ok = true; }
    void movieExporterCompressionWasCancelled(XRMovieExporter&) override { ended = true; }
    void movieExporterCompressionFailed(XRMovieExporter&, const platform::Error& e) override
    {
        error = e;
        ended = true;
    }
    void movieExporterWillExportFrame(XRMovieExporter&, const platform::PixelBufferRef&) override {}
    std::atomic<bool> ended = false;
    bool ok = false;
    platform::Error error;
};

// One export of the movie with `options` in this process: its seconds, or -1 (said on standard error) when it did
// not succeed.
inline double exportInProcess(const std::shared_ptr<XRCapturedMovie>& movie,
                              const std::shared_ptr<XRCompositedMovieOptions>& options, const QString& destination)
{
    ExportWaiter waiter;
    QElapsedTimer timer;
    timer.start();
    auto exporter = XRMovieExporter::create(QStringLiteral("bench"), movie, options, &waiter);
    exporter->beginExportingToURL(QUrl::fromLocalFile(destination), nullptr);
    waitUntil(waiter.ended);
    if (!waiter.ok) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(waiter.error.description()));
        return -1;
    }
    return timer.elapsed() / 1000.0;
}

// Runs the composited-frame producer over the movie with `options` at `fps`; each frame goes to `sink` (null:
// dropped). Returns the frame count, -1 when the producer could not be made.
inline int produceFrames(const std::shared_ptr<XRCapturedMovie>& movie,
                         const std::shared_ptr<XRCompositedMovieOptions>& options, double fps,
                         const std::function<void(const platform::PixelBuffer&)>& sink)
{
    platform::Error error;
    auto composited = XRCompositedMovie::compositedMovieWithCaptured(movie, options,
                                                                     std::uint32_t(platform::PixelFormat::BGRA32), &error);
    if (!composited)
        return -1;
    composited->setFrameDuration(CMTimeFrameDurationForFrameRate(fps));
    auto producer = PLCompositedFrameProducer::create(composited, &error);
    if (!producer)
        return -1;
    producer->setFrameDuration(composited->frameDuration());
    producer->startRunningAtMovieTime(platform::MediaTime(0, composited->frameDuration().timescale()), false);
    int count = 0;
    while (const auto frame = producer->consume()) {
        if (sink)
            sink(*frame->pixelBuffer());
        ++count;
    }
    producer->drain();
    return count;
}

// A child process whose standard input (when asked) and standard output are pipes of ours; its end gives its
// exit status and peak resident memory (wait4), which QProcess does not tell.
class PipedChild
{
public:
    PipedChild(const std::vector<std::string>& arguments, bool writeInput)
    {
        int in[2] = {-1, -1}, out[2] = {-1, -1};
        if ((writeInput && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (writeInput)
            posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> argv;
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (writeInput) {
            ::close(in[0]);
            m_input = in[1];
        }
        ::close(out[1]);
        m_output = out[0];
    }
    ~PipedChild()
    {
        closeInput();
        if (m_output >= 0)
            ::close(m_output);
        if (m_pid > 0 && !m_waited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;

    bool isRunning() const { return m_pid > 0; }
    // A pipe of 64 KiB wakes the child about 130 times for one 1080p BGRA frame, each a wait for a processor on a
    // busy machine: a larger one (the kernel caps it, 1 MiB by default) takes a frame in a few writes.
    void enlargeInputPipe(int bytes)
    {
        if (m_input >= 0)
            ::fcntl(m_input, F_SETPIPE_SZ, bytes);
    }
    // Writes all of `size` bytes to the child's input; false when it stopped reading.
    bool write(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = ::write(m_input, bytes, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            bytes += n;
            size -= std::size_t(n);
        }
        return true;
    }
    void closeInput()
    {
        if (m_input >= 0)
            ::close(m_input);
        m_input = -1;
    }
    // Closes the input, reads the output to its end and waits for the child. True for an exit with status 0.
    bool finish(std::string* output = nullptr)
    {
        // A spawned child's own account of its peak starts from ours (the kernel keeps the larger of the two
        // across exec): its memory is read from its status while it runs instead.
        std::atomic<bool> ended = false;
        std::thread sampler([this, &ended] {
            const std::string path = "/proc/" + std::to_string(m_pid) + "/status";
            while (!ended.load()) {
                if (FILE* file = std::fopen(path.c_str(), "r")) {
                    char line[256];
                    long kib = 0;
                    while (std::fgets(line, sizeof line, file))
                        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
                            break;
                    std::fclose(file);
                    m_peakKilobytes = std::max(m_peakKilobytes.load(), kib);
                }
                ::usleep(20000);
            }
        });
        closeInput();
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(m_output, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            if (output)
                output->append(chunk, std::size_t(n));
        }
        int status = 0;
        rusage usage{};
        while (::wait4(m_pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        m_waited = true;
        ended = true;
        sampler.join();
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // The child's peak resident memory, once finished.
    double peakMegabytes() const { return double(m_peakKilobytes) / 1024.0; }

private:
    pid_t m_pid = -1;
    int m_input = -1, m_output = -1;
    bool m_waited = false;
    std::atomic<long> m_peakKilobytes = 0;
};

}  // namespace bench
