#include "app/capture/pacer/XRFrameReader.h"
#include "app/capture/x11/XRScreenFrameStreamSCK.h"
#include "app/store/support/XRHostTime.h"
#include "platform/HostTime.h"
#include "tests/capture/PacerTestSupport.h"
#include "tests/capture/X11TestScreen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using pacertest::FakeStream;
using pacertest::FixedContext;
using pacertest::RecordingReaderDelegate;

namespace {

constexpr std::uint64_t kStart = 10'000'000'000;  // host time of the recording's start
constexpr std::uint64_t kFrame = 33'333'333;      // the grid interval at 30 fps
constexpr int kWidth = 256, kHeight = 128;

std::uint64_t grid(int k)
{
    return kStart + std::uint64_t(k) * kFrame;
}

platform::PixelBufferRef solid(std::uint8_t value, int width = kWidth, int height = kHeight)
{
    auto buffer = platform::PixelBuffer::create(width, height, platform::PixelFormat::BGRA32);
    for (int y = 0; y < height; ++y)
        std::memset(buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow(), value, std::size_t(width) * 4);
    return buffer;
}

platform::PixelBufferRef withPixel(std::uint8_t base, int x, int y)
{
    auto buffer = solid(base);
    buffer->baseAddress()[std::size_t(y) * buffer->bytesPerRow() + std::size_t(x) * 4 + 1] ^= 0xff;
    return buffer;
}

XRFrameReader::Setup fakeSetup(double fps, FakeStream** stream)
{
    XRFrameReader::Setup setup;
    setup.screen = XRScreen{1, QRectF(0, 0, kWidth, kHeight), 1.0};
    setup.frameRate = fps;
    setup.manualTicks = true;
    setup.streamFactory = [stream](const std::shared_ptr<XRCaptureSession>&, const XRScreen&, double,
                                   platform::Error*) {
        auto made = std::make_unique<FakeStream>();
        *stream = made.get();
        return std::unique_ptr<XRScreenFrameStream>(std::move(made));
    };
    setup.cursorSampler = [] { return [] { return std::optional<XRCursor>(); }; };
    return setup;
}

struct RateCase {
    double fps;
    double requestsPerSecond;
};

class FrameReaderRequestTimer : public testing::TestWithParam<RateCase>
{
};

TEST_P(FrameReaderRequestTimer, RunsAtLeastTwiceTheFrameRateAndNoSlowerThan120)
{
    FakeStream* stream = nullptr;
    auto reader = XRFrameReader::create(fakeSetup(GetParam().fps, &stream), nullptr);
    ASSERT_TRUE(reader);
    const double r = GetParam().requestsPerSecond;
    EXPECT_DOUBLE_EQ(reader->requestsPerSecond(), r);
    EXPECT_DOUBLE_EQ(reader->tooEarlyDuration(), 1 / (2 * r));
    EXPECT_DOUBLE_EQ(reader->tooLateDuration(), 1 / (1.5 * r));
    EXPECT_DOUBLE_EQ(reader->minDistanceLeeway(), 1 / (2 * r));
}

INSTANTIATE_TEST_SUITE_P(Rates, FrameReaderRequestTimer,
                         testing::Values(RateCase{30, 120}, RateCase{60, 120}, RateCase{90, 180}, RateCase{1, 120}));

TEST(FrameReaderCreation, RatesBelowOneAreRefusedAndFractionsRecordedWhole)
{
    for (double fps : {0.5, 0.0, -3.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(fps);
        FakeStream* stream = nullptr;
        platform::Error error;
        EXPECT_FALSE(XRFrameReader::create(fakeSetup(fps, &stream), &error));
        EXPECT_EQ(error.code(), 0);
        EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("The frame rate is below one frame per second."));
    }
    FakeStream* stream = nullptr;
    auto reader = XRFrameReader::create(fakeSetup(29.97, &stream), nullptr);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->targetFrameRate(), 29.0);
}

