#include "SessionFakes.h"

#include "app/capture/session/PLDiskSpaceChecker.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>

using namespace sessiontest;

namespace {

constexpr std::uint64_t kMinimum = 1'000'000'000;

// A checker of a fake volume whose free space the test sets, checking every few milliseconds.
struct CheckedVolume
{
    std::atomic<int> queries{0};
    std::optional<std::uint64_t> freeBytes;
    std::unique_ptr<PLDiskSpaceChecker> checker;
    int handlerCalls = 0;

    explicit CheckedVolume(std::optional<std::uint64_t> free) : freeBytes(free)
    {
        application();
        checker = PLDiskSpaceChecker::checkerForVolume(QUrl::fromLocalFile(QStringLiteral("/movies")), kMinimum);
        checker->setCheckIntervalMs(5);
        checker->setFreeSpaceQuery([this](const QString& path) {
            EXPECT_EQ(path, QStringLiteral("/movies"));
            ++queries;
            return freeBytes;
        });
    }
    ~CheckedVolume() { checker->stop(); }

    void start()
    {
        checker->start([this] { ++handlerCalls; });
    }
    // Lets the timer tick at least `ticks` more times.
    void tick(int ticks)
    {
        const int target = queries + ticks;
        EXPECT_TRUE(spinUntil([&] { return queries >= target; }));
        spinFor(10);  // the handler is delivered through the main queue
    }
};

TEST(PLDiskSpaceChecker, CallsTheHandlerOncePerStartWhenSpaceIsLow)
{
    CheckedVolume volume(900'000'000);
    volume.start();
    volume.tick(5);
    EXPECT_EQ(volume.handlerCalls, 1);

    volume.checker->stop();
    volume.start();
    volume.tick(3);
    EXPECT_EQ(volume.handlerCalls, 2);
}

struct QuietCase
{
    const char* name;
    std::optional<std::uint64_t> freeBytes;
};

class PLDiskSpaceCheckerQuiet : public testing::TestWithParam<QuietCase> {};

TEST_P(PLDiskSpaceCheckerQuiet, NeverCallsTheHandler)
{
    CheckedVolume volume(GetParam().freeBytes);
    volume.start();
    volume.tick(5);
    EXPECT_EQ(volume.handlerCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(Volumes, PLDiskSpaceCheckerQuiet,
                         testing::Values(QuietCase{"Unreadable", std::nullopt}, QuietCase{"ExactlyTheMinimum", kMinimum},
                                         QuietCase{"Plenty", 50 * kMinimum}),
                         [](const testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.name); });

TEST(PLDiskSpaceChecker, StopsCheckingAndDropsTheHandler)
{
    CheckedVolume volume(900'000'000);
    volume.freeBytes = 50 * kMinimum;
    volume.start();
    volume.tick(2);
    volume.checker->stop();
    const int queriesAtStop = volume.queries;
    volume.freeBytes = 1;
    spinFor(60);
    EXPECT_EQ(volume.queries, queriesAtStop);
    EXPECT_EQ(volume.handlerCalls, 0);
}

TEST(PLDiskSpaceChecker, ReadsTheRealFreeSpaceOfAVolume)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QUrl url = QUrl::fromLocalFile(folder.path());
    const std::optional<std::uint64_t> freeBytes = PLDiskSpaceChecker::freeBytesOnVolume(folder.path());
    ASSERT_TRUE(freeBytes);
    EXPECT_TRUE(PLDiskHasMinimumAvailableSpace(url, 0));
    EXPECT_FALSE(PLDiskHasMinimumAvailableSpace(url, std::numeric_limits<std::uint64_t>::max()));
    // A free size that cannot be read does not stop anything.
    EXPECT_FALSE(PLDiskSpaceChecker::freeBytesOnVolume(folder.filePath(QStringLiteral("missing/below"))));
    EXPECT_TRUE(PLDiskHasMinimumAvailableSpace(QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing/below"))),
                                               std::numeric_limits<std::uint64_t>::max()));
}

TEST(PLDiskSpaceCheckerDeathTest, StartingTwiceIsABrokenInvariant)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            application();
            auto checker = PLDiskSpaceChecker::checkerForVolume(QUrl::fromLocalFile(QStringLiteral("/")), 1);
            checker->start([] {});
            checker->start([] {});
        },
        "lowDiskSpaceHandler");
}

constexpr std::uint64_t kMB = 1'000'000;

// Two looks ten seconds apart (one check interval): the second stops the recording while the space the
// recording will write before the next look, at the rate between the two, with the margin, no longer fits above
// the minimum, though the minimum itself is not reached yet.
struct LookAheadCase {
    const char* name;
    std::uint64_t firstFree;
    std::uint64_t secondFree;
    bool stops;
    bool looksSooner;
};

class PLDiskSpaceCheckerLookAhead : public testing::TestWithParam<LookAheadCase> {};

TEST_P(PLDiskSpaceCheckerLookAhead, StopsBeforeTheNextLookWouldBeTooLate)
{
    const LookAheadCase& c = GetParam();
    application();
    auto checker = PLDiskSpaceChecker::checkerForVolume(QUrl::fromLocalFile(QStringLiteral("/movies")), kMinimum);
    std::uint64_t freeBytes = c.firstFree;
    auto now = std::chrono::steady_clock::time_point();
    checker->setFreeSpaceQuery([&](const QString&) { return std::optional<std::uint64_t>(freeBytes); });
    checker->setClock([&] { return now; });
    checker->setCheckIntervalMs(PLDiskSpaceChecker::kCheckIntervalMs);
    // A long first period, so that only the test's own looks happen.
    int handlerCalls = 0;
    checker->start([&] { ++handlerCalls; });

    checker->check();
    now += std::chrono::milliseconds(PLDiskSpaceChecker::kCheckIntervalMs);
    freeBytes = c.secondFree;
    checker->check();
    spinFor(20);
    EXPECT_EQ(handlerCalls, c.stops ? 1 : 0);
    if (!c.stops) {
        EXPECT_EQ(checker->currentIntervalMs() < PLDiskSpaceChecker::kCheckIntervalMs, c.looksSooner);
    }
    checker->stop();
}

INSTANTIATE_TEST_SUITE_P(
    Rates, PLDiskSpaceCheckerLookAhead,
    testing::Values(
        // 40 MB in 10 s: 80 MB with the margin before the next look, and only 60 MB are left above the minimum.
        LookAheadCase{"FastRecordingNearTheMinimum", kMinimum + 100 * kMB, kMinimum + 60 * kMB, true, false},
        // 10 MB in 10 s leaves 90 MB for 20 MB: goes on, but looks sooner (within four looks of the stop).
        LookAheadCase{"SlowRecordingNearTheMinimum", kMinimum + 100 * kMB, kMinimum + 90 * kMB, false, true},
        LookAheadCase{"FastRecordingFarFromTheMinimum", kMinimum + 10'000 * kMB, kMinimum + 9'960 * kMB, false, false},
        // Space freed between the looks says nothing of the rate.
        LookAheadCase{"SpaceFreed", kMinimum + 10 * kMB, kMinimum + 20 * kMB, false, false},
        LookAheadCase{"BelowTheMinimum", kMinimum + 10 * kMB, kMinimum - 1, true, false}),
    [](const testing::TestParamInfo<LookAheadCase>& info) { return std::string(info.param.name); });

}  // namespace
