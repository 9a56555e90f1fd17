#include "app/capture/input/XRCursorSource.h"
#include "app/capture/core/XRScreen.h"
#include "app/capture/session-driven/XRScreenFrameStreamAVF.h"
#include "app/capture/pacer/XRScreenFrameStreamFactory.h"
#include "app/capture/x11/XRScreenFrameStreamSCK.h"
#include "app/store/support/XRHostTime.h"
#include "platform/Bundle.h"
#include "platform/X11Screens.h"
#include "tests/common/PrivateXServer.h"
#include "tests/capture/RandRMonitor.h"
#include "tests/capture/RecordingStreamDelegate.h"
#include "tests/capture/X11TestScreen.h"
#include "tests/store/TestCaseNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

using Stream = XRScreenFrameStreamSCK;
using Sample = XRScreenCaptureSample;

constexpr std::uint64_t kNs = 1'000'000'000;

platform::PixelBufferRef solidImage(QSize size, std::uint32_t bgra = 0xff204060)
{
    platform::PixelBufferRef image = platform::PixelBuffer::create(size.width(), size.height(),
                                                                   platform::PixelFormat::BGRA32);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image->baseAddress() + y * image->bytesPerRow());
        std::fill(row, row + size.width(), bgra);
    }
    return image;
}

std::uint32_t pixelAt(const platform::PixelBuffer& image, int x, int y)
{
    std::uint32_t value;
    std::memcpy(&value, image.baseAddress() + y * image.bytesPerRow() + x * 4, 4);
    return value & 0x00ffffff;
}

// The newest queued frame (the queue keeps only it afterwards), or null.
XRScreenFrameRef newestFrame(XRScreenFrameQueue& queue)
{
    queue.frameForHostTimestamp(std::numeric_limits<std::uint64_t>::max());
    return queue.frameForHostTimestamp(0);
}

// Services that never touch the X server: one display with id 1, a private "main" queue, a short watchdog.
Stream::Services fakeServices(platform::DispatchQueue mainQueue, std::function<void(Stream::ContentHandler)> request = {},
                              bool screenExists = true)
{
    Stream::Services services;
    services.mainQueue = std::move(mainQueue);
    services.shareableContentTimeoutSeconds = 0.15;
    services.requestShareableContent = request ? std::move(request) : [](Stream::ContentHandler handler) {
        handler(XRShareableContent{{XRScreen{1, QRectF(0, 0, 640, 480), 1.0}}}, std::nullopt);
    };
    services.screenExists = [screenExists](std::uint32_t) { return screenExists; };
    return services;
}

std::unique_ptr<Stream> makeStream(Stream::Services services, std::uint32_t displayID = 1,
                                   std::shared_ptr<XRRecordingClock> clock = nullptr)
{
    platform::Error error;
    auto stream = Stream::create(std::make_shared<XRCaptureSession>(), displayID, XRScreenContentFilterOptions(), 30,
                                 std::move(clock), &error, std::move(services));
    EXPECT_TRUE(stream) << error.description().toStdString();
    return stream;
}

// Collects prepare() completions.
struct Completions {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<platform::Error>> results;

    std::function<void(std::optional<platform::Error>)> handler()
    {
        return [this](std::optional<platform::Error> error) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                results.push_back(error);
            }
            changed.notify_all();
        };
    }
    bool waitForFirst(int ms = 3000)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !results.empty(); });
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return results.size();
    }
};

struct PrepareCase {
    const char* name;
    int answerAfterMs;  // −1: never
    bool answerWithError;
    qint64 expectedCode;  // 1: success
};

class ScreenFrameStreamSCKPrepare : public testing::TestWithParam<PrepareCase> {};

