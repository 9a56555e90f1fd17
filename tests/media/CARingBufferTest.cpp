#include "app/media/buffers/AudioBufferList.h"
#include "app/media/buffers/CARingBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct ListFree
{
    void operator()(AudioBufferList* list) const { AudioBufferList_Destroy(list); }
};
using List = std::unique_ptr<AudioBufferList, ListFree>;

// Two one-channel buffers whose samples are their sample time (channel 1 negated), so a read-back shows where
// each frame came from.
List framesAt(std::int64_t time, std::uint32_t count)
{
    List list(AudioBufferList_Allocate(2, count * 4));
    for (std::uint32_t k = 0; k < count; ++k) {
        static_cast<float*>(list->mBuffers[0].mData)[k] = float(time + k);
        static_cast<float*>(list->mBuffers[1].mData)[k] = -float(time + k);
    }
    return list;
}

std::vector<float> fetchChannel0(CARingBuffer& ring, std::int64_t time, std::uint32_t count, std::uint32_t* bytes)
{
    List list(AudioBufferList_Allocate(2, count * 4));
    for (std::uint32_t k = 0; k < count; ++k)
        static_cast<float*>(list->mBuffers[0].mData)[k] = 12345.0f;
    EXPECT_EQ(ring.fetch(list.get(), count, time), CARingBuffer::kNoError);
    *bytes = list->mBuffers[0].mDataByteSize;
    const auto* samples = static_cast<const float*>(list->mBuffers[0].mData);
    return std::vector<float>(samples, samples + count);
}

struct Store
{
    std::int64_t time;
    std::uint32_t count;
};

struct RingCase
{
    const char* name;
    std::uint32_t capacity;
    std::vector<Store> stores;
    std::int64_t expectedStart, expectedEnd;
    std::int64_t fetchTime;
    std::uint32_t fetchCount;
    // Expected channel-0 values: the sample time, or -1 for silence.
    std::vector<std::int64_t> expected;
};

class CARingBufferCases : public testing::TestWithParam<RingCase> {};

TEST_P(CARingBufferCases, BoundsAndContents)
{
    const RingCase& c = GetParam();
    CARingBuffer ring(2, 4, c.capacity);
    for (const Store& s : c.stores) {
        List frames = framesAt(s.time, s.count);
        EXPECT_EQ(ring.store(frames.get(), s.count, s.time), CARingBuffer::kNoError);
    }
    std::int64_t start = -1, end = -1;
    ASSERT_EQ(ring.getStartTime(&start, &end), CARingBuffer::kNoError);
    EXPECT_EQ(start, c.expectedStart);
    EXPECT_EQ(end, c.expectedEnd);
    std::uint32_t bytes = 0;
    const std::vector<float> got = fetchChannel0(ring, c.fetchTime, c.fetchCount, &bytes);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t k = 0; k < got.size(); ++k)
        EXPECT_EQ(got[k], c.expected[k] < 0 ? 0.0f : float(c.expected[k])) << "frame " << k;
}

std::vector<std::int64_t> run(std::int64_t from, std::int64_t count, bool silent = false)
{
    std::vector<std::int64_t> values;
    for (std::int64_t k = 0; k < count; ++k)
        values.push_back(silent ? -1 : from + k);
    return values;
}

