#include "app/store/pools/XRBufferPool.h"
#include "app/store/video/XRFrameStreamerV3.h"
#include "app/store/video/XRFrameWritingPipeline.h"
#include "app/store/codec/XRTJCompressor.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using platform::PixelBuffer;
using platform::PixelFormat;

namespace {

std::shared_ptr<XRBufferPool> recordPool()
{
    static const std::shared_ptr<XRBufferPool> pool = XRBufferPool::create(64);
    return pool;
}

// A compressed frame of `bytes` bytes carrying the raw frame's timestamp.
XRCompressedFrameRef compressedOf(const XRRawVideoFrame& frame, std::uint64_t bytes = 100)
{
    std::shared_ptr<XRBuffer> buffer = recordPool()->createBuffer();
    buffer->setSize(bytes);
    buffer->setUsedSize(bytes);
    return std::make_shared<XRCompressedFrame>(frame.timestamp(), frame.flags(), std::nullopt, buffer);
}

std::shared_ptr<XRRawVideoFrame> frameAt(double timestamp, std::vector<QRectF> rects = {QRectF(0, 0, 4, 4)})
{
    auto frame = std::make_shared<XRRawVideoFrame>(PixelBuffer::create(16, 8, PixelFormat::BGRA32));
    frame->setTimestamp(timestamp);
    frame->setUsesDirtyRects(true);
    frame->setNumberOfDirtyRects(rects.size());
    frame->setDirtyRectsWithinFrame(rects);
    frame->setDirtyRectsWithinBuffer(rects);
    return frame;
}

// What the writing callable saw, in order.
struct Written {
    std::mutex mutex;
    std::vector<double> timestamps;
    void add(const XRCompressedFrameRef& frame)
    {
        std::lock_guard lock(mutex);
        timestamps.push_back(frame->timestamp());
    }
};

void expectIdle(const XRFrameWritingPipeline& pipeline)
{
    EXPECT_EQ(pipeline.framesInPipeline(), 0);
    EXPECT_EQ(pipeline.compressTimeCost(), 0);
    EXPECT_EQ(pipeline.compressMemoryCost(), 0);
    EXPECT_EQ(pipeline.writeCost(), 0);
}

TEST(XRFrameWritingPipeline, AFrameCompressedLaterIsStillWrittenFirst)
{
    Written written;
    std::promise<void> secondCompressed;
    std::shared_future<void> secondDone = secondCompressed.get_future().share();
    auto pipeline = XRFrameWritingPipeline::createWithCompressionBlock(
        [&](const std::shared_ptr<XRRawVideoFrame>& frame) {
            if (frame->timestamp() == 1.0)
                secondDone.wait();  // A finishes only after B
            else
                secondCompressed.set_value();
            return compressedOf(*frame);
        },
        [&](const XRCompressedFrameRef& frame) { written.add(frame); });
    pipeline->addFrame(frameAt(1.0));
    pipeline->addFrame(frameAt(2.0));
    pipeline->waitUntilFinished();
    EXPECT_EQ(written.timestamps, (std::vector<double>{1.0, 2.0}));
    expectIdle(*pipeline);
}

TEST(XRFrameWritingPipeline, ManyFramesFinishingInAnyOrderAreWrittenInOrder)
{
    Written written;
    auto pipeline = XRFrameWritingPipeline::createWithCompressionBlock(
        [&](const std::shared_ptr<XRRawVideoFrame>& frame) {
            std::this_thread::sleep_for(std::chrono::microseconds(int(frame->timestamp()) % 5 * 300));
            return compressedOf(*frame);
        },
        [&](const XRCompressedFrameRef& frame) { written.add(frame); });
    std::vector<double> expected;
    for (int i = 0; i < 60; ++i) {
        pipeline->addFrame(frameAt(double(60 - i)));
        expected.push_back(double(60 - i));
    }
    pipeline->waitUntilFinished();
    EXPECT_EQ(written.timestamps, expected);
    expectIdle(*pipeline);
}

TEST(XRFrameWritingPipeline, AsynchronousCompletionsInReverseOrderAreWrittenInOrder)
{
    Written written;
    std::mutex mutex;
    std::vector<std::pair<std::shared_ptr<XRRawVideoFrame>, XRFrameWritingPipeline::CompletionBlock>> pending;
    auto pipeline = XRFrameWritingPipeline::createWithAsyncCompressionBlock(
        [&](const std::shared_ptr<XRRawVideoFrame>& frame, XRFrameWritingPipeline::CompletionBlock completion) {
            std::lock_guard lock(mutex);
            pending.emplace_back(frame, std::move(completion));
        },
        [&](const XRCompressedFrameRef& frame) { written.add(frame); });
    for (int i = 1; i <= 4; ++i)
        pipeline->addFrame(frameAt(double(i)));
    while (true) {
        std::lock_guard lock(mutex);
        if (pending.size() == 4)
            break;
    }
    // The compressor took the frames in order; it finishes them backwards, on another thread.
    EXPECT_EQ(pending[0].first->timestamp(), 1.0);
    EXPECT_EQ(pending[3].first->timestamp(), 4.0);
    std::thread finisher([&] {
        for (int i = 3; i >= 0; --i)
            pending[std::size_t(i)].second(i == 2 ? nullptr : compressedOf(*pending[std::size_t(i)].first));
    });
    finisher.join();
    pipeline->waitUntilFinished();
    EXPECT_EQ(written.timestamps, (std::vector<double>{1.0, 2.0, 4.0}));
    expectIdle(*pipeline);
}

TEST(XRFrameWritingPipeline, AFrameThatGivesNothingIsSkippedAndTheCountersComeBack)
{
    Written written;
    auto pipeline = XRFrameWritingPipeline::createWithCompressionBlock(
        [&](const std::shared_ptr<XRRawVideoFrame>& frame) {
            return frame->timestamp() == 2.0 ? nullptr : compressedOf(*frame);
        },
        [&](const XRCompressedFrameRef& frame) { written.add(frame); });
    for (int i = 1; i <= 3; ++i)
        pipeline->addFrame(frameAt(double(i)));
    pipeline->waitUntilFinished();
    EXPECT_EQ(written.timestamps, (std::vector<double>{1.0, 3.0}));
    expectIdle(*pipeline);
}

TEST(XRFrameWritingPipeline, CountsThePixelsAndBytesWaiting)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> writing;
    std::shared_future<void> mayWrite = writing.get_future().share();
    auto pipeline = XRFrameWritingPipeline::createWithCompressionBlock(
        [&](const std::shared_ptr<XRRawVideoFrame>& frame) {
            released.wait();
            return compressedOf(*frame, 300);
        },
        [&](const XRCompressedFrameRef&) { mayWrite.wait(); });
    const auto dirty = frameAt(1.0, {QRectF(0, 0, 10, 10), QRectF(0, 0, 20, 5)});
    auto whole = frameAt(2.0);
    whole->setUsesDirtyRects(false);
    pipeline->addFrame(dirty);
    pipeline->addFrame(whole);
    const std::int64_t bufferBytes = std::int64_t(dirty->pixelBuffer()->bytesPerRow()) * 8;
    EXPECT_EQ(pipeline->framesInPipeline(), 2);
    EXPECT_EQ(pipeline->compressTimeCost(), 200 + 16 * 8);
    EXPECT_EQ(pipeline->compressMemoryCost(), 2 * bufferBytes);
    EXPECT_EQ(pipeline->writeCost(), 0);

