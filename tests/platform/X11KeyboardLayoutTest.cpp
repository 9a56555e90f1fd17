#include "platform/KeyCodes.h"
#include "platform/X11KeyboardLayout.h"

#include <gtest/gtest.h>

#include <ostream>
#include <thread>
#include <vector>

using platform::X11KeyboardLayout;
namespace VirtualKey = platform::VirtualKey;

namespace {

constexpr quint32 kNone = 0;
constexpr quint32 kCommand = platform::kKeyTranslationCommand;
constexpr quint32 kShift = platform::kKeyTranslationShift;
constexpr quint32 kCapsLock = platform::kKeyTranslationCapsLock;
constexpr quint32 kOption = platform::kKeyTranslationOption;
constexpr quint32 kControl = platform::kKeyTranslationControl;

std::shared_ptr<X11KeyboardLayout> layout(const char* name, const char* variant = "")
{
    platform::Error error;
    auto layout = X11KeyboardLayout::fromNames(QString::fromLatin1(name), QString::fromLatin1(variant), &error);
    EXPECT_TRUE(layout) << qPrintable(error.description());
    return layout;
}

struct TranslationCase
{
    quint16 virtualKey;
    quint32 state;
    const char16_t* shown;
};

const TranslationCase kUSCases[] = {
    {VirtualKey::A, kNone, u"a"},
    {VirtualKey::A, kShift, u"A"},
    {VirtualKey::A, kCapsLock, u"A"},
    {VirtualKey::A, kCommand, u"a"},
    {VirtualKey::A, kOption, u"a"},
    // Control does not turn the letter into a control character.
    {VirtualKey::A, kControl, u"a"},
    {VirtualKey::A, kCommand | kShift, u"A"},
    {VirtualKey::Z, kNone, u"z"},
    {VirtualKey::Digit1, kNone, u"1"},
    {VirtualKey::Digit1, kShift, u"!"},
    {VirtualKey::Digit2, kShift, u"@"},
    {VirtualKey::Digit1, kCapsLock, u"1"},
    {VirtualKey::Equal, kShift, u"+"},
    {VirtualKey::Quote, kNone, u"'"},
    {VirtualKey::Quote, kShift, u"\""},
    {VirtualKey::Grave, kShift, u"~"},
    {VirtualKey::Space, kNone, u" "},
    {VirtualKey::Return, kNone, u"\r"},
    {VirtualKey::Tab, kNone, u"\t"},
    {VirtualKey::Escape, kNone, u"\x1b"},
    {VirtualKey::Delete, kNone, u"\b"},
    {VirtualKey::ForwardDelete, kNone, u"\x7f"},
    // Keypads give digits whatever Num Lock says.
    {VirtualKey::Keypad1, kNone, u"1"},
    {VirtualKey::Keypad0, kNone, u"0"},
    {VirtualKey::KeypadMultiply, kNone, u"*"},
    {VirtualKey::KeypadEnter, kNone, u"\r"},
    {VirtualKey::LeftArrow, kNone, u""},
    {VirtualKey::F1, kNone, u""},
};

void PrintTo(const TranslationCase& c, std::ostream* out)
{
    *out << "virtual key " << c.virtualKey << ", state 0x" << std::hex << c.state;
}

class USLayoutTranslation : public testing::TestWithParam<TranslationCase> {};

TEST_P(USLayoutTranslation, ShowsTheCharacterOfTheKey)
{
    static const std::shared_ptr<X11KeyboardLayout> us = layout("us");
    ASSERT_TRUE(us);
    const std::optional<QString> shown = us->translate(GetParam().virtualKey, GetParam().state);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(*shown, QString::fromUtf16(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(Keys, USLayoutTranslation, testing::ValuesIn(kUSCases));

TEST(X11KeyboardLayout, NamesTheLayout)
{
    const auto us = layout("us");
    ASSERT_TRUE(us);
    EXPECT_EQ(us->name(), QStringLiteral("English (US)"));
}

TEST(X11KeyboardLayout, KeyCodesNamePositionsNotLetters)
{
    const auto french = layout("fr");
    ASSERT_TRUE(french);
    EXPECT_EQ(french->translate(VirtualKey::A, kNone), QStringLiteral("q"));
    EXPECT_EQ(french->translate(VirtualKey::Q, kNone), QStringLiteral("a"));
    EXPECT_EQ(french->translate(VirtualKey::Digit1, kShift), QStringLiteral("1"));
}

TEST(X11KeyboardLayout, DeadKeysShowTheirAccent)
{
    const auto international = layout("us", "intl");
    ASSERT_TRUE(international);
    EXPECT_EQ(international->translate(VirtualKey::Quote, kNone), QString(QChar(0x00B4)));
    EXPECT_EQ(international->translate(VirtualKey::Grave, kNone), QStringLiteral("`"));
    EXPECT_EQ(international->translate(VirtualKey::Digit6, kShift), QStringLiteral("^"));
}

TEST(X11KeyboardLayout, KeyCodesWithoutAKeyGiveNothing)
{
    const auto us = layout("us");
    ASSERT_TRUE(us);
    EXPECT_FALSE(us->translate(0x34, kNone));
    EXPECT_FALSE(us->translate(200, kNone));
    EXPECT_FALSE(us->translate(VirtualKey::Function, kNone));
}

TEST(X11KeyboardLayout, UnknownLayoutNamesFail)
{
    platform::Error error;
    EXPECT_FALSE(X11KeyboardLayout::fromNames(QStringLiteral("no-such-layout"), QString(), &error));
    EXPECT_FALSE(error.isNull());
}

TEST(X11KeyboardLayout, TranslatesOnSeveralThreadsAtOnce)
{
    const auto us = layout("us");
    ASSERT_TRUE(us);
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Alternating modifiers: a translation that saw another thread's state would show the wrong case.
            for (int i = 0; i < 2000; ++i) {
                const bool shifted = (i + t) % 2;
                if (us->translate(VirtualKey::A, shifted ? kShift : kNone) != (shifted ? "A" : "a"))
                    ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(X11KeyboardLayout, ReadsTheServersLayout)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X server (DISPLAY is unset)";
    platform::Error error;
    const auto server = X11KeyboardLayout::fromServer(&error);
    ASSERT_TRUE(server) << qPrintable(error.description());
    EXPECT_FALSE(server->name().isEmpty());
    if (server->name() != QStringLiteral("English (US)"))
        GTEST_SKIP() << "the X server's layout is " << qPrintable(server->name());
    EXPECT_EQ(server->translate(VirtualKey::A, kShift), QStringLiteral("A"));
    EXPECT_EQ(server->translate(VirtualKey::Slash, kNone), QStringLiteral("/"));
}

}  // namespace
