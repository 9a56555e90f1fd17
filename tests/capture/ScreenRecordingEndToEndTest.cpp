// Whole recordings through the screen recorder, with each back end, on an X server of the test's own: a test
// client changes known pictures in its window while 2 s are recorded at 30 fps into a package folder, at full
// size and at half size; every frame read back with the frame retriever must show the picture that was on screen
// at its time (scaled as the capture scales), and the changed rectangles stored must cover what changed.

#include "app/capture/recorder/XRClassicScreenRecorder.h"
#include "app/capture/session-driven/XRScreenFrameStreamAVF.h"
#include "app/capture/pacer/XRScreenFrameStreamFactory.h"
#include "app/capture/x11/XRScreenFrameStreamSCK.h"
#include "app/capture/core/XRScreenRecordingOptions.h"
#include "app/capture/recorder/XRScreenRecordingOptionsContext.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieInfo.h"
#include "app/store/library/XRFrameRetriever.h"
#include "app/store/support/XRHostTime.h"
#include "app/pixels/XRPixelBufferUtilities.h"
#include "platform/PixelBufferPool.h"
#include "platform/PropertyList.h"
#include "platform/X11Screens.h"
#include "tests/common/PrivateXServer.h"
#include "tests/capture/X11TestScreen.h"
#include "tests/store/TestCaseNames.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr double kFramesPerSecond = 30.0;
constexpr double kPsnrFloor = 40.0;
// Where the client's window lies on the X screen (root coordinates, y down).
const QRect kWindowRect(200, 300, kWidth, kHeight);
// The pointer rests on this point of the window (window coordinates, y down) with an 8 × 8 cursor whose hot spot
// is (2, 3).
const QPoint kPointerInWindow(100, 50);

// Picture n of the client: a fixed backdrop, a block that moves on with every picture and one more "typed"
// character per picture, drawn as a dot pattern so that the test needs no fonts.
QImage picture(int n)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x)
            row[x] = qRgb(40 + y * 160 / kHeight, 60 + ((x / 8 + y / 8) % 2) * 30, 200 - x * 120 / kWidth);
    }
    QPainter painter(&image);
    painter.fillRect(QRect(16 + 30 * n, 40 + 6 * (n % 3), 40, 40), QColor::fromHsv((n * 47) % 360, 220, 240));
    for (int c = 0; c < n; ++c) {
        const std::uint32_t bits = 0x9E3779B9u * std::uint32_t(c + 7);
        for (int dot = 0; dot < 35; ++dot)
            if ((bits >> (dot % 32)) & 1u)
                painter.fillRect(QRect(12 + c * 14 + (dot % 5) * 2, 180 + (dot / 5) * 2, 2, 2), Qt::white);
    }
    return image;
}

// The test client: an override-redirect window drawn through a pixmap, so that each picture reaches the screen
// in one request and no capture sees half of one.
class TestClient
{
public:
    TestClient(xcb_connection_t* connection, xcb_window_t root) : m_connection(connection)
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
    ~TestClient()
    {
        xcb_free_gc(m_connection, m_gc);
        xcb_free_pixmap(m_connection, m_pixmap);
        xcb_destroy_window(m_connection, m_window);
        sync();
    }

    // Returns the host time just before the picture could first appear on the screen.
    std::uint64_t show(const QImage& image)
    {
        const int rowsPerRequest = 60000 / kWidth;
        for (int y = 0; y < kHeight; y += rowsPerRequest) {
            const int rows = std::min(rowsPerRequest, kHeight - y);
            xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_pixmap, m_gc, kWidth, rows, 0, std::int16_t(y),
                          0, 24, std::uint32_t(kWidth * rows * 4), image.constScanLine(y));
        }
        sync();
        const std::uint64_t shownAt = XRCurrentHostTime();
        xcb_copy_area(m_connection, m_pixmap, m_window, m_gc, 0, 0, 0, 0, kWidth, kHeight);
        sync();
        return shownAt;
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
        ++m_stops;
        m_changed.notify_all();
    }
    bool waitForStop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_stops > 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_stops = 0;
};

