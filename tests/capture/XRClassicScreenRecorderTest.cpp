#include "app/capture/recorder/XRClassicScreenRecorder.h"
#include "app/store/library/XRCapturedMovieInfo.h"
#include "app/store/video/XRFrameStreamer.h"
#include "app/store/support/XRHostTime.h"
#include "platform/HostTime.h"
#include "platform/PropertyList.h"
#include "tests/capture/PacerTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

using pacertest::FakeStream;
using pacertest::FixedContext;

namespace {

struct StallCase {
    const char* name;
    std::int64_t time, memory, write;
    std::uint64_t expected;
};

class ScreenRecorderStallRule : public testing::TestWithParam<StallCase>
{
};

TEST_P(ScreenRecorderStallRule, ChecksTimeThenMemoryThenWritingStrictlyOverTheLimits)
{
    const StallCase& c = GetParam();
    EXPECT_EQ(XRClassicScreenRecorder::stallAnswerForCosts(c.time, c.memory, c.write), c.expected);
}

constexpr std::int64_t kTime = XRClassicScreenRecorder::kMaxCompressTimeCost;
constexpr std::int64_t kMemory = XRClassicScreenRecorder::kMaxCompressMemoryCost;
constexpr std::int64_t kWrite = XRClassicScreenRecorder::kMaxWriteCost;

INSTANTIATE_TEST_SUITE_P(
    Costs, ScreenRecorderStallRule,
    testing::Values(StallCase{"AllAtTheirLimits", kTime, kMemory, kWrite, 0},
                    StallCase{"TimeOneOver", kTime + 1, 0, 0, 2}, StallCase{"MemoryOneOver", 0, kMemory + 1, 0, 1},
                    StallCase{"WriteOneOver", 0, 0, kWrite + 1, 3},
                    StallCase{"MemoryAndWriteOver", 0, kMemory + 1, kWrite + 1, 1},
                    StallCase{"AllOver", kTime + 1, kMemory + 1, kWrite + 1, 2},
                    StallCase{"NegativeDuringBooking", -5, -5, -5, 0}),
    [](const auto& info) { return std::string(info.param.name); });

class RecordingScreenDelegate : public XRScreenRecorderDelegate
{
public:
    void screenRecorderStartingAtHostTime(XRScreenRecorder*, std::uint64_t hostTime) override
    {
        starting.push_back(hostTime);
    }
    void screenRecorderResumingAtHostTime(XRScreenRecorder*, std::uint64_t hostTime) override
    {
        resuming.push_back(hostTime);
    }
    void screenRecorderDidPauseRecording(XRScreenRecorder*) override {}
    void screenRecorderDidStopRecording(XRScreenRecorder*) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++stops;
        changed.notify_all();
    }
    bool waitForStop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [this] { return stops > 0; });
    }

    std::vector<std::uint64_t> starting, resuming;
    std::mutex mutex;
    std::condition_variable changed;
    int stops = 0;
};

constexpr std::uint64_t kNow = 50'000'000'000;
constexpr std::uint64_t kFrame = 33'333'333;

// The classic recorder over a fake stream and a virtual clock, writing a real package folder.
class ClassicScreenRecorder : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_context->rect = XRCaptureRect{QRectF(0, 0, 128, 64), QRectF(0, 0, 128, 64)};
        m_context->screenValue = XRScreen{1, QRectF(0, 0, 128, 64), 1.0};
        m_context->codecOptions = {{QStringLiteral("recordingQualityLevel"), 5}};
        XRClassicScreenRecorder::Environment environment;
        environment.mainQueue = platform::DispatchQueue(QStringLiteral("test main"));
        environment.manualTicks = true;
        environment.cursorSampler = [] { return [] { return std::optional<XRCursor>(); }; };
        environment.streamFactory = [this](const std::shared_ptr<XRCaptureSession>&, const XRScreen&, double,
                                           platform::Error*) {
            auto stream = std::make_unique<FakeStream>();
            m_stream = stream.get();
            return std::unique_ptr<XRScreenFrameStream>(std::move(stream));
        };
        m_recorder = std::make_unique<XRClassicScreenRecorder>(m_folder.path(), &m_delegate, std::move(environment));
        m_recorder->setStopDueToErrorHandler([this](const platform::Error& error) {
            std::lock_guard<std::mutex> lock(m_errorsMutex);
            m_errors.push_back(error);
        });
    }
    bool prepare()
    {
        bool ok = false;
        m_recorder->prepareToRecordWithOptions(m_context, [&](bool success, std::optional<platform::Error> error) {
            ok = success;
            if (error)
                ADD_FAILURE() << error->description().toStdString();
        });
        return ok;
    }
    // Starts at a time that has just passed: the recorder moves it to the next grid point.
    void start()
    {
        const std::uint64_t asked = kNow - 1'000'000;
        m_context->clock->startAtHostTime(asked);
        ASSERT_TRUE(m_recorder->startRecordingAtHostTime(asked, nullptr));
        m_start = m_recorder->startRecordingAtHostTime();
        EXPECT_EQ(m_start, asked + kFrame);
    }
    void step(int k, std::uint8_t value)
    {
        auto buffer = platform::PixelBuffer::create(128, 64, platform::PixelFormat::BGRA32);
        std::memset(buffer->baseAddress(), value, buffer->bytesPerRow() * 64);
        const std::uint64_t t = m_start + std::uint64_t(k) * kFrame;
        add(t - 1000, buffer);
        platform::HostTime::setTestNow(t);
        m_recorder->frameReader()->requestTimerTick();
        add(t + 1000, buffer);
    }
    void add(std::uint64_t hostTime, platform::PixelBufferRef buffer)
    {
        m_stream->screenFrameQueue().addFrame(std::make_shared<XRScreenFrame>(std::move(buffer), nullptr, hostTime));
        m_recorder->frameReader()->screenFrameStreamDidAddFrame(m_stream);
    }
    QString path(const QString& name) const { return QDir(m_folder.path()).filePath(name); }
    std::unique_ptr<XRFrameStreamer> readVideo() const
    {
        platform::Error error;
        auto reader = XRFrameStreamer::streamerWithFilePathForReading(path("Video"), false, &error);
        EXPECT_TRUE(reader) << error.description().toStdString();
        return reader;
    }
    QVariantMap info() const { return platform::readPropertyListFile(path("Info.plist"), nullptr, nullptr).toMap(); }

    platform::HostTime::ScopedTestClock m_clock{{1, 1}, kNow};
    QTemporaryDir m_folder;
    std::shared_ptr<FixedContext> m_context = std::make_shared<FixedContext>();
    RecordingScreenDelegate m_delegate;
    FakeStream* m_stream = nullptr;
    std::unique_ptr<XRClassicScreenRecorder> m_recorder;
    std::uint64_t m_start = 0;
    std::mutex m_errorsMutex;
    std::vector<platform::Error> m_errors;
};