TEST_P(ScreenFrameStreamSCKPrepare, ExactlyOneOfTheWatchdogAndTheAnswerCompletes)
{
    const PrepareCase& c = GetParam();
    const platform::DispatchQueue mainQueue(QStringLiteral("test.main"));
    const platform::DispatchQueue answerQueue(QStringLiteral("test.answer"));
    auto request = [&](Stream::ContentHandler handler) {
        if (c.answerAfterMs < 0)
            return;
        answerQueue.after(std::int64_t(c.answerAfterMs) * 1'000'000, [handler, withError = c.answerWithError] {
            if (withError)
                handler(std::nullopt, platform::Error(QStringLiteral("org.example.Display"), 42, {}));
            else
                handler(XRShareableContent{{XRScreen{1, QRectF(0, 0, 640, 480), 1.0}}}, std::nullopt);
        });
    };
    Completions completions;
    {
        auto stream = makeStream(fakeServices(mainQueue, request));
        ASSERT_TRUE(stream);
        mainQueue.sync([&] { stream->prepare(completions.handler()); });
        ASSERT_TRUE(completions.waitForFirst());
        // Past the watchdog and any late answer: nothing more may come.
        std::this_thread::sleep_for(std::chrono::milliseconds(c.answerAfterMs < 0 ? 300 : c.answerAfterMs + 300));
        mainQueue.sync([] {});
        stream->stop();
    }
    answerQueue.sync([] {});
    mainQueue.sync([] {});
    ASSERT_EQ(completions.count(), 1u);
    const std::optional<platform::Error>& result = completions.results.front();
    if (c.expectedCode == 1) {
        EXPECT_FALSE(result.has_value());
        return;
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->domain(), platform::kApplicationErrorDomain);
    EXPECT_EQ(result->code(), c.expectedCode);
    EXPECT_EQ(result->localizedDescription(), QStringLiteral("The recording could not start."));
    if (c.expectedCode == XRScreenFrameStreamErrorShareableContentFailed) {
        ASSERT_TRUE(result->underlyingError());
        EXPECT_EQ(result->underlyingError()->code(), 42);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenFrameStreamSCKPrepare,
    testing::Values(PrepareCase{"answer in time", 0, false, 1},
                    PrepareCase{"failed request", 0, true, XRScreenFrameStreamErrorShareableContentFailed},
                    PrepareCase{"no answer", -1, false, XRScreenFrameStreamErrorShareableContentTimeout},
                    PrepareCase{"late answer is ignored", 400, false, XRScreenFrameStreamErrorShareableContentTimeout}),
    storetest::caseName<PrepareCase>);

struct SampleStep {
    int status;
    std::uint64_t displayTime;
    QSize imageSize;  // empty: a sample without an image
};

struct SampleCase {
    const char* name;
    std::vector<SampleStep> steps;
    std::size_t expectedFrames;
    std::uint64_t expectedDropped;
    std::size_t expectedErrors;
    // The newest frame's identical-to time, and whether it shows the first step's image.
    std::uint64_t newestIdenticalTo;
    bool newestSharesFirstImage;
};

const QSize kWanted(64, 32);

const SampleCase kSampleCases[] = {
    {"idle without any image yields nothing", {{Sample::Idle, 100, {}}}, 0, 0, 0, 0, false},
    {"idle repeats the previous image", {{Sample::Complete, 100, kWanted}, {Sample::Idle, 200, {}}}, 2, 0, 0, 100,
     true},
    {"idle with its own image is a fresh frame", {{Sample::Complete, 100, kWanted}, {Sample::Idle, 200, kWanted}}, 2,
     0, 0, 0, false},
    {"suspended counts a drop", {{Sample::Suspended, 100, kWanted}}, 0, 1, 0, 0, false},
    {"wrong size is reported then the right size is queued",
     {{Sample::Complete, 100, QSize(65, 32)}, {Sample::Complete, 200, kWanted}},
     1, 0, 1, 0, false},
    {"stopped status and a missing host time yield nothing",
     {{Sample::Stopped, 100, kWanted}, {Sample::Complete, 0, kWanted}},
     0, 0, 0, 0, false},
    {"blank started and unknown statuses carry their images",
     {{Sample::Blank, 100, kWanted}, {Sample::Started, 200, kWanted}, {9, 300, kWanted}},
     3, 0, 0, 0, false},
};

class ScreenFrameStreamSCKSamples : public testing::TestWithParam<SampleCase> {};

TEST_P(ScreenFrameStreamSCKSamples, StatusDecidesFrameRepeatDropOrError)
{
    const SampleCase& c = GetParam();
    auto stream = makeStream(fakeServices(platform::DispatchQueue(QStringLiteral("test.main"))));
    ASSERT_TRUE(stream);
    RecordingDelegate delegate;
    stream->setDelegate(&delegate);
    stream->setCaptureScaleFactor(1.0, QRectF(QPointF(10, 10), QSizeF(kWanted)));

    platform::PixelBufferRef firstImage;
    stream->streamWorkQueue().sync([&] {
        for (const SampleStep& step : c.steps) {
            Sample sample{step.status, step.displayTime,
                          step.imageSize.isEmpty() ? nullptr : solidImage(step.imageSize)};
            if (!firstImage)
                firstImage = sample.image;
            stream->handleSample(sample);
        }
    });
    stream->streamWorkQueue().sync([] {});

    EXPECT_EQ(stream->screenFrameQueue().count(), c.expectedFrames);
    EXPECT_EQ(stream->numberOfFramesReceived(), c.expectedFrames);
    EXPECT_EQ(stream->numberOfFramesDropped(), c.expectedDropped);
    {
        std::lock_guard<std::mutex> lock(delegate.mutex);
        ASSERT_EQ(delegate.errors.size(), c.expectedErrors);
        for (const platform::Error& error : delegate.errors) {
            EXPECT_EQ(error.code(), XRScreenFrameStreamErrorPixelBufferSizeChanged);
            EXPECT_EQ(error.userInfo().value(QStringLiteral("expected")).toString(), QStringLiteral("64 x 32"));
            EXPECT_EQ(error.userInfo().value(QStringLiteral("actual")).toString(), QStringLiteral("65 x 32"));
            EXPECT_TRUE(error.userInfo().contains(QStringLiteral("sampleBuffer")));
        }
    }
    if (c.expectedFrames > 0) {
        const XRScreenFrameRef newest = newestFrame(stream->screenFrameQueue());
        ASSERT_TRUE(newest);
        EXPECT_EQ(newest->pixelBufferIdenticalToHostTimestamp(), c.newestIdenticalTo);
        EXPECT_EQ(newest->pixelBufferRGB() == firstImage, c.newestSharesFirstImage);
    }
    // The stop is announced on the stream's queue; the delegate on this stack must hear it before it goes.
    stream->stop();
    ASSERT_TRUE(delegate.waitFor([&] { return delegate.stopped > 0; }));
    stream->setDelegate(nullptr);
    stream->streamWorkQueue().sync([] {});
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenFrameStreamSCKSamples, testing::ValuesIn(kSampleCases),
                         storetest::caseName<SampleCase>);

struct StopCase {
    const char* name;
    platform::Error systemError;
    bool screenExists;
    qint64 expectedCode;
    const char* expectedDescription;
    const char* expectedSuggestion;  // null: none
    int expectedStillExists;        // −1: not in the user info
};

const StopCase kStopCases[] = {
    {"other failure", platform::Error(QStringLiteral("org.example"), 7, {{platform::NSLocalizedDescriptionKey, QStringLiteral("Broken.")}}),
     true, XRScreenFrameStreamErrorStoppedBySystem, "The recording was stopped because of a system error.", nullptr,
     -1},
    {"lost source with the screen present",
     platform::Error(XRScreenCaptureStreamErrorDomain, XRScreenCaptureStreamErrorNoCaptureSource, {}), true,
     XRScreenFrameStreamErrorScreenOff, "The recording was stopped by the system.",
     "This can occur if you turn the screen off. The screen must be on during the entire recording.", 1},
    {"lost source with the screen gone",
     platform::Error(XRScreenCaptureStreamErrorDomain, XRScreenCaptureStreamErrorNoCaptureSource, {}), false,
     XRScreenFrameStreamErrorScreenGone, "The recording was stopped because of a system error.",
     "It appears the system believes the screen has been disconnected or reconfigured during the recording.", 0},
};

class ScreenFrameStreamSCKUnexpectedStop : public testing::TestWithParam<StopCase> {};

TEST_P(ScreenFrameStreamSCKUnexpectedStop, ReportsTheCauseAndTheRecordingTimeOfItsOwnClock)
{
    const StopCase& c = GetParam();
    auto clock = std::make_shared<XRRecordingClock>();
    clock->startAtHostTime(XRCurrentHostTime() - 2 * kNs);
    RecordingDelegate delegate;
    {
        auto stream = makeStream(fakeServices(platform::DispatchQueue(QStringLiteral("test.main")), {}, c.screenExists),
                                 1, clock);
        ASSERT_TRUE(stream);
        stream->setDelegate(&delegate);
        // The clock outlives any other holder: the stream keeps its own reference.
        std::weak_ptr<XRRecordingClock> weakClock = clock;
        clock.reset();
        stream->streamDidStopWithError(c.systemError);
        ASSERT_TRUE(delegate.waitFor([&] { return !delegate.errors.empty(); }));
        EXPECT_FALSE(weakClock.expired());
        stream->stop();
    }
    const platform::Error& error = delegate.errors.front();
    EXPECT_EQ(error.code(), c.expectedCode);
    EXPECT_EQ(error.localizedDescription(), QString::fromUtf8(c.expectedDescription));
    EXPECT_EQ(error.localizedRecoverySuggestion(), c.expectedSuggestion ? QString::fromUtf8(c.expectedSuggestion) : QString());
    if (c.expectedCode == XRScreenFrameStreamErrorStoppedBySystem)
        EXPECT_TRUE(error.localizedFailureReason().contains(QStringLiteral("Broken.")));
    if (c.expectedStillExists < 0)
        EXPECT_FALSE(error.userInfo().contains(QStringLiteral("screenStillExists")));
    else
        EXPECT_EQ(error.userInfo().value(QStringLiteral("screenStillExists")).toBool(), c.expectedStillExists == 1);
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->code(), c.systemError.code());
    EXPECT_NEAR(error.userInfo().value(QStringLiteral("recordingTime")).toDouble(), 2.0, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenFrameStreamSCKUnexpectedStop, testing::ValuesIn(kStopCases),
                         storetest::caseName<StopCase>);

TEST(ScreenFrameStreamSCK, AMissingDisplayFailsTheStartAndALaterStopStillCompletesOnce)
{
    const platform::DispatchQueue mainQueue(QStringLiteral("test.main"));
    auto stream = makeStream(fakeServices(mainQueue), /*displayID=*/77);
    ASSERT_TRUE(stream);
    RecordingDelegate delegate;
    stream->setDelegate(&delegate);
    stream->setCaptureScaleFactor(1.0, QRectF(0, 0, 64, 32));
    Completions completions;
    mainQueue.sync([&] { stream->prepare(completions.handler()); });
    ASSERT_TRUE(completions.waitForFirst());
    EXPECT_FALSE(completions.results.front().has_value());

    stream->startIfNeeded();
    ASSERT_TRUE(delegate.waitFor([&] { return !delegate.errors.empty(); }));
    EXPECT_EQ(delegate.errors.front().code(), XRScreenFrameStreamErrorDisplayNotFound);
    EXPECT_EQ(delegate.errors.front().localizedFailureReason(),
              QStringLiteral("The screen selected to be recorded was not found."));
    stream->stop();
    stream->stop();
    ASSERT_TRUE(delegate.waitFor([&] { return delegate.stopped > 0; }));
    stream->streamWorkQueue().sync([] {});
    EXPECT_EQ(delegate.stopped, 1);
    EXPECT_EQ(delegate.started, 0);
}

struct ChoiceCase {
    const char* name;
    bool available;
    bool preferred;
    std::uint64_t mode;
    XRScreenFrameStreamFactory::Backend expected;
};

class ScreenFrameStreamChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ScreenFrameStreamChoice, AsynchronousStreamWhenAvailableAndPreferredOrFiltering)
{
    const ChoiceCase& c = GetParam();
    EXPECT_EQ(XRScreenFrameStreamFactory::preferredBackend({c.available, c.preferred}, c.mode), c.expected);
}