// Without a stream of the caller's, the pacer records through the back end the one choice makes: on an X server
// with DAMAGE, the asynchronous stream, with the clock that times its unexpected stop.
TEST(FrameReaderCreation, WithoutAStreamFactoryTheBackEndChoiceMakesTheStream)
{
    SKIP_WITHOUT_DISPLAY();
    const std::vector<XRScreen> screens = XRScreen::screens(nullptr);
    ASSERT_FALSE(screens.empty());
    XRFrameReader::Setup setup;
    setup.captureSession = std::make_shared<XRCaptureSession>();
    setup.screen = screens.front();
    setup.frameRate = 30;
    setup.manualTicks = true;
    auto clock = std::make_shared<XRRecordingClock>();
    setup.clock = clock;
    platform::Error error;
    auto reader = XRFrameReader::create(std::move(setup), &error);
    ASSERT_TRUE(reader) << error.description().toStdString();
    auto* stream = dynamic_cast<XRScreenFrameStreamSCK*>(reader->screenFrameStream());
    ASSERT_TRUE(stream);
    RecordingReaderDelegate delegate;
    reader->setDelegate(&delegate);
    clock->startAtHostTime(XRCurrentHostTime() - XRConvertNanosToHostTime(3'000'000'000));
    stream->streamDidStopWithError(platform::Error(QStringLiteral("org.example.Capture"), 7, {}));
    stream->streamWorkQueue().sync([] {});
    ASSERT_EQ(delegate.errors.size(), 1u);
    EXPECT_EQ(delegate.errors.front().code(), XRScreenFrameStreamErrorStoppedBySystem);
    EXPECT_GE(delegate.errors.front().userInfo().value(QStringLiteral("recordingTime")).toDouble(), 3.0);
}

// A pacer at 30 fps over a fake stream, driven by a virtual host clock: the test adds the screen's frames and
// runs the timer's ticks itself.
class FrameReaderPacing : public testing::Test
{
protected:
    void SetUp() override
    {
        m_context->rect = XRCaptureRect{QRectF(0, 0, kWidth, kHeight), QRectF(0, 0, kWidth, kHeight)};
        m_context->screenValue = XRScreen{1, QRectF(0, 0, kWidth, kHeight), 1.0};
    }
    void start()
    {
        platform::Error error;
        m_reader = XRFrameReader::create(fakeSetup(30, &m_stream), &error);
        ASSERT_TRUE(m_reader) << error.description().toStdString();
        m_reader->setDelegate(&m_delegate);
        bool prepared = false;
        m_reader->prepare(m_context, [&](std::optional<platform::Error> e) { prepared = !e; });
        ASSERT_TRUE(prepared);
        m_context->clock->startAtHostTime(kStart);
        m_reader->startAtHostTime(kStart);
    }
    void TearDown() override { m_reader.reset(); }

    void tickAt(std::uint64_t now)
    {
        platform::HostTime::setTestNow(now);
        m_reader->requestTimerTick();
    }
    void addFrame(std::uint64_t hostTime, platform::PixelBufferRef buffer, std::uint64_t identicalTo = 0)
    {
        auto frame = std::make_shared<XRScreenFrame>(std::move(buffer), nullptr, hostTime);
        frame->setPixelBufferIdenticalToHostTimestamp(identicalTo);
        m_stream->screenFrameQueue().addFrame(frame);
        m_reader->screenFrameStreamDidAddFrame(m_stream);
    }
    // The screen shows `buffer` just before grid point k, the timer ticks at k, and the next image arrives just
    // after it, which answers k's request with `buffer`.
    void step(int k, const platform::PixelBufferRef& buffer, std::uint64_t identicalTo = 0)
    {
        addFrame(grid(k) - 1000, buffer, identicalTo);
        tickAt(grid(k));
        addFrame(grid(k) + 1000, buffer, grid(k) - 1000);
    }
    const XRRawVideoFrame& lastFrame() const { return *m_delegate.grabbed.back().frame; }

    platform::HostTime::ScopedTestClock m_clock{{1, 1}, kStart - 5'000'000};
    std::shared_ptr<FixedContext> m_context = std::make_shared<FixedContext>();
    RecordingReaderDelegate m_delegate;
    FakeStream* m_stream = nullptr;
    std::unique_ptr<XRFrameReader> m_reader;
};

TEST_F(FrameReaderPacing, PreparesTheStreamWithTheCropAndScale)
{
    m_context->rect.globalCaptureRect = QRectF(100, 50, 200, 100);
    m_context->screenValue.frame = QRectF(40, 10, 640, 480);
    m_context->scale = 0.5;
    start();
    EXPECT_EQ(m_stream->cropRect, QRectF(60, 40, 200, 100));
    EXPECT_DOUBLE_EQ(m_stream->scaleFactor, 0.5);
    EXPECT_EQ(m_reader->pixelSizeOfFrameWithinBuffer(), QSizeF(100, 50));
    EXPECT_FALSE(m_reader->frameIsInSubrectOfBacking());
    EXPECT_EQ(m_stream->starts, 1);
}

TEST_F(FrameReaderPacing, RequestsEachGridPointOnceFromTicksAtFourTimesTheRate)
{
    start();
    for (int i = 0; i <= 20; ++i)
        tickAt(kStart + std::uint64_t(i) * kFrame / 4);
    EXPECT_EQ(m_reader->pendingRequestTimes(),
              (std::vector<std::uint64_t>{grid(0), grid(1), grid(2), grid(3), grid(4), grid(5)}));
}

TEST_F(FrameReaderPacing, RequestsOnlyInsideTheWindowAroundAGridPoint)
{
    start();
    tickAt(grid(1) - 5'000'000);  // more than 1/240 s early
    EXPECT_EQ(m_reader->pendingRequestTimes(), (std::vector<std::uint64_t>{grid(0)}));
    tickAt(grid(1) - 4'000'000);
    tickAt(grid(1) + 1'000'000);  // the same grid point again
    tickAt(grid(2) + 6'000'000);  // more than 1/180 s late
    EXPECT_EQ(m_reader->pendingRequestTimes(), (std::vector<std::uint64_t>{grid(0), grid(1)}));
    tickAt(grid(3) + 5'000'000);  // late but inside; grid point 2 was missed and comes first
    EXPECT_EQ(m_reader->pendingRequestTimes(), (std::vector<std::uint64_t>{grid(0), grid(1), grid(2), grid(3)}));
}

TEST_F(FrameReaderPacing, MissedGridPointsAreRequestedBeforeTheCurrentOne)
{
    start();
    tickAt(grid(1));
    tickAt(grid(3));
    EXPECT_EQ(m_reader->pendingRequestTimes(), (std::vector<std::uint64_t>{grid(0), grid(1), grid(2), grid(3)}));
    // A tick held up for several frames: every point since the last request, oldest first.
    tickAt(grid(7) + 1'000'000);
    std::vector<std::uint64_t> expected;
    for (int k = 0; k <= 7; ++k)
        expected.push_back(grid(k));
    EXPECT_EQ(m_reader->pendingRequestTimes(), expected);
}

TEST_F(FrameReaderPacing, ARequestWaitsForANewerFrameAndTakesTheNewestBeforeIt)
{
    start();
    const auto older = solid(1), newest = solid(2);
    addFrame(kStart - 2000, older);
    addFrame(kStart - 1000, newest);
    EXPECT_TRUE(m_delegate.grabbed.empty());
    EXPECT_EQ(m_reader->pendingRequestTimes().size(), 1u);
    addFrame(kStart + 10, solid(3));
    ASSERT_EQ(m_delegate.grabbed.size(), 1u);
    EXPECT_EQ(lastFrame().pixelBuffer(), newest);
    EXPECT_EQ(lastFrame().hostTimestamp(), kStart);
    EXPECT_EQ(m_delegate.willGrab, std::vector<std::uint64_t>{kStart});
}

TEST_F(FrameReaderPacing, ARequestOlderThanEveryFrameTakesTheOldestAtOnce)
{
    start();
    const auto first = solid(1);
    addFrame(kStart + 100, first);
    ASSERT_EQ(m_delegate.grabbed.size(), 1u);
    EXPECT_EQ(lastFrame().pixelBuffer(), first);
    EXPECT_TRUE(m_reader->pendingRequestTimes().empty());
}

struct StallCase {
    const char* name;
    std::uint64_t answer;
    std::uint64_t memory, compression, writing;
};

class FrameReaderStall : public FrameReaderPacing, public testing::WithParamInterface<StallCase>
{
};

TEST_P(FrameReaderStall, SkipsFramesButNotTheRequiredFirstOne)
{
    start();
    m_delegate.stallAnswer = GetParam().answer;
    step(0, solid(1));
    step(1, solid(2));
    step(2, solid(3));
    ASSERT_EQ(m_delegate.grabbed.size(), 1u);
    EXPECT_EQ(m_delegate.grabbed.front().hostTime, grid(0));
    EXPECT_EQ(m_reader->numberOfFramesStalled(), 2u);
    EXPECT_EQ(m_reader->numberOfFramesStalledForMemory(), GetParam().memory);
    EXPECT_EQ(m_reader->numberOfFramesStalledForCompression(), GetParam().compression);
    EXPECT_EQ(m_reader->numberOfFramesStalledForWriting(), GetParam().writing);
}

INSTANTIATE_TEST_SUITE_P(Answers, FrameReaderStall,
                         testing::Values(StallCase{"memory", 1, 2, 0, 0}, StallCase{"compression", 2, 0, 2, 0},
                                         StallCase{"writing", 3, 0, 0, 2}, StallCase{"other", 7, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameReaderPacing, FlagsFollowWhatChanged)
{
    start();
    step(0, solid(10));
    EXPECT_EQ(lastFrame().flags(), XRRawVideoFrame::kKeyFrameFlag);
    EXPECT_EQ(lastFrame().dirtyRectsWithinFrame(), (std::vector<QRectF>{QRectF(0, 0, kWidth, kHeight)}));

    step(1, solid(10));  // another buffer with the same picture
    EXPECT_EQ(lastFrame().flags(), XRRawVideoFrame::kUnchangedFrameFlag);
    EXPECT_EQ(lastFrame().numberOfDirtyRects(), 0u);

    // The capture says this image repeats the previous one: no comparison is made, whatever the pixels hold.
    const auto repeated = withPixel(10, 200, 100);
    step(2, repeated, grid(1) - 1000);
    EXPECT_EQ(lastFrame().flags(), XRRawVideoFrame::kUnchangedFrameFlag);

    step(3, withPixel(10, 100, 10));
    EXPECT_EQ(lastFrame().flags(), 0u);
    EXPECT_EQ(lastFrame().dirtyRectsWithinFrame().size(), 2u);  // the pixel of step 2 went, one came
    step(4, withPixel(10, 100, 10));
    EXPECT_EQ(lastFrame().flags(), XRRawVideoFrame::kUnchangedFrameFlag);
    step(5, withPixel(10, 100, 20));
    EXPECT_EQ(lastFrame().flags(), 0u);
    EXPECT_EQ(lastFrame().dirtyRectsWithinFrame(), (std::vector<QRectF>{QRectF(64, 0, 64, 64)}));
    EXPECT_EQ(lastFrame().dirtyRectsWithinBuffer(), lastFrame().dirtyRectsWithinFrame());

    step(6, solid(99));  // everything changed: one rectangle as large as the frame is a key frame
    EXPECT_EQ(lastFrame().flags(), XRRawVideoFrame::kKeyFrameFlag);
    EXPECT_DOUBLE_EQ(lastFrame().timestamp(), XRConvertHostTimeToSeconds(grid(6) - kStart));
    EXPECT_EQ(m_reader->numberOfFramesGrabbed(), 7u);
}

// A frame made from the last compared image (directly, or through images the reader never used) says where it
// can differ from it, and is compared only there; a frame made from another image is compared whole. Two pixels
// change, one of them outside what the frame names.
TEST_F(FrameReaderPacing, AFrameThatSaysWhereItChangedIsComparedOnlyThere)
{
    const auto stepChangedSince = [&](int k, const platform::PixelBufferRef& buffer,
                                      std::vector<XRScreenFrame::ChangesSince> changes) {
        auto frame = std::make_shared<XRScreenFrame>(buffer, nullptr, grid(k) - 1000);
        frame->setChangesSince(std::move(changes));
        m_stream->screenFrameQueue().addFrame(frame);
        m_reader->screenFrameStreamDidAddFrame(m_stream);
        tickAt(grid(k));
        addFrame(grid(k) + 1000, buffer, grid(k) - 1000);
    };
    const auto stepChanged = [&](int k, const platform::PixelBufferRef& buffer, std::uint64_t since,
                                 std::vector<QRect> rects) {
        auto frame = std::make_shared<XRScreenFrame>(buffer, nullptr, grid(k) - 1000);
        frame->setChangedSince(since, std::move(rects));
        m_stream->screenFrameQueue().addFrame(frame);
        m_reader->screenFrameStreamDidAddFrame(m_stream);
        tickAt(grid(k));
        addFrame(grid(k) + 1000, buffer, grid(k) - 1000);
    };
    const auto twoPixels = [](std::uint8_t base) {
        auto buffer = withPixel(base, 100, 10);
        buffer->baseAddress()[100 * buffer->bytesPerRow() + 200 * 4] ^= 0xff;
        return buffer;
    };
    start();
    step(0, solid(10));
    stepChanged(1, twoPixels(10), grid(0) - 1000, {QRect(96, 8, 8, 8)});
    EXPECT_EQ(lastFrame().dirtyRectsWithinFrame(), (std::vector<QRectF>{QRectF(64, 0, 64, 64)}));
    // An idle tick repeats the image; the next frame, made from that same image, still needs only its rectangle.
    step(2, solid(10), grid(1) - 1000);
    stepChanged(3, twoPixels(20), grid(1) - 1000, {QRect(200, 100, 1, 1)});
    EXPECT_EQ(lastFrame().dirtyRectsWithinFrame(), (std::vector<QRectF>{QRectF(192, 64, 64, 64)}));
    // Made from an image the reader did not compare last: everything is compared.
    stepChanged(4, twoPixels(30), grid(2) - 1000, {QRect(96, 8, 8, 8)});
    EXPECT_EQ(lastFrame().dirtyRectsWithinFrame().size(), 1u);
    EXPECT_EQ(lastFrame().flags(), XRRawVideoFrame::kKeyFrameFlag);
    // Made from an image read between two grid points and never used, which was made from the one compared last:
    // only where either of them changed.
    stepChangedSince(5, twoPixels(40),
                     {{grid(4) + 500, {QRect(96, 8, 8, 8)}},
                      {grid(4) - 1000, {QRect(96, 8, 8, 8), QRect(200, 100, 1, 1)}}});
    EXPECT_EQ(lastFrame().dirtyRectsWithinFrame(),
              (std::vector<QRectF>{QRectF(64, 0, 64, 64), QRectF(192, 64, 64, 64)}));
    EXPECT_EQ(lastFrame().flags(), 0u);
}

TEST_F(FrameReaderPacing, TheRectanglesAFrameNamesAreOfItsBuffer)
{
    m_context->cameraMode = 1;
    // 64 × 64 at backing (64, 0) from the bottom: rows 64 to 127 from the top of the 128-row buffer.
    m_context->rect = XRCaptureRect{QRectF(64, 0, 64, 64), QRectF(64, 0, 64, 64)};
    start();
    step(0, solid(5));
    auto frame = std::make_shared<XRScreenFrame>(withPixel(5, 100, 100), nullptr, grid(1) - 1000);
    frame->setChangedSince(grid(0) - 1000, {QRect(96, 96, 8, 8)});
    m_stream->screenFrameQueue().addFrame(frame);
    m_reader->screenFrameStreamDidAddFrame(m_stream);
    tickAt(grid(1));
    addFrame(grid(1) + 1000, frame->pixelBufferRGB(), grid(1) - 1000);
    ASSERT_EQ(m_reader->numberOfFramesGrabbed(), 2u);
    EXPECT_EQ(lastFrame().dirtyRectsWithinFrame(), (std::vector<QRectF>{QRectF(0, 0, 64, 64)}));
    EXPECT_EQ(lastFrame().dirtyRectsWithinBuffer(), (std::vector<QRectF>{QRectF(64, 64, 64, 64)}));
}

TEST_F(FrameReaderPacing, AKeyFrameIsForcedAfter91ChangedFrames)
{
    start();
    step(0, solid(0));
    for (int k = 1; k <= 91; ++k) {
        step(k, withPixel(0, (k % 4) * 64, 0));
        ASSERT_EQ(lastFrame().flags(), 0u) << k;
    }
    step(92, withPixel(0, 0, 0));
    EXPECT_EQ(lastFrame().flags(), XRRawVideoFrame::kKeyFrameFlag);
    EXPECT_EQ(lastFrame().dirtyRectsWithinFrame(), (std::vector<QRectF>{QRectF(0, 0, kWidth, kHeight)}));
    step(93, withPixel(0, 64, 0));
    EXPECT_EQ(lastFrame().flags(), 0u);
}

TEST_F(FrameReaderPacing, AKeyFrameIsForcedAfter120FrameIntervalsAndWhenTheCompressorAsks)
{
    start();
    step(0, solid(0));
    step(121, withPixel(0, 64, 0));  // 4.03 s later, beyond 120 intervals of 1/30 s
    EXPECT_EQ(lastFrame().flags(), XRRawVideoFrame::kKeyFrameFlag);
    step(122, withPixel(0, 128, 0));
    EXPECT_EQ(lastFrame().flags(), 0u);
    m_delegate.forceKeyFrame = true;
    step(123, withPixel(0, 0, 64));
    EXPECT_EQ(lastFrame().flags(), XRRawVideoFrame::kKeyFrameFlag);
}

TEST_F(FrameReaderPacing, AComparisonTheFinderCannotMakeWritesAKeyFrameInsteadOfNoChange)
{
    // With a moving camera the frame is a part of the whole screen's buffer; an area outside the buffer cannot
    // be compared, and the change must still reach the file.
    m_context->cameraMode = 1;
    m_context->rect = XRCaptureRect{QRectF(0, 0, 64, 48), QRectF(0, 0, 64, 48)};
    start();
    step(0, solid(5));
    EXPECT_EQ(lastFrame().flags(), XRRawVideoFrame::kKeyFrameFlag);
    {
        std::lock_guard<std::mutex> lock(m_context->mutex);
        m_context->rect.captureRectInScreenBacking = QRectF(kWidth - 20, 0, 64, 48);
    }
    step(1, solid(6));
    EXPECT_EQ(lastFrame().flags(), XRRawVideoFrame::kKeyFrameFlag);
    EXPECT_EQ(lastFrame().dirtyRectsWithinFrame(), (std::vector<QRectF>{QRectF(0, 0, 64, 48)}));
    EXPECT_TRUE(m_delegate.errors.empty());
}

TEST_F(FrameReaderPacing, ASubrectFrameMovesItsRectanglesIntoTheBuffer)
{
    m_context->cameraMode = 1;
    // 64 × 64 at backing (64, 0) from the bottom: rows 64 to 127 from the top of the 128-row buffer.
    m_context->rect = XRCaptureRect{QRectF(64, 0, 64, 64), QRectF(64, 0, 64, 64)};
    start();
    step(0, solid(5));
    EXPECT_EQ(lastFrame().dirtyRectsWithinFrame(), (std::vector<QRectF>{QRectF(0, 0, 64, 64)}));
    EXPECT_EQ(lastFrame().dirtyRectsWithinBuffer(), (std::vector<QRectF>{QRectF(64, 64, 64, 64)}));
}

TEST_F(FrameReaderPacing, FramesOfAnotherSizeEndTheRecordingWithOneError)
{
    start();
    step(0, solid(1));
    step(1, solid(1, 128, 64));
    step(2, solid(1, 64, 32));
    ASSERT_EQ(m_delegate.errors.size(), 1u);
    EXPECT_EQ(m_delegate.errors.front().code(), -304);
    EXPECT_EQ(m_delegate.errors.front().localizedFailureReason(),
              QStringLiteral("Frames are not of equal size before analysis."));
    EXPECT_EQ(m_delegate.grabbed.size(), 1u);
}

TEST(FrameReaderComparison, MissingBuffersAndUnequalSizes)
{
    std::vector<QRectF> rects;
    platform::Error error;
    const QRectF area(0, 0, 16, 16);
    EXPECT_EQ(XRFrameReader::dirtyRectsWithinPixelBuffer(nullptr, area, solid(1, 16, 16), area, rects, &error),
              XRFrameReader::Comparison::Failed);
    EXPECT_EQ(error.code(), 0);
    EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("The current frame for comparison is missing."));
    EXPECT_EQ(XRFrameReader::dirtyRectsWithinPixelBuffer(solid(1, 16, 16), area, nullptr, area, rects, &error),
              XRFrameReader::Comparison::Compared);
    EXPECT_EQ(rects, (std::vector<QRectF>{area}));
    const auto same = solid(1, 16, 16);
    EXPECT_EQ(XRFrameReader::dirtyRectsWithinPixelBuffer(same, area, same, area, rects, &error),
              XRFrameReader::Comparison::Compared);
    EXPECT_TRUE(rects.empty());
}

TEST_F(FrameReaderPacing, PauseDiscardsRequestsInsideItAndTheResumeFrameIsRequiredAndWhole)
{
    start();
    step(0, solid(1));
    tickAt(grid(1));
    // A pause entered for a time already requested: that request gets no frame.
    m_context->clock->pauseAtHostTime(grid(1) - 100);
    m_reader->pauseAtHostTime(grid(1) - 100);
    addFrame(grid(1) + 1000, solid(1));
    EXPECT_EQ(m_delegate.grabbed.size(), 1u);
    EXPECT_TRUE(m_reader->pendingRequestTimes().empty());

    tickAt(grid(2));
    tickAt(grid(3));
    EXPECT_EQ(m_delegate.pauses, 1);
    EXPECT_TRUE(m_reader->pendingRequestTimes().empty());

    const std::uint64_t resume = grid(10);
    m_context->clock->resumeAtHostTime(resume);
    m_reader->resumeAtHostTime(resume);
    m_delegate.stallAnswer = XRFrameReaderDelegate::StallMemory;
    step(10, solid(1));
    ASSERT_EQ(m_delegate.grabbed.size(), 2u);
    EXPECT_EQ(lastFrame().hostTimestamp(), resume);
    // The previous frame was forgotten at the resume: the first frame after it is whole.
    EXPECT_EQ(lastFrame().flags(), XRRawVideoFrame::kKeyFrameFlag);
    EXPECT_NEAR(lastFrame().timestamp(), XRConvertHostTimeToSeconds(grid(1) - 100 - kStart), 1e-9);
    step(11, solid(2));
    EXPECT_EQ(m_delegate.grabbed.size(), 2u);
}

// The screen while paused (the bezel) is read up to the resume call; the ticks then wait for the resume point,
// and a busy machine may hold the first one past it. The resume frame is still the screen after the call.
TEST_F(FrameReaderPacing, TheResumeFrameIsNeverAPictureReadWhilePaused)
{
    start();
    step(0, solid(1));
    m_context->clock->pauseAtHostTime(grid(1) - 100);
    m_reader->pauseAtHostTime(grid(1) - 100);
    tickAt(grid(2));
    ASSERT_EQ(m_delegate.pauses, 1);
    const auto bezel = solid(7), after = solid(2);
    addFrame(grid(5), bezel);
    addFrame(grid(6), bezel, grid(5));

    const std::uint64_t resume = grid(36);
    platform::HostTime::setTestNow(grid(6) + 1000);
    m_context->clock->resumeAtHostTime(resume);
    m_reader->resumeAtHostTime(resume);
    addFrame(resume + 2000, after);
    EXPECT_EQ(m_stream->screenFrameQueue().count(), 1u) << "the pictures read while paused are let go";
    ASSERT_EQ(m_delegate.grabbed.size(), 2u);
    EXPECT_EQ(lastFrame().pixelBuffer(), after);
    EXPECT_EQ(lastFrame().hostTimestamp(), resume);
    // On time, the tick's picture just before the resume point is the answer, as for any grid point.
    const auto next = solid(3);
    step(37, next);
    ASSERT_EQ(m_delegate.grabbed.size(), 3u);
    EXPECT_EQ(lastFrame().pixelBuffer(), next);
}

TEST_F(FrameReaderPacing, StopReportsTheStatistics)
{
    start();
    step(0, solid(1));
    step(1, solid(2));
    m_reader->stop();
    ASSERT_TRUE(m_delegate.waitForStop());
    const QVariantMap stats = m_reader->debugPerformanceStats();
    EXPECT_EQ(stats.value("TargetFPS").toDouble(), 30.0);
    EXPECT_EQ(stats.value("FrameReader.used").toULongLong(), 2u);
    EXPECT_EQ(stats.value("FrameReader.requested").toULongLong(), 2u);
    EXPECT_EQ(stats.value("FrameReader.framesDropped").toULongLong(), 0u);
    EXPECT_TRUE(stats.contains("AverageFPS"));
    EXPECT_TRUE(stats.contains("ScreenFrameStream.received"));
    EXPECT_TRUE(stats.contains("ScreenFrameStream.dropped"));
}

// A stream ends without a newer image after the last grid point before the stop: that grid point still gets
// the newest image it delivered, and a grid point requested a little early, after the stop, gets nothing.
TEST_F(FrameReaderPacing, TheLastGridPointBeforeTheStopGetsTheNewestFrame)
{
    start();
    step(0, solid(1));
    addFrame(grid(1) - 1000, solid(2));
    tickAt(grid(1));
    tickAt(grid(2) - 4'000'000);
    ASSERT_EQ(m_reader->pendingRequestTimes(), (std::vector<std::uint64_t>{grid(1), grid(2)}));
    platform::HostTime::setTestNow(grid(2) - 3'000'000);
    m_reader->stop();
    ASSERT_TRUE(m_delegate.waitForStop());
    ASSERT_EQ(m_delegate.grabbed.size(), 2u);
    EXPECT_EQ(m_delegate.grabbed.back().hostTime, grid(1));
    EXPECT_EQ(lastFrame().pixelBuffer()->baseAddress()[0], 2);
    EXPECT_TRUE(m_reader->pendingRequestTimes().empty());
}

// The ticks of the last grid points before the stop came only after it: those points get their frames too.
TEST_F(FrameReaderPacing, GridPointsWhoseTicksCameAfterTheStopStillGetTheirFrames)
{
    start();
    step(0, solid(1));
    step(1, solid(2));
    const auto before2 = solid(3), before3 = solid(4);
    addFrame(grid(2) - 1000, before2);
    addFrame(grid(3) - 1000, before3);
    platform::HostTime::setTestNow(grid(3) + 1000);
    m_reader->stop();
    ASSERT_TRUE(m_delegate.waitForStop());
    ASSERT_EQ(m_delegate.grabbed.size(), 4u);
    EXPECT_EQ(m_delegate.grabbed[2].hostTime, grid(2));
    EXPECT_EQ(m_delegate.grabbed[2].frame->pixelBuffer(), before2);
    EXPECT_EQ(m_delegate.grabbed[3].hostTime, grid(3));
    EXPECT_EQ(m_delegate.grabbed[3].frame->pixelBuffer(), before3);
}

}  // namespace

namespace {

// A recording whose start fails is torn down right after its stop was asked for: the stop report, queued on the
// request queue, then races the reader's destruction on the main thread. Repeated, so that the sanitized builds
// see the report run at every point of the destruction.
TEST(FrameReaderTeardown, AStopReportStillQueuedWhenTheReaderGoesReadsNothingOfTheStream)
{
    platform::HostTime::ScopedTestClock clock{{1, 1}, kStart - 5'000'000};
    for (int round = 0; round < 200; ++round) {
        FakeStream* stream = nullptr;
        platform::Error error;
        std::unique_ptr<XRFrameReader> reader = XRFrameReader::create(fakeSetup(30, &stream), &error);
        ASSERT_TRUE(reader) << error.description().toStdString();
        RecordingReaderDelegate delegate;
        reader->setDelegate(&delegate);
        auto context = std::make_shared<FixedContext>();
        context->rect = XRCaptureRect{QRectF(0, 0, kWidth, kHeight), QRectF(0, 0, kWidth, kHeight)};
        context->screenValue = XRScreen{1, QRectF(0, 0, kWidth, kHeight), 1.0};
        bool prepared = false;
        reader->prepare(context, [&](std::optional<platform::Error> e) { prepared = !e; });
        ASSERT_TRUE(prepared);
        if (round % 2 == 0) {
            context->clock->startAtHostTime(kStart);
            reader->startAtHostTime(kStart);
        }
        reader->stop();
        reader.reset();
    }
}

}  // namespace
