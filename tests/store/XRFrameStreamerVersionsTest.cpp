// What both versions of the video file promise alike, run once for each.

#include "app/store/codec/XRTJCompressor.h"
#include "app/store/codec/XRVTFormatDescription.h"
#include "app/store/codec/XRVTFrameCompressor.h"
#include "app/store/video/XRFrameStreamer.h"
#include "platform/Exception.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/common/ScopedFileSizeLimit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <vector>

using platform::PixelBuffer;
using platform::PixelBufferRef;
using platform::PixelFormat;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

PixelBufferRef picture(int shift)
{
    PixelBufferRef buffer = PixelBuffer::create(kWidth, kHeight, PixelFormat::BGRA32);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow() + std::size_t(x) * 4;
            p[0] = std::uint8_t(x * 3 + shift);
            p[1] = std::uint8_t(y * 4);
            p[2] = std::uint8_t(128 + shift * 8);
            p[3] = 255;
        }
    return buffer;
}

// Each frame 0.5 s after the one before, the first a key frame, each wholly changed.
std::shared_ptr<XRRawVideoFrame> frameAt(int number)
{
    auto frame = std::make_shared<XRRawVideoFrame>(picture(number * 3));
    frame->setTimestamp(0.5 * number);
    frame->setFlags(number == 0 ? XRFrameFlagKeyFrame : 0);
    frame->setGlobalCaptureRect(QRectF(100, 200, kWidth, kHeight));
    const std::vector<QRectF> whole = {QRectF(0, 0, kWidth, kHeight)};
    frame->setUsesDirtyRects(true);
    frame->setNumberOfDirtyRects(whole.size());
    frame->setDirtyRectsWithinFrame(whole);
    frame->setDirtyRectsWithinBuffer(whole);
    return frame;
}

// JPEG dirty rectangles.
struct Version3 {
    static constexpr std::int32_t kVersion = XRCapturedVideoVersion_v3;
    static constexpr std::uint32_t kCodec = XRVideoCodecPLJ1;
    static std::unique_ptr<XRFrameCompressor> compressor(platform::Error* error)
    {
        return XRTJCompressor::create({}, kWidth, kHeight, 30.0, 2, error);
    }
};

// H.264 through the video codec.
struct Version4 {
    static constexpr std::int32_t kVersion = XRCapturedVideoVersion_v4;
    static constexpr std::uint32_t kCodec = XRVTFormatDescription::kCodecTypeH264;
    static std::unique_ptr<XRFrameCompressor> compressor(platform::Error* error)
    {
        return XRVTFrameCompressor::create(kCodec, {}, kWidth, kHeight, 30.0, error);
    }
};

template <typename Version>
class XRFrameStreamerVersions : public testing::Test
{
protected:
    QString path(const char* name) const { return m_folder + QLatin1Char('/') + QString::fromUtf8(name); }
    QString videoPath() const { return path("Video"); }

    std::unique_ptr<XRFrameStreamer> create(platform::Error* error)
    {
        return XRFrameStreamer::streamerWithFilePath(videoPath(), {kWidth, kHeight}, Version::kCodec, false, error);
    }

    // `count` frames through the version's real compressor, in frame order.
    std::vector<XRCompressedFrameRef> compressedFrames(int count)
    {
        platform::Error error;
        std::unique_ptr<XRFrameCompressor> compressor = Version::compressor(&error);
        EXPECT_TRUE(compressor) << qPrintable(error.description());
        std::vector<XRCompressedFrameRef> compressed(static_cast<std::size_t>(count));
        if (!compressor)
            return compressed;
        std::mutex mutex;
        for (int i = 0; i < count; ++i)
            compressor->compressFrame(frameAt(i), true, [&, i](XRCompressedFrameRef result) {
                std::lock_guard lock(mutex);
                compressed[std::size_t(i)] = std::move(result);
            });
        compressor->completeFrames();
        return compressed;
    }

    // Three frames; the header's count and duration only when `finishHeader`.
    void writeRecording(bool finishHeader)
    {
        platform::Error error;
        auto streamer = create(&error);
        ASSERT_TRUE(streamer) << qPrintable(error.description());
        ASSERT_EQ(streamer->version(), Version::kVersion);
        for (const XRCompressedFrameRef& frame : compressedFrames(3)) {
            ASSERT_TRUE(frame);
            ASSERT_TRUE(streamer->writeCompressedFrame(*frame, &error)) << qPrintable(error.description());
        }
        if (finishHeader) {
            streamer->setDuration(1.25);  // the last frame's time and how long it was shown
            streamer->setTotalNumberOfFrames(3);
        }
        ASSERT_TRUE(streamer->finish(&error)) << qPrintable(error.description());
    }

    std::unique_ptr<XRFrameStreamer> open(platform::Error* error)
    {
        return XRFrameStreamer::streamerWithFilePathForReading(videoPath(), false, error);
    }

    QTemporaryDir m_dir;
    QString m_folder = m_dir.path();
};

using Versions = testing::Types<Version3, Version4>;
class VersionNames
{
public:
    template <typename T>
    static std::string GetName(int)
    {
        return "v" + std::to_string(T::kVersion);
    }
};
TYPED_TEST_SUITE(XRFrameStreamerVersions, Versions, VersionNames);