using Backend = XRScreenFrameStreamFactory::Backend;
INSTANTIATE_TEST_SUITE_P(Cases, ScreenFrameStreamChoice,
                         testing::Values(ChoiceCase{"unavailable", false, true, 1, Backend::SessionDriven},
                                         ChoiceCase{"available not preferred all apps", true, false, 0,
                                                    Backend::SessionDriven},
                                         ChoiceCase{"available not preferred listed apps", true, false, 1,
                                                    Backend::AsynchronousFiltered},
                                         ChoiceCase{"available not preferred excluded apps", true, false, 2,
                                                    Backend::AsynchronousFiltered},
                                         ChoiceCase{"available and preferred", true, true, 0,
                                                    Backend::AsynchronousFiltered}),
                         storetest::caseName<ChoiceCase>);

// Live capture of the test X server. The area is this file's own: other tests paint elsewhere.
class ScreenFrameStreamSCKCapture : public testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        ASSERT_TRUE(m_screen.isOpen());
        auto screens = platform::X11Screens::open(nullptr);
        ASSERT_TRUE(screens);
        m_primary = screens->primaryGeometry();
        m_displayID = screens->monitors().front().displayID;
    }
    void TearDown() override
    {
        if (m_stream) {
            m_stream->stop();
            m_delegate.waitFor([&] { return m_delegate.stopped > 0; });
        }
        m_stream.reset();
    }
    // Creates, prepares and starts a stream of the X11 rectangle on the display at the scale.
    // `beforeStart` runs just before the start.
    void start(std::uint32_t displayID, const QRect& x11Rect, const QRect& monitorGeometry, double scale,
               std::shared_ptr<XRRecordingClock> clock = nullptr, std::function<void(Stream&)> beforeStart = {})
    {
        Stream::Services services;
        services.mainQueue = m_mainQueue;
        platform::Error error;
        m_stream = Stream::create(std::make_shared<XRCaptureSession>(), displayID, XRScreenContentFilterOptions(), 30,
                                  std::move(clock), &error, services);
        ASSERT_TRUE(m_stream) << error.description().toStdString();
        m_stream->setDelegate(&m_delegate);
        // Screen-local, bottom-left: flipped within the monitor.
        const QRectF monitorGlobal = platform::X11Screens::globalRectFromX11(QRectF(monitorGeometry), m_primary);
        const QRectF global = platform::X11Screens::globalRectFromX11(QRectF(x11Rect), m_primary);
        m_stream->setCaptureScaleFactor(scale, global.translated(-monitorGlobal.topLeft()));
        Completions completions;
        m_mainQueue.sync([&] { m_stream->prepare(completions.handler()); });
        ASSERT_TRUE(completions.waitForFirst(10000));
        ASSERT_FALSE(completions.results.front().has_value());
        if (beforeStart)
            beforeStart(*m_stream);
        m_stream->startIfNeeded();
        ASSERT_TRUE(m_delegate.waitFor([&] { return m_delegate.started > 0; }));
    }
    // Waits for a queued frame that satisfies the predicate. A generous bound: under the sanitizers on a loaded
    // machine a change on the screen can take seconds to come through as a frame.
    XRScreenFrameRef waitForFrame(const std::function<bool(const XRScreenFrame&)>& predicate, int ms = 15000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            if (XRScreenFrameRef frame = newestFrame(m_stream->screenFrameQueue()); frame && predicate(*frame))
                return frame;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return nullptr;
    }

    X11TestScreen m_screen;
    QRect m_primary;
    std::uint32_t m_displayID = 0;
    platform::DispatchQueue m_mainQueue{QStringLiteral("test.main")};
    RecordingDelegate m_delegate;
    std::unique_ptr<Stream> m_stream;
};

