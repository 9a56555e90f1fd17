#include "foundation/MVKeyTranslation.h"

#include "platform/KeyCodes.h"
#include "platform/X11KeyboardLayout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <ostream>
#include <thread>

namespace VirtualKey = platform::VirtualKey;

namespace {

// The translation keeps the layout that was current at its first use; these expectations hold for U.S. keys.
bool currentLayoutIsUS()
{
    const auto layout = platform::X11KeyboardLayout::captureCurrent(nullptr);
    return layout && layout->name() == QStringLiteral("English (US)");
}

TEST(MVKeyTranslation, AWorkerBeforeTheSetupNeverWaitsForTheMainThread)
{
    // The main thread waits for the worker, as a preview waits for a composite; a translation that needed the
    // main thread for its first capture would never come back.
    std::promise<std::optional<QString>> translated;
    std::future<std::optional<QString>> result = translated.get_future();
    std::thread worker([&translated] { translated.set_value(LiDTS_CopyTranslateHotKey(VirtualKey::S)); });
    const bool finished = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!finished) {
        worker.detach();
        FAIL() << "the translation on a worker thread waited for the main thread";
    }
    worker.join();
    if (!currentLayoutIsUS())
        GTEST_SKIP() << "the current keyboard layout is not U.S.";
    EXPECT_EQ(result.get(), QStringLiteral("S"));
}

struct ShownCase
{
    quint16 keyCode;
    const char* shown;
};

const ShownCase kShownCases[] = {
    {VirtualKey::A, "A"},         {VirtualKey::M, "M"},
    // The unshifted character, as beside the command key.
    {VirtualKey::Digit2, "2"},    {VirtualKey::Slash, "/"},
    {VirtualKey::Space, " "},     {VirtualKey::LeftArrow, ""},
};

void PrintTo(const ShownCase& c, std::ostream* out)
{
    *out << "virtual key " << c.keyCode << " shows \"" << c.shown << "\"";
}

class MVKeyTranslationShown : public testing::TestWithParam<ShownCase> {};

TEST_P(MVKeyTranslationShown, GivesTheUpperCaseCharacterOfAUSKey)
{
    LiDTS_SetupOnMainThread();
    if (!currentLayoutIsUS())
        GTEST_SKIP() << "the current keyboard layout is not U.S.";
    EXPECT_EQ(LiDTS_CopyTranslateHotKey(GetParam().keyCode), QString::fromLatin1(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(Keys, MVKeyTranslationShown, testing::ValuesIn(kShownCases));

TEST(MVKeyTranslation, AKeyCodeWithoutAKeyGivesNothing)
{
    LiDTS_SetupOnMainThread();
    EXPECT_FALSE(LiDTS_CopyTranslateHotKey(0x34));
    EXPECT_FALSE(LiDTS_CopyTranslateHotKey(0xFFFF));
}

}  // namespace
