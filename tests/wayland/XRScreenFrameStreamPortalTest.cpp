#include "PipeWireTestSource.h"
#include "WaylandSession.h"

#include "app/capture/input/XRPointerTrack.h"
#include "app/capture/recorder/XRClassicScreenRecorder.h"
#include "app/capture/pacer/XRScreenFrameStreamFactory.h"
#include "app/capture/portal/XRScreenFrameStreamPortal.h"
#include "app/capture/x11/XRScreenFrameStreamSCK.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieInfo.h"
#include "app/store/library/XRFrameRetriever.h"
#include "app/store/support/XRHostTime.h"
#include "platform/Bundle.h"
#include "platform/PortalScreenCast.h"
#include "platform/UserDefaultsStore.h"
#include "tests/capture/PacerTestSupport.h"
#include "tests/capture/RecordingStreamDelegate.h"
#include "tests/common/EventLoop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <thread>

namespace {

// The main thread's event loop runs the portal's answers and the stream's completions.
using testsupport::spinUntil;

// Large, flat shapes and a smooth ramp: pictures a faithful capture keeps well above the quality floor.
QImage knownPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int band = (x * 4 / width) + 4 * (y * 3 / height);
            image.setPixel(x, y, qRgb((band * 53) & 0xff, (band * 97 + x / 4) & 0xff, (band * 29 + y / 4) & 0xff));
        }
    return image;
}

double psnr(const QImage& a, const platform::PixelBuffer& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const std::uint8_t* row = b.baseAddress() + std::size_t(y) * b.bytesPerRow();
        for (int x = 0; x < a.width(); ++x) {
            const int d[3] = {qBlue(line[x]) - row[x * 4], qGreen(line[x]) - row[x * 4 + 1],
                              qRed(line[x]) - row[x * 4 + 2]};
            sum += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        }
    }
    const double mse = sum / (double(a.width()) * a.height() * 3);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

class StopDelegate : public XRScreenRecorderDelegate
{
public:
    void screenRecorderStartingAtHostTime(XRScreenRecorder*, std::uint64_t) override {}
    void screenRecorderResumingAtHostTime(XRScreenRecorder*, std::uint64_t) override {}
    void screenRecorderDidPauseRecording(XRScreenRecorder*) override {}
    void screenRecorderDidStopRecording(XRScreenRecorder*) override { stopped = true; }
    std::atomic<bool> stopped{false};
};

// Records `seconds` of the screen through the stream the factory gives, into a package, and opens it again.
class PortalRecording
{
public:
    PortalRecording(int width, int height, XRFrameReader::StreamFactory factory)
    {
        m_context->screenValue = XRScreen{1, QRectF(0, 0, width, height), 1.0};
        m_context->mainHeight = height;
        m_context->rect = XRCaptureRect{QRectF(0, 0, width, height), QRectF(0, 0, width, height)};
        m_context->codecOptions = {{QStringLiteral("recordingQualityLevel"), 5}};
        XRClassicScreenRecorder::Environment environment;
        environment.mainQueue = platform::DispatchQueue(QStringLiteral("test recorder main"));
        // No X server: the pointer comes with the pictures or not at all.
        environment.cursorSampler = [] { return [] { return std::optional<XRCursor>(); }; };
        environment.streamFactory = [this, factory = std::move(factory)](const std::shared_ptr<XRCaptureSession>& session,
                                                                        const XRScreen& screen, double rate,
                                                                        platform::Error* error) {
            std::unique_ptr<XRScreenFrameStream> stream = factory(session, screen, rate, error);
            m_stream = stream.get();
            return stream;
        };
        m_recorder = std::make_unique<XRClassicScreenRecorder>(m_folder.path(), &m_delegate, std::move(environment));
        m_recorder->setStopDueToErrorHandler([this](const platform::Error& error) {
            std::lock_guard lock(m_mutex);
            m_errors.push_back(error);
        });
    }

