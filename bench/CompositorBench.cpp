// Compositing 1920 x 1080 frames into 1920 x 1080 output with every visualizer on (click ring and badge, keys,
// camera, emblem), equal colour profiles, four frames at once as the producer runs it; printed beside ffmpeg
// doing comparable work on the same frames in the same run (raw BGRA in, a PNG emblem by overlay and a caption
// by drawtext, into -f null). Also: the colour match from an sRGB input in ms per frame, and '420v' output.
// The producer end to end: a 1080p dirty-rectangle recording of 3 s at 30 fps, read, flattened, composited and
// handed out in order.
// Targets: at least ffmpeg's rate and at least 90 frames a second. BM_ColourMatchFromSRGB's time per iteration is
// the colour match in ms per frame.

#include "app/compositing/producer/PLCompositedFrameProducer.h"
#include "app/compositing/compositor/XRFrameCompositorCI.h"
#include "app/compositing/visualizers/XRVisualizerStyleManager.h"
#include "app/pixels/XRColorSpaces.h"
#include "app/store/codec/XRTJCompressor.h"
#include "app/store/events/XREventStreamer.h"
#include "app/store/events/XRKeyCodeStrings.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieInfo.h"
#include "app/store/video/XRFrameIndex.h"
#include "app/store/video/XRFrameStreamer.h"
#include "platform/UserDefaultsStore.h"
#include "platform/X11KeyboardLayout.h"

#include <QElapsedTimer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 8;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_CompositorBench";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    static platform::UserDefaultsStore store(QStringLiteral("org.tessaro.Tessaro"), folder().path());
    platform::UserDefaultsStore::setStandard(store);
    platform::Error error;
    XRKeyCodeStringSetupWithLayout(platform::X11KeyboardLayout::fromNames(QStringLiteral("us"), QString(), &error));
}

std::vector<platform::PixelBufferRef> pictures()
{
    static std::vector<platform::PixelBufferRef> frames = [] {
        std::vector<platform::PixelBufferRef> made;
        for (int n = 0; n < kFrames; ++n) {
            auto buffer = platform::PixelBuffer::create(kWidth, kHeight, platform::PixelFormat::BGRA32);
            for (int y = 0; y < kHeight; ++y) {
                std::uint8_t* row = buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow();
                for (int x = 0; x < kWidth; ++x) {
                    row[4 * x] = std::uint8_t(x + n);
                    row[4 * x + 1] = std::uint8_t(y);
                    row[4 * x + 2] = std::uint8_t((x ^ y) + n);
                    row[4 * x + 3] = 255;
                }
            }
            made.push_back(buffer);
        }
        return made;
    }();
    return frames;
}

QByteArray sRGBProfile()
{
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray data(int(size), '\0');
    cmsSaveProfileToMem(profile, data.data(), &size);
    cmsCloseProfile(profile);
    return data;
}

std::shared_ptr<XRFrameCompositorOptions> allVisualizers(const QByteArray& inputProfile)
{
    auto options = std::make_shared<XRFrameCompositorOptions>();
    auto mouse = std::make_shared<XRMouseOptions>();
    mouse->setShowMouseClicks(true);
    mouse->setShowModifiersHeldDuringClick(true);
    options->setMouseOptions(mouse);
    auto keyboard = std::make_shared<XRKeyboardOptions>();
    keyboard->setShowKeyboardEvents(true);
    keyboard->setShowCommands(true);
    keyboard->setShowCharacters(true);
    options->setKeyboardOptions(keyboard);
    auto emblem = std::make_shared<XREmblemOptions>();
    QImage logo(200, 80, QImage::Format_ARGB32_Premultiplied);
    logo.fill(QColor(255, 0, 0, 200));
    auto image = std::make_shared<platform::Image>(platform::Image::withRepresentation(logo));
    image->setSize(QSizeF(200, 80));
    emblem->setEmblemImage(image);
    options->setEmblemOptions(emblem);
    auto camera = std::make_shared<XRCameraOptions>();
    camera->setShowsCamera(true);
    camera->setCropShape(2);
    options->setCameraOptions(camera);
    options->setInputColorProfileData(inputProfile);
    options->setOutputColorProfileData(ICCProfileForRec709());
    return options;
}