// The picture as a recording of `size` holds it: scaled by the capture's own resizer when the size differs.
QImage recordedPicture(const QImage& picture, QSize size)
{
    if (picture.size() == size)
        return picture;
    auto source = platform::PixelBuffer::create(picture.width(), picture.height(), platform::PixelFormat::BGRA32);
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(source->baseAddress() + std::size_t(y) * source->bytesPerRow(), picture.constScanLine(y),
                    std::size_t(picture.width()) * 4);
    platform::PixelBufferPool::Attributes attributes;
    attributes.width = size.width();
    attributes.height = size.height();
    const platform::PixelBufferRef scaled = XRResizePixelBuffer(
        source, 0, size.width(), size.height(), platform::PixelBufferPool::create(attributes), nullptr);
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(image.scanLine(y), scaled->baseAddress() + std::size_t(y) * scaled->bytesPerRow(),
                    std::size_t(size.width()) * 4);
    return image;
}

// PSNR of the frame's colour channels against the picture; infinite when they are equal.
double psnr(const platform::PixelBuffer& frame, const QImage& image)
{
    double squares = 0;
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* got = frame.baseAddress() + std::size_t(y) * frame.bytesPerRow();
        const auto* want = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int db = got[4 * x] - qBlue(want[x]);
            const int dg = got[4 * x + 1] - qGreen(want[x]);
            const int dr = got[4 * x + 2] - qRed(want[x]);
            squares += db * db + dg * dg + dr * dr;
        }
    }
    const double mse = squares / (3.0 * image.width() * image.height());
    return mse == 0 ? std::numeric_limits<double>::infinity() : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct BackendCase {
    const char* name;
    XRScreenFrameStreamFactory::Backend backend;
    double captureScale;
};

class ScreenRecordingEndToEnd : public testing::TestWithParam<BackendCase>
{
protected:
    void SetUp() override
    {
        if (!m_server.isRunning())
            GTEST_SKIP() << "Xvfb could not be started";
        ASSERT_TRUE(m_folder.isValid());
        m_packagePath = QDir(m_folder.path()).filePath(QStringLiteral("Recording.plmovie"));
        ASSERT_TRUE(QDir().mkpath(m_packagePath));
    }