TEST_F(ScreenFrameStreamSCKCapture, DeliversThePictureAtTheWantedSizeRepeatsIdleImagesAndFollowsChanges)
{
    const QRect x11Rect(1000, 720, 120, 80);
    // Four solid quadrants, so the halved picture keeps a known colour in each.
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < x11Rect.height(); ++y)
        for (int x = 0; x < x11Rect.width(); ++x)
            pixels.push_back(y < 40 ? (x < 60 ? 0xff0000u : 0x00ff00u) : (x < 60 ? 0x0000ffu : 0xffff00u));
    m_screen.putImage(x11Rect, pixels);
    start(m_displayID, x11Rect, m_primary, 0.5);

    const XRScreenFrameRef first = waitForFrame([](const XRScreenFrame& frame) {
        return frame.pixelBufferIdenticalToHostTimestamp() == 0;
    });
    ASSERT_TRUE(first);
    const platform::PixelBuffer& image = *first->pixelBufferRGB();
    ASSERT_EQ(QSize(image.width(), image.height()), QSize(60, 40));
    EXPECT_EQ(pixelAt(image, 10, 10), 0xff0000u);  // top left of the X11 area is the image's first row
    EXPECT_EQ(pixelAt(image, 50, 10), 0x00ff00u);
    EXPECT_EQ(pixelAt(image, 10, 30), 0x0000ffu);
    EXPECT_EQ(pixelAt(image, 50, 30), 0xffff00u);

    // Nothing drawn: the following frames repeat an image, marked identical to the frame that brought it.
    const XRScreenFrameRef idle = waitForFrame([](const XRScreenFrame& frame) {
        return frame.pixelBufferIdenticalToHostTimestamp() != 0;
    });
    ASSERT_TRUE(idle);
    EXPECT_LT(idle->pixelBufferIdenticalToHostTimestamp(), idle->hostTimestamp());
    EXPECT_EQ(pixelAt(*idle->pixelBufferRGB(), 10, 10), 0xff0000u);

    // A change after idle brings a fresh image.
    m_screen.fill(x11Rect, 0x123456);
    const XRScreenFrameRef changed = waitForFrame([&](const XRScreenFrame& frame) {
        return frame.pixelBufferIdenticalToHostTimestamp() == 0 && frame.hostTimestamp() > idle->hostTimestamp();
    });
    ASSERT_TRUE(changed);
    EXPECT_NE(changed->pixelBufferRGB(), idle->pixelBufferRGB());
    EXPECT_EQ(pixelAt(*changed->pixelBufferRGB(), 30, 20), 0x123456u);
    EXPECT_EQ(m_stream->colorProfileData(), m_stream->colorProfileData());
    {
        std::lock_guard<std::mutex> lock(m_delegate.mutex);
        EXPECT_TRUE(m_delegate.errors.empty());
    }

    // After the stop no frame follows and the delegate hears of the stop once.
    m_stream->stop();
    m_stream->stop();
    ASSERT_TRUE(m_delegate.waitFor([&] { return m_delegate.stopped > 0; }));
    const std::uint64_t received = m_stream->numberOfFramesReceived();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    m_stream->streamWorkQueue().sync([] {});
    EXPECT_EQ(m_stream->numberOfFramesReceived(), received);
    EXPECT_EQ(m_delegate.stopped, 1);
}

