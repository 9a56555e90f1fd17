#include "app/capture/streams/XRScreenFrameQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

XRScreenFrameRef frameAt(std::uint64_t hostTime)
{
    return std::make_shared<XRScreenFrame>(platform::PixelBuffer::create(4, 4, platform::PixelFormat::BGRA32),
                                           nullptr, hostTime);
}

struct LookupCase {
    const char* name;
    std::vector<std::uint64_t> frames;
    std::uint64_t lookup;
    std::int64_t expected;  // -1: nothing
    std::size_t countAfter;
    std::uint64_t notBefore = 0;
};

class XRScreenFrameQueueLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(XRScreenFrameQueueLookup, FollowsTheRule)
{
    XRScreenFrameQueue queue(10);
    for (std::uint64_t t : GetParam().frames)
        queue.addFrame(frameAt(t));
    const XRScreenFrameRef frame = queue.frameForHostTimestamp(GetParam().lookup, false, GetParam().notBefore);
    const std::int64_t got = frame ? std::int64_t(frame->hostTimestamp()) : -1;
    EXPECT_EQ(got, GetParam().expected);
    EXPECT_EQ(queue.count(), GetParam().countAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Lookups, XRScreenFrameQueueLookup,
    testing::Values(LookupCase{"Empty", {}, 5, -1, 0},
                    LookupCase{"AllAfter", {10, 20, 30}, 5, 10, 3},
                    LookupCase{"AllAtOrBeforeKeepsNewest", {10, 20, 30}, 30, -1, 1},
                    LookupCase{"Between", {10, 20, 30}, 25, 20, 2},
                    LookupCase{"Exactly", {10, 20, 30}, 20, 20, 2},
                    LookupCase{"NewestBeforeIsTooOld", {10, 20, 30}, 25, 30, 1, 21},
                    LookupCase{"AllTooOld", {10, 20}, 25, -1, 0, 21}),
    [](const testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

TEST(XRScreenFrameQueue, LookupsKeepTheReturnedFrameUntilANewerOneIsDue)
{
    XRScreenFrameQueue queue(10);
    for (std::uint64_t t : {10, 20, 30})
        queue.addFrame(frameAt(t));
    EXPECT_EQ(queue.frameForHostTimestamp(25)->hostTimestamp(), 20u);
    EXPECT_EQ(queue.frameForHostTimestamp(20)->hostTimestamp(), 20u);
    EXPECT_EQ(queue.count(), 2u);
    // Nothing after 35 yet: wait for the next arrival, which then makes 30 the answer.
    EXPECT_FALSE(queue.frameForHostTimestamp(35));
    queue.addFrame(frameAt(40));
    EXPECT_EQ(queue.frameForHostTimestamp(35)->hostTimestamp(), 30u);
    EXPECT_EQ(queue.count(), 2u);
}

TEST(XRScreenFrameQueue, EleventhFramePushesOutTheOldest)
{
    XRScreenFrameQueue queue(10);
    for (std::uint64_t t = 1; t <= 11; ++t)
        queue.addFrame(frameAt(t * 10));
    EXPECT_EQ(queue.count(), 10u);
    EXPECT_EQ(queue.frameForHostTimestamp(0)->hostTimestamp(), 20u);
}

TEST(XRScreenFrameQueue, IdleMarkAndDescription)
{
    const XRScreenFrameRef frame = frameAt(1234);
    EXPECT_EQ(frame->pixelBufferIdenticalToHostTimestamp(), 0u);
    frame->setPixelBufferIdenticalToHostTimestamp(1200);
    EXPECT_EQ(frame->pixelBufferIdenticalToHostTimestamp(), 1200u);
    EXPECT_TRUE(frame->description().endsWith(QStringLiteral("(hostTime: 1234)")));
    EXPECT_TRUE(frame->description().startsWith(QStringLiteral("<XRScreenFrame: 0x")));
}

}  // namespace
