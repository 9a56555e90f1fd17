// Readers of a recording that run on the global queues' threads (an export's frame work, previews) hand the
// decoding of a frame's rectangles to those same queues and wait for it. With every thread of the queues' bound
// taken by such a reader, each must still get its picture: a reader's wait never keeps the decoding it waits
// for from running.

#include "app/pixels/XRColorSpaces.h"
#include "app/store/video/PLFrameReader.h"
#include "app/store/video/PLRawPartialDirtyRectFrame.h"
#include "platform/DispatchGroup.h"
#include "platform/DispatchQueue.h"
#include "platform/DispatchWorkerPool.h"

#include "RecordedVideo.h"
#include "TestCaseNames.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>

namespace globaldecoding {

using platform::PixelBufferRef;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kTile = 16;
// More rectangles in one frame than a record reader keeps read buffers for.
constexpr std::uint64_t kTiles = (kWidth / kTile) * (kHeight / kTile);

// Frame 0 is the whole first picture; frame 1 changes every tile to the second one, each tile a rectangle.
void writeTiledRecording(const QString& videoPath, const PixelBufferRef& first, const PixelBufferRef& second)
{
    platform::Error error;
    auto compressor = XRTJCompressor::create({{QStringLiteral("recordingQualityLevel"), 5}}, kWidth, kHeight, 30.0,
                                             2, &error);
    ASSERT_TRUE(compressor) << qPrintable(error.description());
    auto streamer =
        XRFrameStreamer::streamerWithFilePath(videoPath, {kWidth, kHeight}, XRVideoCodecPLJ1, false, &error);
    ASSERT_TRUE(streamer) << qPrintable(error.description());
    std::vector<QRectF> tiles;
    for (int y = 0; y < kHeight; y += kTile)
        for (int x = 0; x < kWidth; x += kTile)
            tiles.emplace_back(x, y, kTile, kTile);
    const std::vector<std::vector<QRectF>> rects{{QRectF(0, 0, kWidth, kHeight)}, tiles};
    const PixelBufferRef pictures[] = {first, second};
    for (std::size_t i = 0; i < rects.size(); ++i) {
        auto frame = storetest::capturedFrame(pictures[i], double(i) / 30.0, i == 0 ? XRFrameFlagKeyFrame : 0);
        frame->setUsesDirtyRects(true);
        frame->setNumberOfDirtyRects(rects[i].size());
        frame->setDirtyRectsWithinFrame(rects[i]);
        frame->setDirtyRectsWithinBuffer(rects[i]);
        const XRCompressedFrameRef compressed = compressor->compressFrame(*frame, true);
        ASSERT_TRUE(compressed);
        ASSERT_TRUE(streamer->writeCompressedFrame(*compressed, &error)) << qPrintable(error.description());
    }
    streamer->setDuration(1.0 / 30.0);
    streamer->setTotalNumberOfFrames(2);
    ASSERT_TRUE(streamer->finish(&error)) << qPrintable(error.description());
}

// One consumer of the recording, opened on the test's thread and used on a global queue's thread: it reads the
// tiled frame and returns its picture, or null.
using Consumer = std::function<PixelBufferRef()>;

struct ConsumerCase {
    const char* name;
    std::function<Consumer(const QString& videoPath)> open;
};

const ConsumerCase kConsumers[] = {
    {"record reader buffers",
     [](const QString& videoPath) -> Consumer {
         platform::Error error;
         std::shared_ptr<XRFrameStreamer> reader = XRFrameStreamer::streamerWithFilePathForReading(videoPath, false,
                                                                                                   &error);
         if (!reader)
             return nullptr;
         return [reader]() -> PixelBufferRef {
             const PixelBufferRef picture =
                 platform::PixelBuffer::create(kWidth, kHeight, platform::PixelFormat::BGRA32);
             reader->gotoFrameIndex(1);
             const std::shared_ptr<XRRawVideoFrame> frame = reader->readFrameIntoPixelBuffer(picture);
             return frame && frame->numberOfDirtyRects() == kTiles ? picture : nullptr;
         };
     }},
    {"partial frame decoding",
     [](const QString& videoPath) -> Consumer {
         platform::Error error;
         std::shared_ptr<PLFrameReader> reader =
             PLFrameReader::readerWithFilePath(videoPath, ICCProfileForRec709WithGamma1_96(), &error);
         if (!reader)
             return nullptr;
         return [reader]() -> PixelBufferRef {
             reader->gotoFrameIndex(1);
             auto frame = std::dynamic_pointer_cast<PLRawPartialDirtyRectFrame>(reader->readFrame());
             if (!frame || frame->numberOfDirtyRects() != kTiles)
                 return nullptr;
             frame->startDecompression();
             return frame->decompressedPixelBuffer();
         };
     }},
};

class DecodingOnEveryGlobalThread : public testing::TestWithParam<ConsumerCase>
{
};

TEST_P(DecodingOnEveryGlobalThread, EveryConsumerGetsItsPicture)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString videoPath = dir.filePath(QStringLiteral("Video"));
    const PixelBufferRef first = storetest::movingBoxPicture(kWidth, kHeight, 0);
    const PixelBufferRef second = storetest::movingBoxPicture(kWidth, kHeight, 20);
    ASSERT_NO_FATAL_FAILURE(writeTiledRecording(videoPath, first, second));

    // As many consumers as the global queues run at once, all of them running before any reads: nothing but
    // their own waits can then make room for the decoding.
    const int count = platform::DispatchWorkerPool::concurrent().maxActive();
    std::vector<Consumer> consumers;
    for (int i = 0; i < count; ++i) {
        consumers.push_back(GetParam().open(videoPath));
        ASSERT_TRUE(consumers.back()) << "consumer " << i;
    }
    struct Shared {
        explicit Shared(int count) : allRunning(count), pictures(std::size_t(count)) {}
        std::latch allRunning;
        std::vector<PixelBufferRef> pictures;
    };
    // Shared with the blocks, which a failing run leaves waiting when the test ends.
    auto shared = std::make_shared<Shared>(count);
    platform::DispatchGroup group;
    for (int i = 0; i < count; ++i)
        group.async(platform::DispatchQueue::global(), [shared, consumer = consumers[std::size_t(i)], i] {
            shared->allRunning.arrive_and_wait();
            shared->pictures[std::size_t(i)] = consumer();
        });
    // Generous for a loaded machine: a sound run takes well under a second.
    ASSERT_TRUE(group.wait(60'000'000'000)) << "the consumers still wait for their decoding";
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(shared->pictures[std::size_t(i)]) << "consumer " << i;
        EXPECT_GE(storetest::psnr(*shared->pictures[std::size_t(i)], *second), 40.0) << "consumer " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Consumers, DecodingOnEveryGlobalThread, testing::ValuesIn(kConsumers),
                         storetest::caseName<ConsumerCase>);

}  // namespace globaldecoding