    // The package's info file as the recording session leaves it before the screen recorder finishes it.
    void writeInfo(const QByteArray& colorProfile) const
    {
        const QVariantMap info{
            {XRCapturedMovieUUIDKey, QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")},
            {XRCapturedMoviePLVersionKey, QStringLiteral("1")},
            {XRCapturedMovieDateKey, QDateTime::currentDateTimeUtc()},
            {XRCapturedMovieCaptureRateKey, kFramesPerSecond},
            {XRCapturedMovieHasVideoKey, true},
            {XRCapturedMovieIsValidKey, false},
            {XRCapturedMovieColorProfileData, colorProfile},
        };
        platform::Error error;
        ASSERT_TRUE(XRCapturedMovieInfo::writeInfoFile(QDir(m_packagePath).filePath(QStringLiteral("Info.plist")),
                                                      info, &error))
            << qPrintable(error.description());
    }

    PrivateXServer m_server;
    QTemporaryDir m_folder;
    QString m_packagePath;
};

TEST_P(ScreenRecordingEndToEnd, EveryFrameShowsTheScreenOfItsTimeAndItsRectanglesCoverTheChanges)
{
    const XRScreenFrameStreamFactory::Backend backend = GetParam().backend;
    TestClient client(m_server.connection(), m_server.root());
    X11TestScreen pointer;
    ASSERT_TRUE(pointer.isOpen());
    pointer.setSolidCursor(2, 3, 0xffff, 0, 0);
    pointer.warpPointer(kWindowRect.x() + kPointerInWindow.x(), kWindowRect.y() + kPointerInWindow.y());

    // The recording's options as the controller fills them: the window's area on the primary monitor, quality 5.
    auto x11Screens = platform::X11Screens::open(nullptr);
    ASSERT_TRUE(x11Screens);
    const QRect primary = x11Screens->primaryGeometry();
    const std::optional<XRScreen> screen = XRScreen::screenWithDisplayID(x11Screens->monitors().front().displayID);
    ASSERT_TRUE(screen);
    auto options = std::make_shared<XRScreenRecordingOptions>();
    options->setScreen(screen, platform::X11Screens::globalRectFromX11(QRectF(kWindowRect), primary), false,
                       GetParam().captureScale);
    options->setNumberOfFramesPerSecond(kFramesPerSecond);
    options->setVideoCodec(XRVideoCodecPLJ1, {{XRScreenRecordingOptions::kRecordingQualityLevelOptionKey, 5}});
    auto clock = std::make_shared<XRRecordingClock>();
    auto context = std::make_shared<XRScreenRecordingOptionsContext>(options, clock, primary.height());
    auto captureSession = std::make_shared<XRCaptureSession>();

    // The stream is made by the one choice between the back ends, told which one this run wants; the
    // asynchronous stream's display request and watchdog answer on the test's stand-in for the main queue.
    const platform::DispatchQueue mainQueue(QStringLiteral("test main"));
    XRClassicScreenRecorder::Environment environment;
    environment.mainQueue = mainQueue;
    environment.streamFactory = [&](const std::shared_ptr<XRCaptureSession>& session, const XRScreen& recorded,
                                    double frameRate, platform::Error* error) -> std::unique_ptr<XRScreenFrameStream> {
        if (backend == XRScreenFrameStreamFactory::Backend::SessionDriven)
            return XRScreenFrameStreamFactory::createScreenFrameStream(
                XRScreenFrameStreamFactory::Capabilities{false, false}, session, recorded.displayID,
                XRScreenContentFilterOptions(), frameRate, clock, error);
        XRScreenFrameStreamSCK::Services services;
        services.mainQueue = mainQueue;
        return XRScreenFrameStreamSCK::create(session, recorded.displayID, XRScreenContentFilterOptions(), frameRate,
                                              clock, error, services);
    };
    StopWaiter delegate;
    auto recorder = std::make_unique<XRClassicScreenRecorder>(m_packagePath, &delegate, std::move(environment));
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
        ASSERT_TRUE(prepared.wait_for(lock, std::chrono::seconds(10), [&] { return prepareResult.has_value(); }));
        ASSERT_TRUE(*prepareResult);
    }
    XRScreenFrameStream* stream = recorder->frameReader()->screenFrameStream();
    if (backend == XRScreenFrameStreamFactory::Backend::SessionDriven)
        ASSERT_TRUE(dynamic_cast<XRScreenFrameStreamAVF*>(stream));
    else
        ASSERT_TRUE(dynamic_cast<XRScreenFrameStreamSCK*>(stream));
    ASSERT_NO_FATAL_FAILURE(writeInfo(recorder->colorProfileData()));

    // Picture n is shown from offsetMs[n] after the start; picture 0 is there before. The pause between 800 and
    // 1200 ms keeps the screen still for a dozen frames.
    const int offsetMs[] = {-250, 200, 400, 600, 800, 1200, 1400, 1600, 1800};
    const int pictureCount = int(std::size(offsetMs));
    std::vector<QImage> pictures;
    for (int n = 0; n < pictureCount; ++n)
        pictures.push_back(picture(n));
    const QSize frameSize = options->expectedPixelDimensions();
    ASSERT_EQ(frameSize, QSize(qRound(kWidth * GetParam().captureScale), qRound(kHeight * GetParam().captureScale)));
    std::vector<QImage> recorded;
    for (const QImage& shown : pictures)
        recorded.push_back(recordedPicture(shown, frameSize));
    std::vector<std::uint64_t> shownAt(std::size_t(pictureCount), 0);
    shownAt[0] = client.show(pictures[0]);