TEST_F(ClassicScreenRecorder, WritesEveryGrabbedFrameAndFinishesTheHeaderAndInfoOnce)
{
    ASSERT_TRUE(platform::writePropertyListFile(path("Info.plist"), QVariantMap{{"uuid", "kept"}},
                                                platform::PropertyListFormat::Xml, nullptr));
    ASSERT_TRUE(prepare());
    start();
    for (int k = 0; k < 5; ++k)
        step(k, std::uint8_t(k * 40));
    EXPECT_EQ(m_delegate.starting, std::vector<std::uint64_t>{m_start});
    m_recorder->stopRecording();
    m_recorder->stopRecording();
    ASSERT_TRUE(m_delegate.waitForStop());
    EXPECT_FALSE(m_recorder->isRecording());
    EXPECT_EQ(m_recorder->numberOfFramesRecorded(), 5u);
    EXPECT_GT(m_recorder->numberOfBytesRecorded(), 0u);
    EXPECT_TRUE(m_errors.empty());

    const double last = XRConvertHostTimeToSeconds(m_start + 4 * kFrame - (kNow - 1'000'000));
    auto video = readVideo();
    ASSERT_TRUE(video);
    EXPECT_EQ(video->numberOfFrames(), 5u);
    EXPECT_DOUBLE_EQ(video->duration(), last);
    EXPECT_EQ(video->dimensions(), (XRVideoDimensions{128, 64}));
    const QVariantMap merged = info();
    EXPECT_EQ(merged.value("uuid").toString(), QStringLiteral("kept"));
    EXPECT_TRUE(merged.value(XRCapturedMovieIsValidKey).toBool());
    EXPECT_EQ(merged.value(XRCapturedMovieNumberOfFramesKey).toULongLong(), 5u);
    EXPECT_DOUBLE_EQ(merged.value(XRCapturedMovieDurationKey).toDouble(), last);
    EXPECT_EQ(merged.value(XRCapturedMoviePerformanceStatsKey).toMap().value("FrameReader.used").toULongLong(), 5u);
    platform::DispatchQueue(QStringLiteral("settle")).sync([] {});
    EXPECT_EQ(m_delegate.stops, 1);
}

TEST_F(ClassicScreenRecorder, ARecordingWithoutFramesFinishesWithZeroDurationAndFrames)
{
    ASSERT_TRUE(prepare());
    start();
    m_recorder->stopRecording();
    ASSERT_TRUE(m_delegate.waitForStop());
    // The readers refuse a recording without frames; the header is checked as bytes.
    QFile file(path("Video"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray header = file.read(XRFrameStreamer::kHeaderSize);
    ASSERT_EQ(header.size(), XRFrameStreamer::kHeaderSize);
    double duration = -1;
    std::uint32_t frames = 1;
    std::memcpy(&duration, header.constData() + 12, 8);
    std::memcpy(&frames, header.constData() + 20, 4);
    EXPECT_EQ(duration, 0.0);
    EXPECT_EQ(frames, 0u);
    EXPECT_EQ(info().value(XRCapturedMovieNumberOfFramesKey).toULongLong(), 0u);
    EXPECT_TRUE(info().value(XRCapturedMovieIsValidKey).toBool());
}

TEST_F(ClassicScreenRecorder, AFullDiskIsAnErrorAndNotAFinishedRecording)
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), path("Video")));
    ASSERT_TRUE(prepare());
    start();
    for (int k = 0; k < 3; ++k)
        step(k, std::uint8_t(k * 70));
    m_recorder->stopRecording();
    ASSERT_TRUE(m_delegate.waitForStop());
    ASSERT_TRUE(m_recorder->finishError());
    EXPECT_EQ(m_recorder->finishError()->domain(), QStringLiteral("NSPOSIXErrorDomain"));
    EXPECT_EQ(m_recorder->finishError()->code(), ENOSPC);
    {
        std::lock_guard<std::mutex> lock(m_errorsMutex);
        EXPECT_FALSE(m_errors.empty());
    }
    EXPECT_FALSE(info().value(XRCapturedMovieIsValidKey).toBool());
}

TEST_F(ClassicScreenRecorder, AFrameRateBelowOneFailsThePreparation)
{
    m_context->fps = 0.5;
    bool called = false, ok = true;
    m_recorder->prepareToRecordWithOptions(m_context, [&](bool success, std::optional<platform::Error> error) {
        called = true;
        ok = success;
        EXPECT_TRUE(error);
    });
    EXPECT_TRUE(called);
    EXPECT_FALSE(ok);
}

}  // namespace