    // `showAgain` draws the screen again while no picture has come: the compositor sends one only after
    // something on the output changed, and one drawn before the screen cast was streaming may never be sent.
    void record(double seconds, const std::function<void()>& showAgain = {})
    {
        ASSERT_TRUE(m_folder.isValid());
        std::atomic<int> prepared{0};
        m_recorder->prepareToRecordWithOptions(m_context, [&](bool success, std::optional<platform::Error> error) {
            if (error)
                ADD_FAILURE() << qPrintable(error->description());
            prepared = success ? 1 : 2;
        });
        ASSERT_TRUE(spinUntil([&] { return prepared != 0; }));
        ASSERT_EQ(prepared, 1);
        // What the recording session writes before the start; the recorder adds its results at the end.
        ASSERT_TRUE(XRCapturedMovieInfo::writeInfoFile(
            QDir(m_folder.path()).filePath(QStringLiteral("Info.plist")),
            {{XRCapturedMovieUUIDKey, QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301")},
             {XRCapturedMoviePLVersionKey, QStringLiteral("1")},
             {XRCapturedMovieDateKey, QDateTime::currentDateTimeUtc()},
             {XRCapturedMovieHasVideoKey, true},
             {XRCapturedMovieColorProfileData, m_recorder->colorProfileData()}},
            nullptr));
        const std::uint64_t start = XRCurrentHostTime() + 100'000'000;
        m_context->clock->startAtHostTime(start);
        platform::Error error;
        ASSERT_TRUE(m_recorder->startRecordingAtHostTime(start, &error)) << qPrintable(error.description());
        // The screen cast begins with the recording; on a busy machine its first picture can take seconds. The
        // recording lasts `seconds` from that picture on.
        QElapsedTimer waited;
        waited.start();
        bool delivered = false;
        while (!(delivered = spinUntil([this] { return m_stream && m_stream->numberOfFramesReceived() > 0; }, 1000))
               && waited.elapsed() < 30000) {
            if (showAgain)
                showAgain();
        }
        ASSERT_TRUE(delivered) << "no picture from the screen cast";
        spinUntil([] { return false; }, int(seconds * 1000) + 100);
        m_stopRecordingTime = m_context->clock->recordingTimeForHostTime(XRCurrentHostTime());
        m_recorder->stopRecording();
        ASSERT_TRUE(spinUntil([&] { return m_delegate.stopped.load(); }));
        std::lock_guard lock(m_mutex);
        for (const platform::Error& e : m_errors)
            ADD_FAILURE() << qPrintable(e.description());
    }

    std::unique_ptr<XRFrameRetriever> retriever()
    {
        platform::Error error;
        m_movie = XRCapturedMovie::initWithMovieFolderPath(m_folder.path(), &error);
        EXPECT_TRUE(m_movie) << qPrintable(error.description());
        if (!m_movie)
            return nullptr;
        auto retriever = XRFrameRetriever::create(m_movie, &error);
        EXPECT_TRUE(retriever) << qPrintable(error.description());
        return retriever;
    }
    XRClassicScreenRecorder& recorder() { return *m_recorder; }
    // The recording time at which the recording was stopped.
    double stopRecordingTime() const { return m_stopRecordingTime; }
    double framesPerSecond() const { return m_context->fps; }

private:
    QTemporaryDir m_folder;
    std::shared_ptr<pacertest::FixedContext> m_context = std::make_shared<pacertest::FixedContext>();
    StopDelegate m_delegate;
    std::unique_ptr<XRClassicScreenRecorder> m_recorder;
    // The recorder's own, made by the factory; read while the recorder lives.
    XRScreenFrameStream* m_stream = nullptr;
    std::shared_ptr<XRCapturedMovie> m_movie;
    double m_stopRecordingTime = 0;
    std::mutex m_mutex;
    std::vector<platform::Error> m_errors;
};

// A stream over the test's own PipeWire source instead of the portal.
XRScreenFrameStreamPortal::Services sourceServices(std::uint32_t nodeId, QSize size,
                                                   platform::UserDefaultsStore* defaults,
                                                   std::uint32_t sourceType = platform::PortalSourceMonitor)
{
    XRScreenFrameStreamPortal::Services services;
    services.mainQueue = platform::DispatchQueue(QStringLiteral("test stream main"));
    services.openRemote = [nodeId, size, sourceType](const QString&,
                                                     XRScreenFrameStreamPortal::RemoteHandler handler) {
        XRScreenFrameStreamPortal::Remote remote;
        remote.nodeId = nodeId;
        remote.logicalSize = size;
        remote.sourceType = sourceType;
        remote.offeredSourceTypes = platform::PortalSourceMonitor | sourceType;
        handler(remote, std::nullopt);
        return std::function<void()>([] {});
    };
    services.screenExists = [](std::uint32_t) { return false; };
    services.screenSize = [](std::uint32_t) { return std::optional<QSizeF>(); };
    services.defaults = defaults;
    return services;
}

class ScratchDefaults
{
public:
    platform::UserDefaultsStore& store() { return m_store; }

private:
    QTemporaryDir m_dir;
    platform::UserDefaultsStore m_store{QStringLiteral("org.tessaro.test.portal"), m_dir.path()};
};

}  // namespace