std::vector<std::shared_ptr<XRUncompositedFrame>> framesWithEverything()
{
    XREvent down;
    down.type = XREventTypeLeftMouseDown;
    down.absoluteLocation = QPointF(900, 500);
    down.buttonNumber = 1;
    down.modifierFlags = XREventModifierCommand;
    down.timestamp = 0.0;
    XREvent key;
    key.type = XREventTypeKeyDown;
    key.keyCode = 1;
    key.modifierFlags = XREventModifierCommand | XREventModifierShift;
    key.characters = QStringLiteral("s");
    key.timestamp = 0.0;
    static auto camera = [] {
        auto buffer = platform::PixelBuffer::create(1280, 720, platform::PixelFormat::BGRA32);
        std::memset(buffer->baseAddress(), 0x80, buffer->bytesPerRow() * 720);
        return buffer;
    }();
    std::vector<std::shared_ptr<XRUncompositedFrame>> frames;
    const auto all = pictures();
    for (int n = 0; n < kFrames; ++n)
        frames.push_back(std::make_shared<XRUncompositedFrame>(
            all[std::size_t(n)], 0.2 + n * 0.01, 0u, QRectF(0, 0, kWidth, kHeight), XRCursor(), false, n / 30.0,
            1 / 30.0, XRTimeRange{}, std::vector<XREvent>{down, key}, camera, 60.0));
    return frames;
}

// Composites `count` frames on four threads; answers frames a second.
double compositeOnFourThreads(XRFrameCompositor& compositor, int count)
{
    auto frames = framesWithEverything();
    for (auto& frame : frames)
        compositor.prepareFrame(*frame);
    std::atomic<int> next{0};
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = next++; i < count; i = next++) {
                platform::Error error;
                auto done = compositor.compositeFrame(frames[std::size_t(i % kFrames)], &error);
                benchmark::DoNotOptimize(done);
            }
        });
    for (auto& thread : threads)
        thread.join();
    return count / (timer.nsecsElapsed() / 1e9);
}

std::shared_ptr<XRFrameCompositor> makeCompositor(const QByteArray& inputProfile, std::uint32_t format = 0)
{
    platform::Error error;
    auto compositor = XRFrameCompositor::compositorWithInputSize({kWidth, kHeight}, {kWidth, kHeight},
                                                                 allVisualizers(inputProfile), format, &error);
    if (!compositor)
        std::fprintf(stderr, "no compositor: %s\n", qPrintable(error.description()));
    return compositor;
}

// ffmpeg on the same frames: raw BGRA in (looped), a PNG emblem and a caption, out into -f null.
double ffmpegFramesPerSecond(int count)
{
    const QString raw = folder().filePath(QStringLiteral("frames.bgra"));
    if (!QFile::exists(raw)) {
        QFile file(raw);
        file.open(QIODevice::WriteOnly);
        for (const auto& picture : pictures())
            for (int y = 0; y < kHeight; ++y)
                file.write(reinterpret_cast<const char*>(picture->baseAddress() + std::size_t(y) * picture->bytesPerRow()),
                           kWidth * 4);
        QImage logo(200, 80, QImage::Format_ARGB32);
        logo.fill(QColor(255, 0, 0, 200));
        logo.save(folder().filePath(QStringLiteral("emblem.png")));
    }
    QProcess ffmpeg;
    const QStringList arguments{
        "-v", "error", "-threads", "0", "-f", "rawvideo", "-pixel_format", "bgra", "-video_size", "1920x1080",
        "-stream_loop", QString::number(count / kFrames), "-i", raw, "-i", folder().filePath("emblem.png"),
        "-filter_complex",
        "[0][1]overlay=W-w-20:H-h-20,drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:"
        "text='Cmd S':fontsize=24:fontcolor=white:box=1:boxcolor=black@0.8:x=w-200:y=h-150",
        "-frames:v", QString::number(count), "-f", "null", "-"};
    QElapsedTimer timer;
    timer.start();
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    ffmpeg.waitForFinished(-1);
    if (ffmpeg.exitCode() != 0)
        std::fprintf(stderr, "ffmpeg: %s\n", ffmpeg.readAllStandardError().constData());
    return count / (timer.nsecsElapsed() / 1e9);
}

void BM_CompositeEveryVisualizer(benchmark::State& state)
{
    setUp();
    auto compositor = makeCompositor(ICCProfileForRec709());
    double ours = 0;
    for (auto _ : state)
        ours = compositeOnFourThreads(*compositor, 240);
    const double theirs = ffmpegFramesPerSecond(240);
    state.counters["fps"] = ours;
    state.counters["ffmpeg_fps"] = theirs;
    state.counters["ratio"] = ours / theirs;
    std::printf("compositing 1080p, every visualizer, 4 threads: %.1f fps; ffmpeg overlay+drawtext: %.1f fps; "
                "ratio %.2f\n", ours, theirs, ours / theirs);
}
BENCHMARK(BM_CompositeEveryVisualizer)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CompositeToVideoRange(benchmark::State& state)
{
    setUp();
    auto compositor = makeCompositor(ICCProfileForRec709(), quint32(platform::PixelFormat::NV12VideoRange));
    double ours = 0;
    for (auto _ : state)
        ours = compositeOnFourThreads(*compositor, 240);
    state.counters["fps"] = ours;
    std::printf("compositing 1080p into '420v', every visualizer, 4 threads: %.1f fps\n", ours);
}
BENCHMARK(BM_CompositeToVideoRange)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ColourMatchFromSRGB(benchmark::State& state)
{
    setUp();
    auto matcher = XRColorMatcher::create(XRCreateColorSpaceWithICCProfile(sRGBProfile()), CGColorSpaceForRec709(), 1.0);
    auto source = pictures()[0];
    auto destination = platform::PixelBuffer::create(kWidth, kHeight, platform::PixelFormat::BGRA32);
    for (auto _ : state)
        matcher->copy(source->baseAddress(), source->bytesPerRow(), destination->baseAddress(),
                      destination->bytesPerRow(), kWidth, kHeight);
}
BENCHMARK(BM_ColourMatchFromSRGB)->Unit(benchmark::kMillisecond)->UseRealTime();