// The same on an X server of the test's own, made before the fixture connects: on the shared one, other tests
// set and drop cursors, and the server has no cursor image to give for a moment.
struct WithPrivateXServer {
    PrivateXServer privateServer;
};
class ScreenFrameStreamSCKOwnServerCapture : public WithPrivateXServer, public ScreenFrameStreamSCKCapture
{
};

TEST_F(ScreenFrameStreamSCKOwnServerCapture, AtGridPointsEachReadQueuesOneFrameAndOneCursorBeforeItReturns)
{
    const QRect x11Rect(1100, 520, 40, 30);
    m_screen.fill(x11Rect, 0x336699);
    // Never started: the stream's reads are its only samples.
    XRCursorSource cursors([] { return XRCursorSource::Sampler([] { return std::optional<XRCursor>(); }); });
    bool gridReads = false, cursorSampled = false;
    start(m_displayID, x11Rect, m_primary, 1.0, nullptr, [&](Stream& stream) {
        gridReads = stream.readAtGridPoints();
        cursorSampled = stream.sampleCursorInto(&cursors);
    });
    ASSERT_TRUE(gridReads);
    ASSERT_TRUE(cursorSampled);

    // No clock of its own: nothing comes unless asked.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    m_stream->streamWorkQueue().sync([] {});
    EXPECT_EQ(m_stream->numberOfFramesReceived(), 0u);
    for (int read = 1; read <= 3; ++read) {
        m_stream->readForGridPoint();
        EXPECT_EQ(m_stream->numberOfFramesReceived(), std::uint64_t(read));
        EXPECT_EQ(cursors.count(), std::size_t(read));
        std::lock_guard<std::mutex> lock(m_delegate.mutex);
        EXPECT_EQ(m_delegate.frameMessages, read);
    }
    const XRScreenFrameRef frame = newestFrame(m_stream->screenFrameQueue());
    ASSERT_TRUE(frame);
    EXPECT_EQ(pixelAt(*frame->pixelBufferRGB(), 20, 15), 0x336699u);
    EXPECT_NE(frame->pixelBufferIdenticalToHostTimestamp(), 0u);  // nothing was drawn since the first read
    EXPECT_TRUE(cursors.cursorForHostTimestamp(XRCurrentHostSeconds()).has_value());

    // After the stop a read reads nothing.
    m_stream->stop();
    ASSERT_TRUE(m_delegate.waitFor([&] { return m_delegate.stopped > 0; }));
    m_stream->readForGridPoint();
    EXPECT_EQ(m_stream->numberOfFramesReceived(), 3u);
}