// The whole way through the portal: sway shows a known picture, the portal shares the headless output, and the
// recording read back from its package matches the picture.
TEST(ScreenFrameStreamPortal, RecordsTheSharedScreenThroughThePortalIntoAPackage)
{
    SKIP_WITHOUT_WAYLAND_SESSION();
    ensureCoreApplication();
    QTemporaryDir scratch;
    const QImage picture = knownPicture(kOutputWidth, kOutputHeight);
    ASSERT_TRUE(showOnOutput(picture, scratch.path()));

    bool madePortalStream = false;
    PortalRecording recording(kOutputWidth, kOutputHeight,
                              [&madePortalStream](const std::shared_ptr<XRCaptureSession>& session, const XRScreen& screen,
                                      double rate, platform::Error* error) {
                                  auto stream = XRScreenFrameStreamFactory::createScreenFrameStream(
                                      session, screen.displayID, XRScreenContentFilterOptions(), rate, nullptr, error);
                                  madePortalStream = dynamic_cast<XRScreenFrameStreamPortal*>(stream.get());
                                  return stream;
                              });
    ASSERT_NO_FATAL_FAILURE(recording.record(2.0, [&] { showOnOutput(picture, scratch.path()); }));
    EXPECT_TRUE(madePortalStream);
    EXPECT_FALSE(platform::UserDefaultsStore::standard().stringForKey(XRScreenCastRestoreTokenKey).isEmpty());

    auto retriever = recording.retriever();
    ASSERT_TRUE(retriever);
    EXPECT_GE(retriever->numberOfFrames(), 50u);
    // Every grid point up to the stop has its frame, also the last one, which no newer picture followed: the
    // last frame lies within one interval (and a tick of the pacer's timer) of the stop.
    const auto last = retriever->frameAtIndex(retriever->numberOfFrames() - 1);
    ASSERT_TRUE(last);
    const double interval = 1.0 / recording.framesPerSecond();
    EXPECT_GE(last->timestamp(), recording.stopRecordingTime() - interval - 1.0 / 60.0);
    EXPECT_LE(last->timestamp(), recording.stopRecordingTime());
    // The pointer is never drawn into the pictures: once swaybg has drawn it (a moment after sway takes the
    // command, so not yet in the first frames), every frame is the picture.
    const std::uint64_t count = retriever->numberOfFrames();
    for (std::uint64_t index = count / 2; index < count; index += std::max<std::uint64_t>(1, count / 10)) {
        auto frame = retriever->frameAtIndex(index);
        ASSERT_TRUE(frame && frame->pixelBuffer());
        EXPECT_GE(psnr(picture, *frame->pixelBuffer()), 40.0) << "frame " << index;
        EXPECT_FALSE(frame->cursorIsInBuffer());
    }
}