std::vector<std::int64_t> join(std::vector<std::int64_t> a, const std::vector<std::int64_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const RingCase kRingCases[] = {
        // The start stays at 0 until the capacity is exceeded; the gaps read back as silence.
        RingCase{"GapsAreSilence", 1024, {{100, 10}, {150, 10}}, 0, 160, 95, 60,
                 join(join(join(run(0, 5, true), run(100, 10)), run(0, 40, true)), run(150, 5))},
        // Storing before the current end restarts the bounds there.
        RingCase{"BackwardsRestarts", 1024, {{100, 10}, {50, 4}}, 50, 54, 50, 4, run(50, 4)},
        // A fetch entirely outside the bounds gives silence of the full length.
        RingCase{"OutsideIsSilence", 1024, {{100, 10}}, 0, 110, 500, 8, run(0, 8, true)},
        // Overlapping the start: silence before the held frames.
        RingCase{"OverlapStart", 16, {{100, 10}, {110, 10}}, 104, 120, 100, 8,
                 join(run(0, 4, true), run(104, 4))},
        // A store that passes the end of the area continues at its beginning.
        RingCase{"Wraps", 16, {{10, 10}, {20, 10}}, 14, 30, 14, 16, run(14, 16)},
};

INSTANTIATE_TEST_SUITE_P(Ring, CARingBufferCases, testing::ValuesIn(kRingCases),
                         [](const testing::TestParamInfo<RingCase>& info) { return info.param.name; });

TEST(CARingBuffer, CapacityIsRaisedToAPowerOfTwo)
{
    EXPECT_EQ(CARingBuffer(2, 4, 480000).capacityFrames(), 524288u);
    EXPECT_EQ(CARingBuffer(1, 4, 0).capacityFrames(), 1u);
}

TEST(CARingBuffer, StoringMoreThanTheCapacityIsRefusedAndChangesNothing)
{
    CARingBuffer ring(2, 4, 16);
    List frames = framesAt(0, 8);
    ASSERT_EQ(ring.store(frames.get(), 8, 0), CARingBuffer::kNoError);
    List tooMany = framesAt(8, 17);
    EXPECT_EQ(ring.store(tooMany.get(), 17, 8), CARingBuffer::kTooMuch);
    std::int64_t start = 0, end = 0;
    ring.getStartTime(&start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 8);
}

TEST(AudioBufferList, CopySplitsInterleavedStereo)
{
    List interleaved(AudioBufferList_Allocate(1, 512 * 2 * 4));
    interleaved->mBuffers[0].mNumberChannels = 2;
    auto* samples = static_cast<float*>(interleaved->mBuffers[0].mData);
    for (int k = 0; k < 512; ++k) {
        samples[2 * k] = float(k);
        samples[2 * k + 1] = -float(k);
    }
    List split(AudioBufferList_Allocate(2, 2048));
    AudioBufferList_Copy(interleaved.get(), 0, split.get(), 0);
    const auto* left = static_cast<const float*>(split->mBuffers[0].mData);
    const auto* right = static_cast<const float*>(split->mBuffers[1].mData);
    for (int k = 0; k < 512; ++k) {
        ASSERT_EQ(left[k], float(k));
        ASSERT_EQ(right[k], -float(k));
    }
}

TEST(AudioBufferList, CopyTakesTheSmallerFrameCount)
{
    // A short source must not be read past its end into whatever follows it.
    List source(AudioBufferList_Allocate(1, 4 * 4));
    List destination(AudioBufferList_Allocate(1, 16 * 4));
    for (int k = 0; k < 4; ++k)
        static_cast<float*>(source->mBuffers[0].mData)[k] = 1.0f;
    for (int k = 0; k < 16; ++k)
        static_cast<float*>(destination->mBuffers[0].mData)[k] = 7.0f;
    AudioBufferList_Copy(source.get(), 0, destination.get(), 0);
    const auto* out = static_cast<const float*>(destination->mBuffers[0].mData);
    EXPECT_EQ(out[3], 1.0f);
    EXPECT_EQ(out[4], 7.0f);
}

// One writer and one reader on two threads: every frame the reader accepts is the frame of its time. Run under
// ThreadSanitizer by hand (TESSARO_TSAN) to check the bounds queue's ordering.
TEST(CARingBuffer, ConcurrentWriterAndReaderSeeConsistentFrames)
{
    CARingBuffer ring(2, 4, 4096);
    std::atomic<bool> done{false};
    // The writer keeps within half the ring of the reader, as a capture thread does of a writer that keeps up:
    // the samples are then never overwritten while read, and only the bounds are shared.
    std::atomic<std::int64_t> readerAt{0};
    std::thread writer([&] {
        std::int64_t time = 0;
        List frames(AudioBufferList_Allocate(2, 64 * 4));
        for (int round = 0; round < 20000; ++round, time += 64) {
            while (time - readerAt.load() > 2048)
                std::this_thread::yield();
            for (int k = 0; k < 64; ++k)
                static_cast<float*>(frames->mBuffers[0].mData)[k] = float(time + k);
            ring.store(frames.get(), 64, time);
        }
        done = true;
    });
    List out(AudioBufferList_Allocate(2, 32 * 4));
    std::int64_t next = 0;
    int mismatches = 0;
    while (!done) {
        std::int64_t start = 0, end = 0;
        if (ring.getStartTime(&start, &end) != CARingBuffer::kNoError || end - next < 32)
            continue;
        out->mBuffers[0].mDataByteSize = out->mBuffers[1].mDataByteSize = 32 * 4;
        ring.fetch(out.get(), 32, next);
        std::int64_t startAfter = 0, endAfter = 0;
        if (ring.getStartTime(&startAfter, &endAfter) == CARingBuffer::kNoError && startAfter <= next) {
            const auto* samples = static_cast<const float*>(out->mBuffers[0].mData);
            for (int k = 0; k < 32; ++k)
                mismatches += samples[k] != float(next + k);
        }
        next += 32;
        readerAt = next;
    }
    writer.join();
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