// Each read at a grid point finds the pointer where it is and the cursor the server shows at that moment: the
// pointer comes with the read's own round trip and a new cursor is heard of on the same connection.
TEST_F(ScreenFrameStreamSCKOwnServerCapture, AtGridPointsTheCursorFollowsThePointerAndItsShape)
{
    const QRect x11Rect(1100, 520, 40, 30);
    XRCursorSource cursors([] { return XRCursorSource::Sampler([] { return std::optional<XRCursor>(); }); });
    start(m_displayID, x11Rect, m_primary, 1.0, nullptr, [&](Stream& stream) {
        ASSERT_TRUE(stream.readAtGridPoints());
        ASSERT_TRUE(stream.sampleCursorInto(&cursors));
    });
    struct Step {
        QPoint pointer;
        QPoint hotspot;
        QColor colour;
    };
    // Moves alone, a new shape alone, and both at once.
    const Step steps[] = {{{200, 150}, {1, 1}, QColor(255, 0, 0)},
                          {{900, 600}, {1, 1}, QColor(255, 0, 0)},
                          {{900, 600}, {4, 5}, QColor(0, 0, 255)},
                          {{50, 40}, {0, 0}, QColor(0, 255, 0)}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.pointer.x() << "," << step.pointer.y());
        m_screen.setSolidCursor(step.hotspot.x(), step.hotspot.y(), std::uint16_t(step.colour.red() * 257),
                                std::uint16_t(step.colour.green() * 257), std::uint16_t(step.colour.blue() * 257));
        m_screen.warpPointer(step.pointer.x(), step.pointer.y());
        m_stream->readForGridPoint();
        const std::optional<XRCursor> cursor = cursors.cursorForHostTimestamp(XRCurrentHostSeconds());
        ASSERT_TRUE(cursor);
        ASSERT_TRUE(cursor->image());
        EXPECT_TRUE(cursor->isVisible());
        EXPECT_EQ(cursor->hotspot(), QPointF(step.hotspot));
        EXPECT_EQ(cursor->rect(), platform::X11Screens::globalRectFromX11(
                                      QRectF(QPointF(step.pointer - step.hotspot), QSizeF(8, 8)), m_primary));
        const QImage image = cursor->image()->representations().value(0);
        ASSERT_EQ(image.size(), QSize(8, 8));
        EXPECT_EQ(QColor(image.pixel(4, 4)), step.colour);
    }
}

// A monitor a client declares comes without an event; the reads at grid points still notice it, without waiting
// for the server at any one read, and read the picture afresh.
TEST_F(ScreenFrameStreamSCKOwnServerCapture, AMonitorDeclaredWithoutAnEventIsNoticedAtALaterRead)
{
    const QRect x11Rect(1100, 520, 40, 30);
    m_screen.fill(x11Rect, 0x445566);
    start(m_displayID, x11Rect, m_primary, 1.0, nullptr,
          [&](Stream& stream) { ASSERT_TRUE(stream.readAtGridPoints()); });
    m_stream->readForGridPoint();
    m_stream->readForGridPoint();
    ASSERT_NE(newestFrame(m_stream->screenFrameQueue())->pixelBufferIdenticalToHostTimestamp(), 0u)
        << "nothing drawn: a repeat";

    ASSERT_TRUE(addPrimaryRandRMonitor(m_screen.connection(), m_screen.root(), QRect(600, 100, 1024, 768)));
    // Looked at again every half second: a read a tenth of a second apart finds it within a few seconds.
    XRScreenFrameRef fresh;
    for (int read = 0; read < 100 && !fresh; ++read) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_stream->readForGridPoint();
        if (XRScreenFrameRef frame = newestFrame(m_stream->screenFrameQueue());
            frame && frame->pixelBufferIdenticalToHostTimestamp() == 0)
            fresh = frame;
    }
    ASSERT_TRUE(fresh);
    EXPECT_EQ(pixelAt(*fresh->pixelBufferRGB(), 20, 15), 0x445566u);
}