// A recording killed before its stop never wrote the header's count and duration: the index has them.
TYPED_TEST(XRFrameStreamerVersions, AnUnfinishedHeaderTakesTheCountAndDurationFromTheIndex)
{
    for (const bool finished : {true, false}) {
        SCOPED_TRACE(finished ? "finished" : "unfinished");
        this->writeRecording(finished);
        platform::Error error;
        auto streamer = this->open(&error);
        ASSERT_TRUE(streamer) << qPrintable(error.description());
        EXPECT_EQ(streamer->version(), TypeParam::kVersion);
        EXPECT_EQ(streamer->dimensions(), (XRVideoDimensions{kWidth, kHeight}));
        EXPECT_EQ(streamer->numberOfFrames(), 3u);
        EXPECT_EQ(streamer->duration(), finished ? 1.25 : 1.0);
        ASSERT_TRUE(streamer->frameIndex());
        EXPECT_EQ(streamer->frameIndex()->numberOfFrames(), 3u);
    }
}

TYPED_TEST(XRFrameStreamerVersions, GoingPastTheIndexRaises)
{
    this->writeRecording(true);
    auto streamer = this->open(nullptr);
    ASSERT_TRUE(streamer);
    streamer->gotoFrameIndex(2);
    try {
        streamer->gotoFrameIndex(3);
        FAIL() << "no exception";
    } catch (const platform::Exception& exception) {
        EXPECT_EQ(exception.name(), platform::NSInternalInconsistencyException);
        EXPECT_EQ(exception.reason(), "frameIndex is out of bounds");
    }
}

// A full disk under the video file or its index: the finish says so, with the volume, however the frames went.
TYPED_TEST(XRFrameStreamerVersions, AFullDiskIsReportedAtTheFinish)
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    for (const char* fullFile : {"Video", "Video.index"}) {
        SCOPED_TRACE(fullFile);
        this->m_folder = this->m_dir.filePath(QString::fromUtf8(fullFile).remove(QLatin1Char('.')));
        ASSERT_TRUE(QDir().mkpath(this->m_folder));
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), this->path(fullFile)));
        platform::Error error;
        auto streamer = this->create(&error);
        ASSERT_TRUE(streamer) << qPrintable(error.description());
        const std::vector<XRCompressedFrameRef> frames = this->compressedFrames(1);
        ASSERT_TRUE(frames[0]);
        streamer->writeCompressedFrame(*frames[0], &error);
        streamer->setDuration(0.5);
        streamer->setTotalNumberOfFrames(1);
        error = platform::Error();
        EXPECT_FALSE(streamer->finish(&error));
        EXPECT_EQ(error.domain(), platform::NSPOSIXErrorDomain);
        EXPECT_EQ(error.code(), ENOSPC);
        EXPECT_TRUE(error.localizedDescription().startsWith("The recording stopped because the disk ("))
            << qPrintable(error.localizedDescription());
    }
}

// A disk that fills part-way through a recording, at several fill levels: the failed write stops it, and what
// reached the disk opens again as it is, without a repair (the library repairs only inconsistent packages).
TYPED_TEST(XRFrameStreamerVersions, ADiskThatFillsMidRecordingLeavesAFileThatOpensWithoutARepair)
{
    const std::vector<XRCompressedFrameRef> frames = this->compressedFrames(200);
    ASSERT_TRUE(frames.back());
    for (const qint64 room : {qint64(1) << 12, qint64(5000), qint64(1) << 15, qint64(50000)}) {
        SCOPED_TRACE(room);
        this->m_folder = this->m_dir.filePath(QString::number(room));
        ASSERT_TRUE(QDir().mkpath(this->m_folder));
        platform::Error error;
        auto streamer = this->create(&error);
        ASSERT_TRUE(streamer) << qPrintable(error.description());
        std::uint32_t written = 0;
        {
            const testcommon::ScopedFileSizeLimit limit{rlim_t(room)};
            ASSERT_TRUE(limit.isSet());
            for (const XRCompressedFrameRef& frame : frames) {
                if (!streamer->writeCompressedFrame(*frame, &error))
                    break;
                ++written;
            }
            ASSERT_LT(written, frames.size()) << "the disk never filled";
            streamer->setDuration(written / 30.0);
            streamer->setTotalNumberOfFrames(written);
            EXPECT_FALSE(streamer->finish(&error));
        }
        auto reader = this->open(&error);
        ASSERT_TRUE(reader) << qPrintable(error.description());
        ASSERT_TRUE(reader->frameIndex());
        // Records the writer had handed to stdio may have been lost with its buffer: the file keeps the frames
        // that lie whole on the disk, in order, and the header agrees.
        const std::uint64_t kept = reader->frameIndex()->numberOfFrames();
        EXPECT_GE(kept, 1u);
        EXPECT_LE(kept, written);
        EXPECT_EQ(reader->numberOfFrames(), kept);
        reader->gotoFrameIndex(std::uint32_t(kept - 1));
    }
}

}  // namespace