// The pointer the producer sends beside the pictures goes into the recording's cursor file at its place, and
// stays out of the pixels.
TEST(ScreenFrameStreamPortal, RecordsThePointerBesideThePicturesNotInThem)
{
    SKIP_WITHOUT_WAYLAND_SESSION();
    ensureCoreApplication();
    constexpr int kWidth = 320, kHeight = 240;
    PipeWireTestSource source(kWidth, kHeight);
    const std::uint32_t node = source.waitForNodeId();
    ASSERT_NE(node, 0u);
    ScratchDefaults defaults;
    PortalRecording recording(kWidth, kHeight, [&](const std::shared_ptr<XRCaptureSession>& session,
                                                   const XRScreen& screen, double rate, platform::Error* error) {
        return std::unique_ptr<XRScreenFrameStream>(XRScreenFrameStreamPortal::create(
            session, screen.displayID, XRScreenContentFilterOptions(), rate, nullptr, error,
            sourceServices(node, QSize(kWidth, kHeight), &defaults.store())));
    });
    const QImage picture = knownPicture(kWidth, kHeight);
    QImage arrow(12, 12, QImage::Format_ARGB32);
    arrow.fill(qRgba(250, 250, 250, 255));
    std::atomic<bool> sending{true};
    std::thread producer([&] {
        // Now and then the whole picture with the pointer's bitmap, in between only the pointer, as a compositor
        // sends an idle screen.
        ASSERT_TRUE(source.waitForStreaming());
        for (int i = 0; sending; ++i) {
            if (i % 25 == 0)
                source.send(picture, std::nullopt, PipeWireTestSource::Pointer{{100, 50}, {2, 3}, arrow});
            else
                source.send(QImage(), std::vector<QRect>{}, PipeWireTestSource::Pointer{{100, 50}, {2, 3}, {}});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    recording.record(2.0);
    sending = false;
    producer.join();

    auto retriever = recording.retriever();
    ASSERT_TRUE(retriever);
    EXPECT_GE(retriever->numberOfFrames(), 50u);
    auto frame = retriever->frameAtIndex(retriever->numberOfFrames() / 2);
    ASSERT_TRUE(frame && frame->pixelBuffer());
    EXPECT_GE(psnr(picture, *frame->pixelBuffer()), 40.0);
    ASSERT_TRUE(frame->cursor());
    EXPECT_TRUE(frame->cursor()->isVisible());
    // The hot spot at (100, 50) from the top left is (100, 190) with y up.
    EXPECT_EQ(frame->cursor()->location(), QPointF(100, kHeight - 50));
    EXPECT_FALSE(frame->cursorIsInBuffer());
    // The input devices' clicks would be placed there too: the stream told the pointer track.
    XRPointerTrack::shared().setMainDisplayHeight(kHeight);
    EXPECT_EQ(XRPointerTrack::shared().globalLocationAt(XRCurrentHostTime()), QPointF(100, kHeight - 50));
}

// The stream over a source that sends a picture, then nothing new, changes outside the crop, and then goes away.
TEST(ScreenFrameStreamPortal, RepeatsIdlePicturesAndReportsTheEndOfTheScreenCast)
{
    SKIP_WITHOUT_WAYLAND_SESSION();
    ensureCoreApplication();
    constexpr int kWidth = 160, kHeight = 120;
    PipeWireTestSource source(kWidth, kHeight);
    const std::uint32_t node = source.waitForNodeId();
    ASSERT_NE(node, 0u);
    ScratchDefaults defaults;
    platform::Error error;
    auto stream = XRScreenFrameStreamPortal::create(nullptr, 1, XRScreenContentFilterOptions(), 30.0, nullptr, &error,
                                                    sourceServices(node, QSize(kWidth, kHeight), &defaults.store()));
    ASSERT_TRUE(stream);
    RecordingDelegate delegate;
    stream->setDelegate(&delegate);
    // The lower half (bottom-left origin), scaled to half size.
    stream->setCaptureScaleFactor(0.5, QRectF(0, 0, kWidth, kHeight / 2));
    EXPECT_EQ(stream->expectedDimensions(), QSize(kWidth / 2, kHeight / 4));
    std::atomic<int> prepared{0};
    stream->prepare([&](std::optional<platform::Error> e) { prepared = e ? 2 : 1; });
    ASSERT_TRUE(spinUntil([&] { return prepared != 0; }));
    ASSERT_EQ(prepared, 1);
    stream->startIfNeeded();
    ASSERT_TRUE(delegate.waitFor([&] { return delegate.started == 1; }));
    ASSERT_TRUE(source.waitForStreaming());

    QImage picture(kWidth, kHeight, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 0));
    for (int y = kHeight / 2; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            picture.setPixel(x, y, qRgb(0, 200, 0));  // the lower half, the one recorded
    // The newest frame of a little while ago (the queue hands one out once a later one has come).
    auto newest = [&] { return stream->screenFrameQueue().frameForHostTimestamp(XRCurrentHostTime() - 50'000'000); };
    XRScreenFrameRef first;
    // Sent again each second until one arrives: on a busy machine a buffer sent just as the link comes up can be
    // lost, and a compositor would send the screen again at its next change.
    for (int attempt = 0; attempt < 15 && !first; ++attempt) {
        ASSERT_TRUE(source.send(picture, std::nullopt));
        delegate.waitFor([&] { return (first = newest()) != nullptr; }, 1000);
    }
    ASSERT_TRUE(first) << "no picture from the source";
    ASSERT_EQ(first->pixelBufferRGB()->width(), kWidth / 2);
    const std::uint8_t* pixel = first->pixelBufferRGB()->baseAddress();
    EXPECT_EQ((QList<int>{pixel[0], pixel[1], pixel[2]}), (QList<int>{0, 200, 0}));  // B G R

    // A change in the upper half only: the recorded area is as before.
    QImage upper = picture;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < kWidth; ++x)
            upper.setPixel(x, y, qRgb(9, 9, 9));
    ASSERT_TRUE(source.send(upper, std::vector<QRect>{QRect(0, 0, kWidth, 10)}));
    const std::uint64_t sent = XRCurrentHostTime();
    XRScreenFrameRef idle;
    ASSERT_TRUE(delegate.waitFor([&] { return (idle = newest()) && idle->hostTimestamp() > sent; }))
        << "no picture after the change outside the area";
    EXPECT_EQ(idle->pixelBufferRGB(), first->pixelBufferRGB());
    EXPECT_NE(idle->pixelBufferIdenticalToHostTimestamp(), 0u);

    // The compositor ends the screen cast: the screen is gone as far as the recording knows.
    source.disconnect();
    ASSERT_TRUE(delegate.waitFor([&] { return !delegate.errors.empty(); }));
    {
        std::lock_guard lock(delegate.mutex);
        EXPECT_EQ(delegate.errors.front().code(), XRScreenFrameStreamErrorScreenGone);
        EXPECT_FALSE(delegate.errors.front().userInfo().value(QStringLiteral("screenStillExists")).toBool());
    }
    stream->stop();
    stream->stop();
    ASSERT_TRUE(delegate.waitFor([&] { return delegate.stopped == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(delegate.mutex);
    EXPECT_EQ(delegate.stopped, 1);
    EXPECT_EQ(delegate.errors.size(), 1u);
}

// The real portal, with the screen the crop is measured on `screenSize` points large (none: the portal's size).
XRScreenFrameStreamPortal::Services portalServices(platform::UserDefaultsStore* defaults,
                                                   std::optional<QSizeF> screenSize = std::nullopt)
{
    XRScreenFrameStreamPortal::Services services;
    services.mainQueue = platform::DispatchQueue::main();
    services.screenExists = [](std::uint32_t) { return true; };
    services.screenSize = [screenSize](std::uint32_t) { return screenSize; };
    services.defaults = defaults;
    return services;
}

// Started stream over the services given, with its delegate; the tests below look at the frames it queues.
struct StartedStream {
    std::unique_ptr<XRScreenFrameStreamPortal> stream;
    RecordingDelegate delegate;

    bool start(const XRScreenContentFilterOptions& options, XRScreenFrameStreamPortal::Services services,
               QRectF cropRect)
    {
        platform::Error error;
        stream = XRScreenFrameStreamPortal::create(nullptr, 1, options, 30.0, nullptr, &error, std::move(services));
        EXPECT_TRUE(stream) << qPrintable(error.description());
        if (!stream)
            return false;
        stream->setDelegate(&delegate);
        stream->setCaptureScaleFactor(1.0, cropRect);
        std::optional<std::optional<platform::Error>> prepared;
        stream->prepare([&](std::optional<platform::Error> e) { prepared = e; });
        if (!spinUntil([&] { return prepared.has_value(); }))
            return false;
        EXPECT_FALSE(*prepared) << qPrintable((*prepared)->description());
        if (*prepared)
            return false;
        stream->startIfNeeded();
        return delegate.waitFor([&] { return delegate.started == 1; });
    }

    // The newest frame of a little while ago (the queue hands one out once a later one has come).
    XRScreenFrameRef newest()
    {
        return stream->screenFrameQueue().frameForHostTimestamp(XRCurrentHostTime() - 50'000'000);
    }

    // Sends `picture` until a frame satisfies `wanted`: a buffer sent while the link still settles can be lost.
    template <typename Predicate>
    XRScreenFrameRef sendUntil(PipeWireTestSource& source, const QImage& picture, Predicate wanted)
    {
        XRScreenFrameRef frame;
        for (int i = 0; i < 20; ++i) {
            source.send(picture, std::nullopt);
            if (delegate.waitFor([&] { return wanted(frame = newest()); }, 250))
                return frame;
        }
        return nullptr;
    }

    ~StartedStream()
    {
        if (!stream)
            return;
        stream->stop();
        delegate.waitFor([&] { return delegate.stopped == 1; });
        stream->setDelegate(nullptr);
    }
};

// Whether the pixel is within a few levels of `expected` (scaling filters round the flat colours a little).
testing::AssertionResult pixelNear(const platform::PixelBuffer& buffer, int x, int y, QRgb expected)
{
    const std::uint8_t* p = buffer.baseAddress() + std::size_t(y) * buffer.bytesPerRow() + std::size_t(x) * 4;
    if (std::abs(p[2] - qRed(expected)) <= 6 && std::abs(p[1] - qGreen(expected)) <= 6 &&
        std::abs(p[0] - qBlue(expected)) <= 6)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "(" << x << ", " << y << ") is " << int(p[2]) << " " << int(p[1]) << " "
                                       << int(p[0]);
}

// Asked to record only listed applications, the stream offers the user windows where the portal can share them;
// a portal that shares only screens (the wlroots one) still records the screen instead of failing.
TEST(ScreenFrameStreamPortal, RecordingListedApplicationsSharesTheScreenWhereThePortalOffersNoWindows)
{
    SKIP_WITHOUT_WAYLAND_SESSION();
    ensureCoreApplication();
    QTemporaryDir scratch;
    const QImage picture = knownPicture(kOutputWidth, kOutputHeight);
    ASSERT_TRUE(showOnOutput(picture, scratch.path()));
    XRScreenContentFilterOptions options;
    options.setRecordApplicationsMode(XRScreenContentFilterOptions::RecordListedApplications);
    options.setRecordApplicationsList({QStringLiteral("org.example.Editor")});
    ASSERT_EQ(XRScreenFrameStreamPortal::portalSourceTypes(options),
              std::uint32_t(platform::PortalSourceMonitor | platform::PortalSourceWindow));

    ScratchDefaults defaults;
    StartedStream started;
    // The lower-left quarter (y up): the screen the portal shares is cropped, not fitted whole like a window.
    ASSERT_TRUE(started.start(options, portalServices(&defaults.store()),
                              QRectF(0, 0, kOutputWidth / 2, kOutputHeight / 2)));
    const QImage quarter = picture.copy(0, kOutputHeight / 2, kOutputWidth / 2, kOutputHeight / 2);
    XRScreenFrameRef frame;
    // The output drawn again while no picture has come, as in the whole-screen recording above.
    bool came = false;
    for (int attempt = 0; attempt < 30 && !came; ++attempt) {
        came = spinUntil([&] {
            frame = started.newest();
            return frame && psnr(quarter, *frame->pixelBufferRGB()) >= 40.0;
        }, 1000);
        if (!came)
            ASSERT_TRUE(showOnOutput(picture, scratch.path()));
    }
    ASSERT_TRUE(came) << "the screen's picture never came";
    EXPECT_EQ(frame->pixelBufferRGB()->width(), kOutputWidth / 2);
    std::lock_guard lock(started.delegate.mutex);
    EXPECT_TRUE(started.delegate.errors.empty());
}

// A shared window has no place on the screen: its whole picture is fitted into the area, its shape kept with
// black bars, rather than cropped as if it were the screen.
TEST(ScreenFrameStreamPortal, FitsASharedWindowWholeIntoTheArea)
{
    SKIP_WITHOUT_WAYLAND_SESSION();
    ensureCoreApplication();
    constexpr int kWindowWidth = 200, kWindowHeight = 100;
    PipeWireTestSource source(kWindowWidth, kWindowHeight);
    const std::uint32_t node = source.waitForNodeId();
    ASSERT_NE(node, 0u);
    ScratchDefaults defaults;
    XRScreenContentFilterOptions options;
    options.setRecordApplicationsMode(XRScreenContentFilterOptions::RecordListedApplications);
    StartedStream started;
    // A screen area of 320 x 240 whose crop, applied to the window, would cut it.
    ASSERT_TRUE(started.start(options,
                              sourceServices(node, QSize(kWindowWidth, kWindowHeight), &defaults.store(),
                                             platform::PortalSourceWindow),
                              QRectF(40, 20, 320, 240)));
    ASSERT_TRUE(source.waitForStreaming());
    QImage window(kWindowWidth, kWindowHeight, QImage::Format_RGB32);
    window.fill(QColor(0, 0, 200));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            window.setPixel(x, y, qRgb(250, 0, 0));  // the window's top-left corner
    const XRScreenFrameRef frame =
        started.sendUntil(source, window, [](const XRScreenFrameRef& f) { return f != nullptr; });
    ASSERT_TRUE(frame);
    const platform::PixelBuffer& image = *frame->pixelBufferRGB();
    ASSERT_EQ(QSize(image.width(), image.height()), QSize(320, 240));
    // 200 x 100 fitted into 320 x 240 is 320 x 160, with bars of 40 rows above and below.
    EXPECT_TRUE(pixelNear(image, 160, 10, qRgb(0, 0, 0)));
    EXPECT_TRUE(pixelNear(image, 160, 230, qRgb(0, 0, 0)));
    EXPECT_TRUE(pixelNear(image, 160, 120, qRgb(0, 0, 200)));
    EXPECT_TRUE(pixelNear(image, 2, 42, qRgb(250, 0, 0)));
}

// The copy of the crop is brought up to date with only the areas the producer says changed, in whichever older
// copy the frames let go of: after many small changes in different places, some outside the crop, the picture
// recorded is the screen's, pixel for pixel.
TEST(ScreenFrameStreamPortal, CopiesOnlyChangedAreasAndStillRecordsTheWholePicture)
{
    SKIP_WITHOUT_WAYLAND_SESSION();
    ensureCoreApplication();
    constexpr int kWidth = 160, kHeight = 120;
    PipeWireTestSource source(kWidth, kHeight);
    const std::uint32_t node = source.waitForNodeId();
    ASSERT_NE(node, 0u);
    ScratchDefaults defaults;
    StartedStream started;
    // The lower half (bottom-left origin): rows 60 to 119 of the picture.
    ASSERT_TRUE(started.start(XRScreenContentFilterOptions(),
                              sourceServices(node, QSize(kWidth, kHeight), &defaults.store()),
                              QRectF(0, 0, kWidth, kHeight / 2)));
    ASSERT_TRUE(source.waitForStreaming());
    QImage screen = knownPicture(kWidth, kHeight);
    auto matches = [&](const XRScreenFrameRef& frame) {
        if (!frame)
            return false;
        const platform::PixelBuffer& image = *frame->pixelBufferRGB();
        for (int y = 0; y < kHeight / 2; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const QRgb expected = screen.pixel(x, y + kHeight / 2);
                const std::uint8_t* p = image.baseAddress() + std::size_t(y) * image.bytesPerRow() + x * 4;
                if (p[0] != qBlue(expected) || p[1] != qGreen(expected) || p[2] != qRed(expected))
                    return false;
            }
        return true;
    };
    ASSERT_TRUE(started.sendUntil(source, screen, matches)) << "the first picture never came";

    // Small blocks in new places, each sent with only its own area as damage; every third lies outside the crop.
    for (int i = 1; i <= 24; ++i) {
        const QRect block((i * 37) % (kWidth - 8), (i % 3 == 0) ? (i * 11) % 50 : 60 + (i * 23) % 52, 8, 8);
        for (int y = block.top(); y <= block.bottom(); ++y)
            for (int x = block.left(); x <= block.right(); ++x)
                screen.setPixel(x, y, qRgb(i * 10, 255 - i * 10, (i * 77) & 0xff));
        // The source has a few buffers; on a busy machine the stream may still hold them all for a while.
        ASSERT_TRUE(spinUntil([&] { return source.send(screen, std::vector<QRect>{block}); }, 15000))
            << "no buffer came back from the stream";
        // Long enough for some ticks, so that older copies leave the frame queue and come back for reuse.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    EXPECT_TRUE(started.delegate.waitFor([&] { return matches(started.newest()); }))
        << "the recorded picture is not the screen's";
}

// Sets the scale of every output through sway for the life of the object.
class OutputScale
{
public:
    explicit OutputScale(double scale) { m_ok = set(scale); }
    ~OutputScale() { set(1.0); }
    bool ok() const { return m_ok; }

private:
    static bool set(double scale)
    {
        QProcess swaymsg;
        swaymsg.start(QStringLiteral("swaymsg"), {QStringLiteral("output"), QStringLiteral("*"), QStringLiteral("scale"),
                                                  QString::number(scale)});
        return swaymsg.waitForFinished(10000) && swaymsg.exitCode() == 0;
    }
    bool m_ok = false;
};

// On an output of scale 2 the portal's pictures have twice as many pixels each way as the screen has points: the
// crop, given in points, takes the same part of the screen, and the recording has the size asked for.
TEST(ScreenFrameStreamPortal, ACropOnAScaledOutputTakesTheSamePartOfTheScreen)
{
    SKIP_WITHOUT_WAYLAND_SESSION();
    ensureCoreApplication();
    OutputScale scale(2.0);
    ASSERT_TRUE(scale.ok());
    QTemporaryDir scratch;
    const QImage picture = knownPicture(kOutputWidth, kOutputHeight);
    ASSERT_TRUE(showOnOutput(picture, scratch.path()));
    constexpr int kPointsWide = kOutputWidth / 2, kPointsHigh = kOutputHeight / 2;

    ScratchDefaults defaults;
    StartedStream started;
    // The lower-left quarter of the screen, in points with y up, recorded at one pixel a point. The screen is as
    // XWayland shows it, in points; the portal names the output's size in pixels.
    ASSERT_TRUE(started.start(XRScreenContentFilterOptions(),
                              portalServices(&defaults.store(), QSizeF(kPointsWide, kPointsHigh)),
                              QRectF(0, 0, kPointsWide / 2, kPointsHigh / 2)));
    const QImage quarter = picture.copy(0, kOutputHeight / 2, kOutputWidth / 2, kOutputHeight / 2)
                               .scaled(kPointsWide / 2, kPointsHigh / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    XRScreenFrameRef frame;
    double best = 0;
    // The portal sends pictures of changes: on a busy machine the picture may have been drawn before the stream
    // took its first one, so the same picture is drawn again now and then until one arrives.
    QElapsedTimer sinceDrawn;
    sinceDrawn.start();
    EXPECT_TRUE(spinUntil(
        [&] {
            frame = started.newest();
            if (frame)
                best = std::max(best, psnr(quarter, *frame->pixelBufferRGB()));
            else if (sinceDrawn.elapsed() > 2000) {
                showOnOutput(picture, scratch.path());
                sinceDrawn.restart();
            }
            return best >= 30.0;
        },
        30000))
        << "best PSNR " << best;
    ASSERT_TRUE(frame);
    EXPECT_EQ(QSize(frame->pixelBufferRGB()->width(), frame->pixelBufferRGB()->height()),
              QSize(kPointsWide / 2, kPointsHigh / 2));
}

struct PrepareCase {
    const char* name;
    platform::Error portalError;
    QString domain;
    qint64 code;
};

class ScreenFrameStreamPortalPrepare : public testing::TestWithParam<PrepareCase>
{
};

// What the portal answers decides the preparation's error; a cancelled dialog stays the user's cancel.
TEST_P(ScreenFrameStreamPortalPrepare, MapsThePortalsAnswer)
{
    const PrepareCase& c = GetParam();
    ScratchDefaults defaults;
    auto services = sourceServices(0, {}, &defaults.store());
    services.openRemote = [&c](const QString&, XRScreenFrameStreamPortal::RemoteHandler handler) {
        handler(std::nullopt, c.portalError);
        return std::function<void()>([] {});
    };
    platform::Error error;
    auto stream = XRScreenFrameStreamPortal::create(nullptr, 1, XRScreenContentFilterOptions(), 30.0, nullptr, &error,
                                                    services);
    ASSERT_TRUE(stream);
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::optional<platform::Error>> outcome;
    stream->prepare([&](std::optional<platform::Error> e) {
        std::lock_guard lock(mutex);
        outcome = e;
        changed.notify_all();
    });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(3), [&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->has_value());
    const platform::Error& result = **outcome;
    EXPECT_EQ(result.domain(), c.domain);
    EXPECT_EQ(result.code(), c.code);
    if (c.domain == platform::kApplicationErrorDomain) {
        EXPECT_EQ(result.localizedDescription(), QStringLiteral("The recording could not start."));
        ASSERT_TRUE(result.underlyingError());
        EXPECT_EQ(result.underlyingError()->code(), c.portalError.code());
    }
    EXPECT_TRUE(defaults.store().stringForKey(XRScreenCastRestoreTokenKey).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ScreenFrameStreamPortalPrepare,
    testing::Values(
        PrepareCase{"UserCancelled", platform::Error(platform::NSCocoaErrorDomain, platform::kUserCancelledError, {}),
                    platform::NSCocoaErrorDomain, platform::kUserCancelledError},
        PrepareCase{"NoAnswerInTime",
                    platform::Error(platform::PortalScreenCastErrorDomain, platform::PortalScreenCastErrorTimedOut, {}),
                    platform::kApplicationErrorDomain, XRScreenFrameStreamErrorShareableContentTimeout},
        PrepareCase{"Refused",
                    platform::Error(platform::PortalScreenCastErrorDomain, platform::PortalScreenCastErrorRefused, {}),
                    platform::kApplicationErrorDomain, XRScreenFrameStreamErrorShareableContentFailed},
        PrepareCase{"NoPortal",
                    platform::Error(platform::PortalScreenCastErrorDomain, platform::PortalScreenCastErrorNotAvailable,
                                    {}),
                    platform::kApplicationErrorDomain, XRScreenFrameStreamErrorShareableContentFailed}),
    [](const auto& info) { return std::string(info.param.name); });

// The restore token the portal gives is kept, and the next preparation hands it back, so the user picks once.
TEST(ScreenFrameStreamPortal, KeepsTheRestoreTokenForTheNextRecording)
{
    ensureCoreApplication();
    ScratchDefaults defaults;
    std::vector<QString> asked;
    auto services = sourceServices(0, {}, &defaults.store());
    services.mainQueue = platform::DispatchQueue::main();
    services.openRemote = [&asked](const QString& token, XRScreenFrameStreamPortal::RemoteHandler handler) {
        asked.push_back(token);
        XRScreenFrameStreamPortal::Remote remote;
        remote.nodeId = 7;
        remote.restoreToken = QStringLiteral("token-%1").arg(asked.size());
        handler(remote, std::nullopt);
        return std::function<void()>([] {});
    };
    for (int i = 0; i < 2; ++i) {
        platform::Error error;
        auto stream = XRScreenFrameStreamPortal::create(nullptr, 1, XRScreenContentFilterOptions(), 30.0, nullptr,
                                                        &error, services);
        ASSERT_TRUE(stream);
        bool done = false;
        stream->prepare([&](std::optional<platform::Error> e) {
            EXPECT_FALSE(e);
            done = true;
        });
        ASSERT_TRUE(spinUntil([&] { return done; }));
        spinUntil([] { return false; }, 50);
    }
    EXPECT_EQ(asked, (std::vector<QString>{QString(), QStringLiteral("token-1")}));
    EXPECT_EQ(defaults.store().stringForKey(XRScreenCastRestoreTokenKey), QStringLiteral("token-2"));
}

struct ChoiceCase {
    const char* name;
    bool portal;
    bool x11;
    std::uint64_t mode;
    XRScreenFrameStreamFactory::Backend expected;
};

class ScreenFrameStreamChoiceOnWayland : public testing::TestWithParam<ChoiceCase>
{
};

TEST_P(ScreenFrameStreamChoiceOnWayland, ThePortalWhereverItAnswersElseX11)
{
    const ChoiceCase& c = GetParam();
    XRScreenFrameStreamFactory::Capabilities capabilities;
    capabilities.waylandSession = true;
    capabilities.portalStreamAvailable = c.portal;
    capabilities.asynchronousStreamAvailable = c.x11;
    capabilities.asynchronousStreamPreferred = c.x11;
    EXPECT_EQ(XRScreenFrameStreamFactory::preferredBackend(capabilities, c.mode), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenFrameStreamChoiceOnWayland,
    testing::Values(
        ChoiceCase{"PortalAndXWayland", true, true, XRScreenContentFilterOptions::RecordAllApplications,
                   XRScreenFrameStreamFactory::Backend::Portal},
        ChoiceCase{"PortalAskedToFilter", true, false, XRScreenContentFilterOptions::RecordListedApplications,
                   XRScreenFrameStreamFactory::Backend::Portal},
        ChoiceCase{"NoPortalButXWayland", false, true, XRScreenContentFilterOptions::RecordAllApplications,
                   XRScreenFrameStreamFactory::Backend::AsynchronousFiltered}),
    [](const auto& info) { return std::string(info.param.name); });

// A Wayland session whose bus has no portal: the check answers at once; the recording falls back to X11 where
// an X server is, and fails with the could-not-start error where none is.
TEST(ScreenFrameStreamChoiceOnWayland, WithoutAPortalFallsBackToX11OrFailsAtOnce)
{
    ensureCoreApplication();
    EmptySessionBus bus;
    ASSERT_TRUE(bus.start());
    const QByteArray savedWayland = qgetenv("WAYLAND_DISPLAY");
    qputenv("WAYLAND_DISPLAY", "wayland-tessaro-test");
    QElapsedTimer timer;
    timer.start();
    XRScreenFrameStreamFactory::Capabilities capabilities = XRScreenFrameStreamFactory::currentCapabilities();
    const qint64 elapsedMs = timer.elapsed();
    savedWayland.isNull() ? qunsetenv("WAYLAND_DISPLAY") : qputenv("WAYLAND_DISPLAY", savedWayland);

    EXPECT_LT(elapsedMs, 3000);
    EXPECT_TRUE(capabilities.waylandSession);
    EXPECT_FALSE(capabilities.portalStreamAvailable);
    ASSERT_TRUE(capabilities.portalError);
    EXPECT_EQ(capabilities.portalError->code(), platform::PortalScreenCastErrorNotAvailable);

    capabilities.asynchronousStreamAvailable = false;
    capabilities.asynchronousStreamPreferred = false;
    platform::Error error;
    auto none = XRScreenFrameStreamFactory::createScreenFrameStream(capabilities, nullptr, 1,
                                                                    XRScreenContentFilterOptions(), 30.0, nullptr,
                                                                    &error);
    EXPECT_FALSE(none);
    EXPECT_EQ(error.domain(), platform::kApplicationErrorDomain);
    EXPECT_EQ(error.code(), XRScreenFrameStreamErrorShareableContentFailed);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("The recording could not start."));
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->domain(), platform::PortalScreenCastErrorDomain);

    capabilities.asynchronousStreamAvailable = true;
    capabilities.asynchronousStreamPreferred = true;
    auto x11 = XRScreenFrameStreamFactory::createScreenFrameStream(capabilities, nullptr, 1,
                                                                   XRScreenContentFilterOptions(), 30.0, nullptr,
                                                                   &error);
    EXPECT_TRUE(dynamic_cast<XRScreenFrameStreamSCK*>(x11.get()));
}