    release.set_value();
    while (pipeline->compressTimeCost() != 0)
        std::this_thread::yield();
    // Both compressed; the writer holds the first one.
    EXPECT_EQ(pipeline->compressMemoryCost(), 0);
    EXPECT_EQ(pipeline->writeCost(), 600);
    EXPECT_EQ(pipeline->framesInPipeline(), 2);
    writing.set_value();
    pipeline->waitUntilFinished();
    expectIdle(*pipeline);
}

// An unchanged frame with nothing ahead of it is written before addFrame returns, on the caller's thread; one
// behind a frame still being compressed waits for it, so the order holds either way.
TEST(XRFrameWritingPipeline, AnUnchangedFrameIsWrittenAtOnceOnlyWhenNothingIsAheadOfIt)
{
    Written written;
    std::mutex threadsMutex;
    std::vector<std::thread::id> writerThreads;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> queuedCompressions{0}, unchangedCompressions{0};
    auto pipeline = XRFrameWritingPipeline::createWithCompressionBlock(
        [&](const std::shared_ptr<XRRawVideoFrame>& frame) {
            ++queuedCompressions;
            if (frame->timestamp() == 1.0)
                released.wait();
            return compressedOf(*frame);
        },
        [&](const XRCompressedFrameRef& frame) {
            written.add(frame);
            std::lock_guard lock(threadsMutex);
            writerThreads.push_back(std::this_thread::get_id());
        });
    pipeline->setUnchangedFrameCompressionBlock([&](const std::shared_ptr<XRRawVideoFrame>& frame) {
        ++unchangedCompressions;
        return compressedOf(*frame, 28);
    });

    pipeline->addFrame(frameAt(1.0));       // changed, held in compression
    pipeline->addFrame(frameAt(2.0, {}));   // unchanged, behind it
    pipeline->addFrame(frameAt(3.0, {}));
    EXPECT_TRUE(written.timestamps.empty());
    release.set_value();
    pipeline->waitUntilFinished();
    EXPECT_EQ(written.timestamps, (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(queuedCompressions, 3);
    EXPECT_EQ(unchangedCompressions, 0);
    expectIdle(*pipeline);

    pipeline->addFrame(frameAt(4.0, {}));
    {
        std::lock_guard lock(written.mutex);
        EXPECT_EQ(written.timestamps, (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
    }
    EXPECT_EQ(unchangedCompressions, 1);
    EXPECT_EQ(writerThreads.back(), std::this_thread::get_id());
    expectIdle(*pipeline);

    // A changed frame after it goes through the queues again.
    pipeline->addFrame(frameAt(5.0));
    pipeline->waitUntilFinished();
    EXPECT_EQ(written.timestamps.back(), 5.0);
    EXPECT_NE(writerThreads.back(), std::this_thread::get_id());
    EXPECT_EQ(queuedCompressions, 4);
}

TEST(XRFrameWritingPipeline, WithTheJPEGCompressorAndTheVideoFileFramesLandInOrder)
{
    QTemporaryDir dir;
    const QString videoPath = dir.filePath(QStringLiteral("Video"));
    platform::Error error;
    auto compressor = XRTJCompressor::create({}, 64, 32, 30.0, 4, &error);
    ASSERT_TRUE(compressor);
    auto streamer = XRFrameStreamer::streamerWithFilePath(videoPath, {64, 32}, XRVideoCodecPLJ1, false, &error);
    ASSERT_TRUE(streamer);
    std::mutex writeErrors;
    int failures = 0;
    auto pipeline = XRFrameWritingPipeline::createWithCompressionBlock(
        [&](const std::shared_ptr<XRRawVideoFrame>& frame) {
            // Early frames take longest, so later ones overtake them.
            std::this_thread::sleep_for(std::chrono::microseconds(std::max(0, 2000 - int(frame->timestamp() * 4000))));
            return compressor->compressFrame(*frame, true);
        },
        [&](const XRCompressedFrameRef& frame) {
            if (!streamer->writeCompressedFrame(*frame, nullptr)) {
                std::lock_guard lock(writeErrors);
                ++failures;
            }
        });
    const auto source = PixelBuffer::create(64, 32, PixelFormat::BGRA32);
    std::memset(source->baseAddress(), 0x80, source->dataSize());
    constexpr int kFrames = 24;
    for (int i = 0; i < kFrames; ++i) {
        auto frame = frameAt(i / 48.0, {QRectF(0, 0, 64, 32)});
        frame->setPixelBuffer(source);
        frame->setFlags(XRFrameFlagKeyFrame);
        pipeline->addFrame(frame);
    }
    pipeline->waitUntilFinished();
    streamer->setDuration((kFrames - 1) / 48.0);
    streamer->setTotalNumberOfFrames(kFrames);
    ASSERT_TRUE(streamer->finish(&error)) << qPrintable(error.description());
    EXPECT_EQ(failures, 0);

    auto reader = XRFrameStreamer::streamerWithFilePathForReading(videoPath, false, &error);
    ASSERT_TRUE(reader) << qPrintable(error.description());
    ASSERT_EQ(reader->numberOfFrames(), std::uint32_t(kFrames));
    reader->gotoFrameIndex(0);
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_EQ(reader->frameIndex()->frameInfoAtIndex(std::uint64_t(i)).timestamp, i / 48.0);
        auto frame = reader->readFrameInfoOnly();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->timestamp(), i / 48.0);
    }
}

}  // namespace