TEST_F(ScreenFrameStreamSCKCapture, ADisplayThatIsNoLongerThereEndsTheStreamWithTheScreenGone)
{
    const QRect x11Rect(1220, 620, 40, 30);
    m_screen.fill(x11Rect, 0x00aa00);
    auto clock = std::make_shared<XRRecordingClock>();
    clock->startAtHostTime(XRCurrentHostTime());
    start(m_displayID, x11Rect, m_primary, 1.0, clock);
    const XRScreenFrameRef frame = waitForFrame([](const XRScreenFrame&) { return true; });
    ASSERT_TRUE(frame);
    EXPECT_EQ(pixelAt(*frame->pixelBufferRGB(), 20, 15), 0x00aa00u);

    // The screen configuration changed and the display the stream is told to follow is not among the monitors.
    m_stream->screenDidChange(0xfffffff0u);
    ASSERT_TRUE(m_delegate.waitFor([&] { return !m_delegate.errors.empty(); }));
    const platform::Error error = m_delegate.errors.front();
    EXPECT_EQ(error.code(), XRScreenFrameStreamErrorScreenGone);
    EXPECT_EQ(error.userInfo().value(QStringLiteral("screenStillExists")), QVariant(false));
    EXPECT_TRUE(error.userInfo().contains(QStringLiteral("recordingTime")));
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->code(), XRScreenCaptureStreamErrorNoCaptureSource);
    // The capture ended with the display: no more frames, and the stop still completes.
    const std::uint64_t received = m_stream->numberOfFramesReceived();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(m_stream->numberOfFramesReceived(), received);
}

TEST_F(ScreenFrameStreamSCKCapture, TheChoiceMakesTheAsynchronousStreamWhereItCanRun)
{
    const auto session = std::make_shared<XRCaptureSession>();
    platform::Error error;
    auto asynchronous = XRScreenFrameStreamFactory::createScreenFrameStream(
        {true, true}, session, m_displayID, XRScreenContentFilterOptions(), 30, nullptr, &error);
    EXPECT_TRUE(dynamic_cast<XRScreenFrameStreamSCK*>(asynchronous.get()));
    auto sessionDriven = XRScreenFrameStreamFactory::createScreenFrameStream(
        {false, false}, session, m_displayID, XRScreenContentFilterOptions(), 30, nullptr, &error);
    EXPECT_TRUE(dynamic_cast<XRScreenFrameStreamAVF*>(sessionDriven.get()));
    EXPECT_TRUE(XRScreenFrameStreamFactory::currentCapabilities().asynchronousStreamAvailable);

    // Neither can run below one frame a second: the session-driven stream's error is the answer.
    auto none = XRScreenFrameStreamFactory::createScreenFrameStream(
        {true, true}, std::make_shared<XRCaptureSession>(), m_displayID, XRScreenContentFilterOptions(), 0.5, nullptr,
        &error);
    EXPECT_FALSE(none);
    EXPECT_EQ(error.code(), 0);
    EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("The frame rate is below one frame per second."));
}

}  // namespace

