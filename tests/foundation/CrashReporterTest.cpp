#include "foundation/MVCrashReporter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A C-string format with an integer argument must not compile into the (text, length) overload.
template <typename T>
concept TakesCStringAndNumber = requires(T number) { OSXCrashReporterInfoSet("frame %1", number); };
static_assert(!TakesCStringAndNumber<int>);
static_assert(TakesCStringAndNumber<std::size_t>);

std::string annotation()
{
    return __crashreporter_info__ ? std::string(__crashreporter_info__) : std::string();
}

class CrashAnnotation : public testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    void TearDown() override { OSXCrashReporterInfoClear(); }
};

// Run in a fresh process, so that the buffer starts as the program starts: absent. The exit code names the
// first step that went wrong.
int bufferGrowthFromNothing()
{
    OSXCrashReporterInfoSet("");
    OSXCrashReporterInfoClear();
    OSXCrashReporterInfoSet(static_cast<const char*>(nullptr));
    if (__crashreporter_info__ != nullptr || __crashreporter_info_capacity__ != 0)
        return 1;  // empty sets and clears allocate nothing
    OSXCrashReporterInfoSet("abc");
    if (__crashreporter_info_capacity__ != 4 || std::strcmp(__crashreporter_info__, "abc") != 0)
        return 2;
    OSXCrashReporterInfoSet("abcd");
    if (__crashreporter_info_capacity__ != 5 || std::strcmp(__crashreporter_info__, "abcd") != 0)
        return 3;  // grows from 4 to 5 and keeps the whole text with its terminator
    OSXCrashReporterInfoSet("xy");
    if (__crashreporter_info_capacity__ != 5 || std::strcmp(__crashreporter_info__, "xy") != 0)
        return 4;  // never shrinks
    char* const kept = __crashreporter_info__;
    OSXCrashReporterInfoClear();
    if (__crashreporter_info__ != kept || __crashreporter_info_capacity__ != 5 || kept[0] != '\0')
        return 5;  // clearing keeps the memory
    return 0;
}

TEST_F(CrashAnnotation, BufferGrowsToFitAndNeverShrinks)
{
    EXPECT_EXIT(std::exit(bufferGrowthFromNothing()), testing::ExitedWithCode(0), "");
}

struct SetCase {
    const char* name;
    void (*set)();
    const char* expected;
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class CrashAnnotationOverloads : public CrashAnnotation, public testing::WithParamInterface<SetCase> {};

TEST_P(CrashAnnotationOverloads, StoreTheirText)
{
    OSXCrashReporterInfoSet("previous text");
    GetParam().set();
    EXPECT_EQ(annotation(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Overloads, CrashAnnotationOverloads,
    testing::Values(
        SetCase{"bytes with a length", [] { OSXCrashReporterInfoSet("decompressing", std::size_t(6)); }, "decomp"},
        SetCase{"zero length clears", [] { OSXCrashReporterInfoSet("abc", std::size_t(0)); }, ""},
        SetCase{"C string", [] { OSXCrashReporterInfoSet("frame 12"); }, "frame 12"},
        SetCase{"null C string clears", [] { OSXCrashReporterInfoSet(static_cast<const char*>(nullptr)); }, ""},
        SetCase{"string", [] { OSXCrashReporterInfoSet(QStringLiteral("Größe")); }, "Gr\xC3\xB6\xC3\x9F" "e"},
        SetCase{"null string clears", [] { OSXCrashReporterInfoSet(QString()); }, ""},
        SetCase{"format", [] { OSXCrashReporterInfoSet(QStringLiteral("rect %1 of %2 in %3"), 3, 7, "Video"); },
                "rect 3 of 7 in Video"},
        SetCase{"format arguments are not formats",
                [] { OSXCrashReporterInfoSet(QStringLiteral("%1 %2"), QStringLiteral("%2"), 5); }, "%2 5"},
        SetCase{"clear", [] { OSXCrashReporterInfoClear(); }, ""}));

TEST_F(CrashAnnotation, ConcurrentSetsLeaveOneWholeText)
{
    std::vector<std::string> texts;
    for (int t = 0; t < 6; ++t)
        texts.push_back(std::string(std::size_t(10 + 37 * t), char('a' + t)));
    std::vector<std::thread> threads;
    std::atomic<bool> torn{false};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                OSXCrashReporterInfoSet(texts[std::size_t(t)].c_str());
                foundation::runWithCrashReporterInfoLocked([&] {
                    const std::string now = annotation();
                    if (std::find(texts.begin(), texts.end(), now) == texts.end())
                        torn = true;
                });
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(torn);
    EXPECT_NE(std::find(texts.begin(), texts.end(), annotation()), texts.end());
}

TEST_F(CrashAnnotation, TrySetGivesUpWhileTheLockIsHeld)
{
    bool set = true;
    foundation::runWithCrashReporterInfoLocked([&] { set = foundation::trySetCrashReporterInfo("x", 1, 10); });
    EXPECT_FALSE(set);
    EXPECT_TRUE(foundation::trySetCrashReporterInfo("now", 3, 10));
    EXPECT_EQ(annotation(), "now");
}

}  // namespace