    captureSession->startRunning();
    const std::uint64_t start = XRCurrentHostTime() + XRConvertNanosToHostTime(250'000'000);
    clock->startAtHostTime(start);
    bool started = false;
    mainQueue.sync([&] { started = recorder->startRecordingAtHostTime(start, nullptr); });
    ASSERT_TRUE(started);
    ASSERT_EQ(recorder->startRecordingAtHostTime(), start);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point startPoint =
        Clock::now() + std::chrono::nanoseconds(std::int64_t(XRConvertHostTimeToSeconds(start - XRCurrentHostTime()) * 1e9));
    for (int n = 1; n < pictureCount; ++n) {
        std::this_thread::sleep_until(startPoint + std::chrono::milliseconds(offsetMs[n]));
        shownAt[std::size_t(n)] = client.show(pictures[std::size_t(n)]);
    }
    std::this_thread::sleep_until(startPoint + std::chrono::milliseconds(1990));
    mainQueue.sync([&] { recorder->stopRecording(); });
    // The session-driven stream ends when the capture session stops, as the recording session does it.
    captureSession->stopRunning();
    const std::uint64_t stoppedAt = XRCurrentHostTime();
    ASSERT_TRUE(delegate.waitForStop());
    clock->stopAtHostTime(XRCurrentHostTime());
    const std::uint64_t recordedFrames = recorder->numberOfFramesRecorded();
    recorder.reset();

    platform::Error error;
    const std::shared_ptr<XRCapturedMovie> movie = XRCapturedMovie::initWithMovieFolderPath(m_packagePath, &error);
    ASSERT_TRUE(movie) << qPrintable(error.description());
    const QVariantMap info =
        platform::readPropertyListFile(QDir(m_packagePath).filePath(QStringLiteral("Info.plist")), nullptr, nullptr)
            .toMap();
    EXPECT_TRUE(info.value(XRCapturedMovieIsValidKey).toBool());
    EXPECT_EQ(info.value(XRCapturedMovieNumberOfFramesKey).toULongLong(), recordedFrames);
    std::unique_ptr<XRFrameRetriever> retriever = XRFrameRetriever::create(movie, &error);
    ASSERT_TRUE(retriever) << qPrintable(error.description());
    const std::uint64_t frameCount = retriever->numberOfFrames();
    EXPECT_EQ(frameCount, recordedFrames);
    EXPECT_EQ(movie->numberOfFrames(), frameCount);
    // 60 grid points lie in the 1.99 s, each with its frame, the last one too. A loaded machine delays ticks past
    // the one missed grid point the pacer makes up, and may stop late: no frame lies past the grid points
    // before the capture stopped.
    const std::uint64_t gridPointsBeforeTheStop =
        std::uint64_t(std::floor(XRConvertHostTimeToSeconds(stoppedAt - start) * kFramesPerSecond)) + 1;
    EXPECT_GE(frameCount, 50u);
    EXPECT_LE(frameCount, std::max<std::uint64_t>(60u, gridPointsBeforeTheStop));