// A 1080p recording written by the store's writers: a key frame, then a 300 x 200 rectangle moving each frame.
QString writeRecording()
{
    const QString path = folder().filePath(QStringLiteral("Bench.plmovie"));
    QDir().mkpath(path);
    platform::Error error;
    XRCapturedMovieInfo::writeInfoFile(path + QStringLiteral("/Info.plist"),
                                       {{XRCapturedMovieUUIDKey, QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301")},
                                        {XRCapturedMovieDateKey, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC)},
                                        {XRCapturedMovieCaptureRateKey, 30.0},
                                        {XRCapturedMovieHasVideoKey, true},
                                        {XRCapturedMovieWidthKey, kWidth},
                                        {XRCapturedMovieHeightKey, kHeight},
                                        {XRCapturedMovieDurationKey, 3.0},
                                        {XRCapturedMovieColorProfileData, ICCProfileForRec709()}},
                                       &error);
    auto compressor = XRTJCompressor::create({}, kWidth, kHeight, 30.0, 1, &error);
    auto streamer = XRFrameStreamer::streamerWithFilePath(path + QStringLiteral("/Video"), {kWidth, kHeight},
                                                          XRVideoCodecPLJ1, false, &error);
    const auto all = pictures();
    constexpr int kRecordedFrames = 90;
    for (int n = 0; n < kRecordedFrames; ++n) {
        XRRawVideoFrame frame(all[std::size_t(n % kFrames)]);
        frame.setTimestamp(n / 30.0);
        frame.setFlags(n == 0 ? XRFrameFlagKeyFrame : 0u);
        frame.setGlobalCaptureRect(QRectF(0, 0, kWidth, kHeight));
        frame.setUsesDirtyRects(true);
        const std::vector<QRectF> rects{n == 0 ? QRectF(0, 0, kWidth, kHeight) : QRectF(10 * n, 100 + n, 300, 200)};
        frame.setNumberOfDirtyRects(rects.size());
        frame.setDirtyRectsWithinFrame(rects);
        frame.setDirtyRectsWithinBuffer(rects);
        streamer->writeCompressedFrame(*compressor->compressFrame(frame, true), &error);
    }
    streamer->setDuration((kRecordedFrames - 1) / 30.0);
    streamer->setTotalNumberOfFrames(kRecordedFrames);
    streamer->finish(&error);
    auto events = XREventStreamer::createForWriting(path + QStringLiteral("/Events"), path + QStringLiteral("/Events.index"),
                                                    true, true, &error);
    events->finish(&error);
    return path;
}

void BM_ProducerFromRecording(benchmark::State& state)
{
    setUp();
    static const QString path = writeRecording();
    double framesPerSecond = 0;
    for (auto _ : state) {
        platform::Error error;
        auto recording = XRCapturedMovie::initWithMovieFolderPath(path, &error);
        auto options = std::make_shared<XRCompositedMovieOptions>();
        auto compositor = allVisualizers(QByteArray());
        compositor->cameraOptions()->setShowsCamera(false);
        options->setCompositorOptions(compositor);
        auto movie = recording ? XRCompositedMovie::compositedMovieWithCaptured(recording, options, 0, &error) : nullptr;
        auto producer = movie ? PLCompositedFrameProducer::create(movie, &error) : nullptr;
        if (!producer) {
            state.SkipWithError(qPrintable(error.description()));
            return;
        }
        movie->setFrameDuration(platform::MediaTime(1, 30));
        producer->setFrameDuration(platform::MediaTime(1, 30));
        QElapsedTimer timer;
        timer.start();
        producer->startRunningAtMovieTime(platform::MediaTime(0, 30), false);
        int frames = 0;
        while (auto frame = producer->consume())
            ++frames;
        framesPerSecond = frames / (timer.nsecsElapsed() / 1e9);
        producer->drain();
    }
    state.counters["fps"] = framesPerSecond;
    std::printf("producer end to end, 1080p dirty-rectangle recording, every visualizer but the camera: %.1f fps\n",
                framesPerSecond);
}
BENCHMARK(BM_ProducerFromRecording)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