// A frame read as the changes onto the previous image names the image it was made from and where it differs
// from it: what the pacer then compares alone. Outside those rectangles the two images are the same bytes.
TEST_F(ScreenFrameStreamSCKOwnServerCapture, AFrameOfChangesNamesItsImageAndWhereItDiffers)
{
    const QRect x11Rect(1000, 500, 200, 100);
    m_screen.fill(x11Rect, 0x202020);
    bool gridReads = false;
    start(m_displayID, x11Rect, m_primary, 1.0, nullptr, [&](Stream& stream) { gridReads = stream.readAtGridPoints(); });
    ASSERT_TRUE(gridReads);
    m_stream->readForGridPoint();
    const XRScreenFrameRef first = newestFrame(m_stream->screenFrameQueue());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->changedSinceHostTimestamp(), 0u);  // the first image is read whole

    const auto sameOutside = [](const XRScreenFrame& a, const XRScreenFrame& b) {
        const platform::PixelBuffer& x = *a.pixelBufferRGB();
        const platform::PixelBuffer& y = *b.pixelBufferRGB();
        for (int row = 0; row < x.height(); ++row)
            for (int column = 0; column < x.width(); ++column) {
                const QPoint p(column, row);
                if (std::any_of(b.changedRects().begin(), b.changedRects().end(),
                                [&](const QRect& r) { return r.contains(p); }))
                    continue;
                if (std::memcmp(x.baseAddress() + x.bytesPerRow() * row + 4 * column,
                                y.baseAddress() + y.bytesPerRow() * row + 4 * column, 4) != 0)
                    return false;
            }
        return true;
    };
    m_screen.fill(QRect(1010, 510, 8, 16), 0xc0c0c0);
    m_stream->readForGridPoint();
    const XRScreenFrameRef second = newestFrame(m_stream->screenFrameQueue());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->changedSinceHostTimestamp(), first->hostTimestamp());
    EXPECT_EQ(second->changedRects(), (std::vector<QRect>{QRect(10, 10, 8, 16)}));
    EXPECT_EQ(pixelAt(*second->pixelBufferRGB(), 12, 12), 0xc0c0c0u);
    EXPECT_TRUE(sameOutside(*first, *second));

    // An idle read in between repeats the image; the next change names the image, not the repeat.
    m_stream->readForGridPoint();
    const XRScreenFrameRef idle = newestFrame(m_stream->screenFrameQueue());
    ASSERT_TRUE(idle);
    ASSERT_EQ(idle->pixelBufferIdenticalToHostTimestamp(), second->hostTimestamp());
    m_screen.fill(QRect(1190, 590, 10, 10), 0x00ff00);
    m_stream->readForGridPoint();
    const XRScreenFrameRef third = newestFrame(m_stream->screenFrameQueue());
    ASSERT_TRUE(third);
    EXPECT_EQ(third->changedSinceHostTimestamp(), second->hostTimestamp());
    EXPECT_EQ(third->changedRects(), (std::vector<QRect>{QRect(190, 90, 10, 10)}));
    EXPECT_TRUE(sameOutside(*second, *third));

    // A repeat of that image names the ones before it too: a reader that used no frame since the first still
    // compares only where something was drawn since.
    m_stream->readForGridPoint();
    const XRScreenFrameRef repeat = newestFrame(m_stream->screenFrameQueue());
    ASSERT_TRUE(repeat);
    ASSERT_EQ(repeat->pixelBufferIdenticalToHostTimestamp(), third->hostTimestamp());
    ASSERT_TRUE(repeat->changedRectsSince(second->hostTimestamp()));
    EXPECT_EQ(*repeat->changedRectsSince(second->hostTimestamp()), (std::vector<QRect>{QRect(190, 90, 10, 10)}));
    ASSERT_TRUE(repeat->changedRectsSince(first->hostTimestamp()));
    EXPECT_EQ(*repeat->changedRectsSince(first->hostTimestamp()),
              (std::vector<QRect>{QRect(10, 10, 8, 16), QRect(190, 90, 10, 10)}));
    EXPECT_FALSE(repeat->changedRectsSince(idle->hostTimestamp()));

    // Most of the area drawn: read whole, and still compared with the image before, row by row.
    m_screen.fill(x11Rect, 0x404040);
    m_stream->readForGridPoint();
    const XRScreenFrameRef whole = newestFrame(m_stream->screenFrameQueue());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->changedSinceHostTimestamp(), third->hostTimestamp());
    EXPECT_EQ(whole->changedRects(), (std::vector<QRect>{QRect(0, 0, 200, 100)}));
    EXPECT_EQ(pixelAt(*whole->pixelBufferRGB(), 100, 50), 0x404040u);

    // The lower half drawn again: the whole read says only those rows.
    m_screen.fill(QRect(1000, 550, 200, 50), 0x606060);
    m_screen.fill(QRect(1000, 500, 200, 50), 0x404040);
    m_stream->readForGridPoint();
    const XRScreenFrameRef half = newestFrame(m_stream->screenFrameQueue());
    ASSERT_TRUE(half);
    EXPECT_EQ(half->changedSinceHostTimestamp(), whole->hostTimestamp());
    EXPECT_EQ(half->changedRects(), (std::vector<QRect>{QRect(0, 50, 200, 50)}));
    EXPECT_TRUE(sameOutside(*whole, *half));
}

// A read held up between the tick and the server's answer (here another client holds the server grabbed, as a
// screenshot tool may; on a loaded machine the capture thread may simply not run) gets the picture as it is
// when the server answers: its frame must not carry a time from before that picture was drawn, or the picture
// plays ahead of the sound recorded with it.
TEST_F(ScreenFrameStreamSCKOwnServerCapture, AReadHeldUpIsStampedNoEarlierThanWhatItShows)
{
    const QRect x11Rect(900, 400, 40, 30);
    m_screen.fill(x11Rect, 0x000000);
    bool gridReads = false;
    start(m_displayID, x11Rect, m_primary, 1.0, nullptr, [&](Stream& stream) { gridReads = stream.readAtGridPoints(); });
    ASSERT_TRUE(gridReads);
    m_stream->readForGridPoint();

    xcb_connection_t* holder = m_screen.connection();
    xcb_grab_server(holder);
    m_screen.sync();
    std::thread reader([&] { m_stream->readForGridPoint(); });
    // Room for the read to reach the server and wait. Where the machine is too busy for that, the read starts
    // after the drawing and the test proves less; it cannot fail for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::uint64_t drawnFrom = XRCurrentHostTime();
    m_screen.fill(x11Rect, 0xffffff);
    xcb_ungrab_server(holder);
    m_screen.sync();
    reader.join();

    const XRScreenFrameRef frame = newestFrame(m_stream->screenFrameQueue());
    ASSERT_TRUE(frame);
    ASSERT_EQ(pixelAt(*frame->pixelBufferRGB(), 20, 15), 0xffffffu);
    EXPECT_GE(frame->hostTimestamp(), drawnFrom)
        << "stamped " << double(std::int64_t(drawnFrom - frame->hostTimestamp())) / 1e6 << " ms before the drawing";
}
