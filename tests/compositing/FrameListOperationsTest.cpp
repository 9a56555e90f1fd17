#include "ProducerTestSupport.h"

#include "app/compositing/producer/PLCFPCompositedFrameListNew.h"
#include "app/compositing/producer/PLCFPOperations.h"

#include <thread>

using namespace compositingtest;

namespace {

std::shared_ptr<XRCompositedFrame> frameNumbered(std::uint64_t n)
{
    auto frame = std::make_shared<XRCompositedFrame>(nullptr, 0.0, n * 0.1, 0.1, XRTimeRange{}, 1.0);
    frame->setFrameNumber(n);
    return frame;
}

}  // namespace

TEST(CompositedFrameList, CapacityCountsReservationsAndATakeFreesASlot)
{
    PLCFPCompositedFrameListNew list(8);
    list.setWaitForTesting(std::chrono::milliseconds(50));
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(list.waitUntilFrameCanBeInserted());
        if (i < 5)
            list.insertCompositedFrame(frameNumbered(std::uint64_t(i)));
    }
    EXPECT_FALSE(list.waitUntilFrameCanBeInserted());
    std::shared_ptr<XRCompositedFrame> taken;
    ASSERT_TRUE(list.waitForAvailableCompositedFrame(&taken));
    EXPECT_EQ(taken->frameNumber(), 0u);
    EXPECT_TRUE(list.waitUntilFrameCanBeInserted());
}

TEST(CompositedFrameList, EverythingAfterASentinelIsASentinel)
{
    PLCFPCompositedFrameListNew list(8);
    list.setWaitForTesting(std::chrono::milliseconds(50));
    ASSERT_TRUE(list.waitUntilFrameCanBeInserted());
    ASSERT_TRUE(list.waitUntilFrameCanBeInserted());
    list.insertSentinel();
    list.insertCompositedFrame(frameNumbered(1));
    auto taken = frameNumbered(9);
    ASSERT_TRUE(list.waitForAvailableCompositedFrame(&taken));
    EXPECT_EQ(taken, nullptr);
    taken = frameNumbered(9);
    ASSERT_TRUE(list.waitForAvailableCompositedFrame(&taken));
    EXPECT_EQ(taken, nullptr);
    EXPECT_TRUE(list.hasPulledSentinel());
    // Nothing stored: no entry, and the out-parameter stays as it was.
    auto untouched = frameNumbered(3);
    EXPECT_FALSE(list.waitForAvailableCompositedFrame(&untouched));
    EXPECT_EQ(untouched->frameNumber(), 3u);
}

TEST(CompositedFrameList, EmptyingKeepsReservations)
{
    PLCFPCompositedFrameListNew list(8);
    list.setWaitForTesting(std::chrono::milliseconds(50));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(list.waitUntilFrameCanBeInserted());
    for (int i = 0; i < 3; ++i)
        list.insertCompositedFrame(frameNumbered(std::uint64_t(i)));
    list.empty();
    EXPECT_EQ(list.storedCount(), 0u);
    EXPECT_EQ(list.reservedCount(), 2);
    list.insertCompositedFrame(frameNumbered(3));
    list.insertCompositedFrame(frameNumbered(4));
    std::shared_ptr<XRCompositedFrame> taken;
    ASSERT_TRUE(list.waitForAvailableCompositedFrame(&taken));
    EXPECT_EQ(taken->frameNumber(), 3u);
}

class ProducerOperations : public testing::Test
{
protected:
    void SetUp() override { resetStyles(); }
};

TEST_F(ProducerOperations, ACompositingOperationGivenAnErrorCallsNoCompositor)
{
    auto compositor = std::make_shared<FakeCompositor>();
    auto operation = std::make_shared<PLCFPCompositingOperation>(compositor);
    operation->setError(platform::Error(QStringLiteral("input"), 3));
    operation->start();
    EXPECT_TRUE(operation->isFinished());
    EXPECT_EQ(compositor->calls.load(), 0);
    EXPECT_EQ(operation->error().code(), 3);
    EXPECT_FALSE(operation->compositedFrame());
}

TEST_F(ProducerOperations, ACompositorFailureBecomes1601WithTheCauseUnderneath)
{
    auto compositor = std::make_shared<FakeCompositor>();
    compositor->failAt = 0;
    auto operation = std::make_shared<PLCFPCompositingOperation>(compositor);
    operation->setUncompositedFrame(frameWithPicture(solidBuffer(64, 32, {}), 0.0));
    operation->start();
    const platform::Error error = operation->error();
    EXPECT_EQ(error.code(), PLCFPCompositingOperation::kErrorCompositingFailed);
    EXPECT_TRUE(error.userInfo().value(QStringLiteral("email")).toBool());
    EXPECT_TRUE(error.localizedFailureReason().startsWith(QStringLiteral("No pixels. - ")));
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->code(), 7);
    EXPECT_FALSE(operation->compositor());  // dropped once done
}

TEST_F(ProducerOperations, AProducingOperationRunsItsBlockOnceHoweverOftenItIsWoken)
{
    for (int round = 0; round < 20; ++round) {
        auto waited = std::make_shared<platform::Operation>([] {});
        std::atomic<int> runs{0};
        auto producing = PLCFPProducingOperation::create(waited, [&] { ++runs; });
        platform::OperationQueue queue;
        queue.setMaxConcurrentOperationCount(1);
        queue.addOperation(producing);
        std::vector<std::thread> wakers;
        for (int i = 0; i < 4; ++i)
            wakers.emplace_back([&] {
                producing->checkForAndHandleFinished();
                producing->tickle();
            });
        waited->start();
        for (auto& waker : wakers)
            waker.join();
        producing->waitUntilFinished();
        producing->checkForAndHandleFinished();
        EXPECT_EQ(runs.load(), 1);
    }
}

TEST_F(ProducerOperations, ACancelledBlockOperationRunsNothing)
{
    bool ran = false;
    auto block = PLCFPBlockOperation::blockOperationWithBlock([&] { ran = true; });
    block->cancel();
    block->start();
    EXPECT_FALSE(ran);
}