    // A frame of grid time t shows the newest capture at or before t (or just after t for the very first frame),
    // made one frame interval earlier at an even pace; a loaded machine delays captures, so the pictures shown
    // from 200 ms before t to one interval after it are the candidates.
    const std::uint64_t before = XRConvertSecondsToHostTime(0.2);
    const std::uint64_t after = XRConvertSecondsToHostTime(1.0 / kFramesPerSecond);
    double squaresOverAll = 0;
    int previousPicture = -1;
    double previousTimestamp = -1;
    std::vector<int> framesShowing(std::size_t(pictureCount), 0);
    int unchangedFrames = 0, changedFrames = 0;
    for (std::uint64_t index = 0; index < frameCount; ++index) {
        SCOPED_TRACE(testing::Message() << "frame " << index);
        const std::shared_ptr<XRRawVideoFrame> frame = retriever->frameAtIndex(index);
        ASSERT_TRUE(frame && frame->pixelBuffer());
        ASSERT_EQ(frame->pixelBuffer()->width(), frameSize.width());
        ASSERT_EQ(frame->pixelBuffer()->height(), frameSize.height());
        // On the grid of the start, and in order.
        const double gridPosition = frame->timestamp() * kFramesPerSecond;
        EXPECT_NEAR(gridPosition, std::round(gridPosition), 1e-3) << frame->timestamp();
        EXPECT_GT(frame->timestamp(), previousTimestamp);
        previousTimestamp = frame->timestamp();

        const std::uint64_t t = start + XRConvertSecondsToHostTime(frame->timestamp());
        int best = -1;
        double bestPsnr = -1;
        for (int n = 0; n < pictureCount; ++n) {
            const std::uint64_t from = shownAt[std::size_t(n)];
            const std::uint64_t until =
                n + 1 < pictureCount ? shownAt[std::size_t(n + 1)] : std::numeric_limits<std::uint64_t>::max();
            if (from > t + after || until < t - before)
                continue;
            const double value = psnr(*frame->pixelBuffer(), recorded[std::size_t(n)]);
            if (value > bestPsnr) {
                bestPsnr = value;
                best = n;
            }
        }
        ASSERT_GE(best, 0);
        EXPECT_GE(bestPsnr, kPsnrFloor) << "best match: picture " << best;
        EXPECT_GE(best, previousPicture) << "the recording went back to an older picture";
        squaresOverAll += std::pow(10.0, -bestPsnr / 10.0);
        ++framesShowing[std::size_t(best)];

        // What changed on the screen between the two frames' pictures lies inside the frame's rectangles.
        if (index == 0) {
            EXPECT_TRUE(frame->flags() & XRRawVideoFrame::kKeyFrameFlag);
        } else if (frame->flags() & XRRawVideoFrame::kUnchangedFrameFlag) {
            ++unchangedFrames;
            EXPECT_EQ(best, previousPicture) << "a change was recorded as an unchanged frame";
        } else if (!(frame->flags() & XRRawVideoFrame::kKeyFrameFlag) && best != previousPicture) {
            ++changedFrames;
            ASSERT_TRUE(frame->usesDirtyRects());
            const std::vector<QRectF>& rects = frame->dirtyRectsWithinFrame();
            const QImage& from = recorded[std::size_t(previousPicture)];
            const QImage& to = recorded[std::size_t(best)];
            int uncovered = 0;
            for (int y = 0; y < frameSize.height(); ++y)
                for (int x = 0; x < frameSize.width(); ++x)
                    if (from.pixel(x, y) != to.pixel(x, y) &&
                        std::none_of(rects.begin(), rects.end(),
                                     [&](const QRectF& r) { return r.contains(QPointF(x + 0.5, y + 0.5)); }))
                        ++uncovered;
            EXPECT_EQ(uncovered, 0) << "pixels changed from picture " << previousPicture << " to " << best
                                    << " outside the " << rects.size() << " rectangles";
        }
        // The cursor beside the frame: where the pointer rests, relative to the recorded area and y up.
        ASSERT_TRUE(frame->cursor().has_value());
        EXPECT_TRUE(frame->cursor()->isVisible());
        EXPECT_EQ(frame->cursor()->location(), QPointF(kPointerInWindow.x(), kHeight - kPointerInWindow.y()));
        EXPECT_EQ(frame->cursor()->rect().size(), QSizeF(8, 8));
        previousPicture = best;
    }
    ASSERT_GT(frameCount, 0u);
    // Mean squared error over all frames, as a fraction of the peak.
    const double overall = -10.0 * std::log10(squaresOverAll / double(frameCount));
    EXPECT_GE(overall, kPsnrFloor);
    // Every picture, each on screen for 200 ms or more, made it into the recording; the still stretch was stored
    // as unchanged frames and the moves as changed rectangles.
    for (int n = 0; n < pictureCount; ++n)
        EXPECT_GT(framesShowing[std::size_t(n)], 0) << "picture " << n << " is missing";
    EXPECT_GE(unchangedFrames, 5);
    EXPECT_GE(changedFrames, pictureCount - 3);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, ScreenRecordingEndToEnd,
    testing::Values(
        BackendCase{"AsynchronousFiltered", XRScreenFrameStreamFactory::Backend::AsynchronousFiltered, 1.0},
        BackendCase{"SessionDriven", XRScreenFrameStreamFactory::Backend::SessionDriven, 1.0},
        BackendCase{"AsynchronousFilteredHalfSize", XRScreenFrameStreamFactory::Backend::AsynchronousFiltered, 0.5},
        BackendCase{"SessionDrivenHalfSize", XRScreenFrameStreamFactory::Backend::SessionDriven, 0.5}),
    storetest::caseName<BackendCase>);

}  // namespace
