#include "app/store/options/MVShortcut.h"
#include "app/store/model/XREvent.h"
#include "app/store/events/XRKeyCodeStrings.h"

#include "tests/store/TestCaseNames.h"

#include "platform/Assert.h"
#include "platform/KeyCodes.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr quint64 kShift = platform::kModifierFlagShift;
constexpr quint64 kControl = platform::kModifierFlagControl;
constexpr quint64 kOption = platform::kModifierFlagOption;
constexpr quint64 kCommand = platform::kModifierFlagCommand;

QString chars(std::initializer_list<char16_t> units)
{
    QString text;
    for (char16_t unit : units)
        text += QChar(unit);
    return text;
}

// Writes whatever keys a test wants under the shortcut's class name.
class RawShortcut : public platform::Coding
{
public:
    explicit RawShortcut(std::function<void(platform::KeyedArchiver&)> encode) : m_encode(std::move(encode)) {}
    QStringList classHierarchy() const override { return MVShortcut::codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override { m_encode(coder); }

private:
    std::function<void(platform::KeyedArchiver&)> m_encode;
};

std::shared_ptr<MVShortcut> unarchive(const QByteArray& data)
{
    platform::Error error;
    auto shortcut = platform::KeyedUnarchiver::unarchivedObjectOfClass<MVShortcut>(data, &error);
    EXPECT_TRUE(shortcut) << qPrintable(error.description());
    return shortcut;
}

void printExpressionAndAbort(const char*, const char*, int, const char* expression)
{
    std::fprintf(stderr, "assertion: %s\n", expression);
    std::abort();
}

}  // namespace

// MARK: - Dictionary form

TEST(ShortcutDictionary, TheActivationShortcutAsTheDefaultsKeepIt)
{
    const auto activation = MVShortcut::shortcutWithName(QStringLiteral("Activation"), kCommand | kShift, 19, QStringLiteral("2"));
    const QVariantMap dictionary = activation->dictionary();
    EXPECT_EQ(dictionary, (QVariantMap{{"modifiers", QStringLiteral("Command-Shift")},
                                       {"keyCode", quint64(19)},
                                       {"name", QStringLiteral("Activation")},
                                       {"characters", QStringLiteral("2")}}));
    EXPECT_EQ(activation->displayString(), chars({0x21E7, 0x2318}) + QStringLiteral("2"));

    const auto back = MVShortcut::shortcutFromDictionary(dictionary);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *activation);
    EXPECT_EQ(back->name(), QStringLiteral("Activation"));
}

struct DictionaryCase
{
    const char* name;
    QVariantMap dictionary;
    bool reads;
    quint64 modifiers;
    quint64 keyCode;
};

class ShortcutFromDictionary : public testing::TestWithParam<DictionaryCase> {};

TEST_P(ShortcutFromDictionary, ReadsModifierWordsAnywhereAndNeedsThreeKeys)
{
    const auto shortcut = MVShortcut::shortcutFromDictionary(GetParam().dictionary);
    ASSERT_EQ(bool(shortcut), GetParam().reads);
    if (!shortcut)
        return;
    EXPECT_EQ(shortcut->modifiers(), GetParam().modifiers);
    EXPECT_EQ(shortcut->keyCode(), GetParam().keyCode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortcutFromDictionary,
    testing::Values(
        DictionaryCase{"shift before command", {{"modifiers", "Shift-Command"}, {"keyCode", 19}, {"characters", "2"}}, true,
                       kCommand | kShift, 19},
        DictionaryCase{"older separators", {{"modifiers", "Option+Control"}, {"keyCode", 0}, {"characters", "a"}}, true,
                       kOption | kControl, 0},
        DictionaryCase{"no modifiers", {{"modifiers", ""}, {"keyCode", 122}, {"characters", ""}}, true, 0, 122},
        DictionaryCase{"missing characters", {{"modifiers", "Command"}, {"keyCode", 19}}, false, 0, 0},
        DictionaryCase{"missing key code", {{"modifiers", "Command"}, {"characters", "2"}}, false, 0, 0},
        DictionaryCase{"missing modifiers", {{"keyCode", 19}, {"characters", "2"}}, false, 0, 0}),
    storetest::caseName<DictionaryCase>);

TEST(ShortcutDictionary, ModifierWordsInTheirFixedOrder)
{
    EXPECT_EQ(MVShortcut(QString(), kShift, 0, "a").dictionary().value("modifiers"), QStringLiteral("Shift"));
    EXPECT_EQ(MVShortcut(QString(), kControl | kOption, 0, "a").dictionary().value("modifiers"), QStringLiteral("Option-Control"));
    EXPECT_EQ(MVShortcut(QString(), 0, 0, QString()).dictionary(), (QVariantMap{{"modifiers", ""}, {"keyCode", quint64(0)}}));
}

// MARK: - Archive, equality, description

TEST(ShortcutArchive, KeepsTheKeyCodeUnderItsLowerCaseKey)
{
    const auto shortcut = MVShortcut::shortcutWithName(QStringLiteral("PauseResume"), kOption | kCommand, 35, QStringLiteral("p"));
    platform::Error error;
    const QByteArray data = platform::KeyedArchiver::archivedData(shortcut, &error);
    const auto back = unarchive(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *shortcut);
    EXPECT_EQ(back->name(), QStringLiteral("PauseResume"));
    EXPECT_TRUE(data.contains("keycode"));
    EXPECT_FALSE(data.contains("keyCode"));

    const auto dictionaryKey = unarchive(platform::KeyedArchiver::archivedData(std::make_shared<RawShortcut>([](auto& coder) {
        coder.encodeInt32(35, QStringLiteral("keyCode"));
        coder.encodeString(QStringLiteral("p"), QStringLiteral("characters"));
    }), &error));
    ASSERT_TRUE(dictionaryKey);
    EXPECT_EQ(dictionaryKey->keyCode(), 0u);
}

TEST(ShortcutEquality, TheNameDoesNotCount)
{
    MVShortcut a(QStringLiteral("One"), kCommand, 1, QStringLiteral("s"));
    MVShortcut b(QStringLiteral("Two"), kCommand, 1, QStringLiteral("s"));
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == MVShortcut(QStringLiteral("One"), kCommand | kShift, 1, QStringLiteral("s")));
    EXPECT_FALSE(a == MVShortcut(QStringLiteral("One"), kCommand, 2, QStringLiteral("s")));
    const auto copy = a.copy();
    copy->setName(QStringLiteral("Changed"));
    EXPECT_EQ(a.name(), QStringLiteral("One"));
}

TEST(ShortcutDescription, NamesModifiersCharacterCodeAndKeyCode)
{
    const MVShortcut shortcut(QString(), kCommand | kShift, 19, QStringLiteral("2"));
    EXPECT_TRUE(shortcut.description().startsWith(QStringLiteral("<MVShortcut: 0x")));
    EXPECT_TRUE(shortcut.description().endsWith(QStringLiteral(">: Command-Shift-2 (0x32), 19"))) << qPrintable(shortcut.description());
}

// MARK: - Display strings

struct DisplayCase
{
    const char* name;
    quint64 modifiers;
    quint64 keyCode;
    QString characters;
    QString expected;
};

class ShortcutDisplayString : public testing::TestWithParam<DisplayCase> {};

TEST_P(ShortcutDisplayString, ShowsModifierSymbolsThenTheKey)
{
    EXPECT_EQ(MVShortcut(QString(), GetParam().modifiers, GetParam().keyCode, GetParam().characters).displayString(),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortcutDisplayString,
    testing::Values(DisplayCase{"option F12", kOption, 111, {}, chars({0x2325}) + "F12"},
                    DisplayCase{"F1", 0, 122, {}, "F1"},
                    DisplayCase{"F15", 0, 113, {}, "F15"},
                    DisplayCase{"F17 by character", 0, 64, chars({0xF714}), "F17"},
                    DisplayCase{"home", 0, 115, chars({0xF729}), chars({0x2196})},
                    DisplayCase{"end", 0, 119, chars({0xF72B}), chars({0x2198})},
                    DisplayCase{"page up", 0, 116, chars({0xF72C}), chars({0x21DE})},
                    DisplayCase{"page down", 0, 121, chars({0xF72D}), chars({0x21DF})},
                    DisplayCase{"help", 0, 114, chars({0xF746}), "Help"},
                    DisplayCase{"every modifier in order", kCommand | kShift | kOption | kControl, 0, "a",
                                chars({0x2303, 0x2325, 0x21E7, 0x2318}) + "A"},
                    DisplayCase{"delete", kCommand, 51, {}, chars({0x2318, 0x232B})},
                    DisplayCase{"forward delete", 0, 117, {}, chars({0x2326})},
                    DisplayCase{"tab", 0, 48, "\t", chars({0x21E5})},
                    DisplayCase{"escape", 0, 53, {}, chars({0x238B})},
                    DisplayCase{"return", 0, 36, "\r", chars({0x21A9})},
                    DisplayCase{"enter", 0, 76, {}, chars({0x2305})},
                    DisplayCase{"space", kControl, 49, " ", chars({0x2303}) + "Space"},
                    DisplayCase{"arrows", 0, 126, {}, chars({0x2191})},
                    DisplayCase{"left arrow", kShift, 123, {}, chars({0x21E7, 0x2190})},
                    DisplayCase{"letters upper case", 0, 3, QString::fromUtf8("\xc3\xa9"), QString::fromUtf8("\xc3\x89")},
                    DisplayCase{"no characters", kCommand, 10, {}, chars({0x2318})}),
    storetest::caseName<DisplayCase>);

// What the application's windows show: this desktop's words, the modifiers in one order, the key's name.
class ShortcutDesktopDisplayString : public testing::TestWithParam<DisplayCase> {};

TEST_P(ShortcutDesktopDisplayString, NamesTheModifiersAndTheKeyInThisDesktopsWords)
{
    EXPECT_EQ(MVShortcut(QString(), GetParam().modifiers, GetParam().keyCode, GetParam().characters).desktopDisplayString(),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortcutDesktopDisplayString,
    testing::Values(DisplayCase{"the default activation", kCommand | kShift, 19, "2", "Super+Shift+2"},
                    DisplayCase{"every modifier in order", kCommand | kShift | kOption | kControl, 0, "a",
                                "Super+Ctrl+Alt+Shift+A"},
                    DisplayCase{"alt F12", kOption, 111, {}, "Alt+F12"},
                    DisplayCase{"F1 alone", 0, 122, {}, "F1"},
                    DisplayCase{"F17 by character", 0, 64, chars({0xF714}), "F17"},
                    DisplayCase{"backspace", kControl, 51, {}, "Ctrl+Backspace"},
                    DisplayCase{"forward delete", 0, 117, {}, "Delete"},
                    DisplayCase{"tab", 0, 48, "\t", "Tab"},
                    DisplayCase{"escape", 0, 53, {}, "Escape"},
                    DisplayCase{"return", 0, 36, "\r", "Return"},
                    DisplayCase{"enter", 0, 76, {}, "Enter"},
                    DisplayCase{"space", kControl, 49, " ", "Ctrl+Space"},
                    DisplayCase{"arrows", kShift, 123, {}, "Shift+Left"},
                    DisplayCase{"up", 0, 126, {}, "Up"},
                    DisplayCase{"home", 0, 115, chars({0xF729}), "Home"},
                    DisplayCase{"page down", 0, 121, chars({0xF72D}), "Page Down"},
                    DisplayCase{"letters upper case", kOption, 3, QString::fromUtf8("\xc3\xa9"), QString::fromUtf8("Alt+\xc3\x89")},
                    DisplayCase{"modifiers alone", kCommand, 10, {}, "Super"}),
    storetest::caseName<DisplayCase>);

TEST(ShortcutFunctionKeys, MayServeWithoutModifiers)
{
    for (quint64 keyCode : {36, 48, 49, 53, 57, 76, 96, 97, 98, 99, 100, 101, 103, 105, 107, 109, 111, 113, 117, 118, 120, 122,
                            123, 124, 125, 126})
        EXPECT_TRUE(MVShortcut::isFunctionKey(keyCode, QString())) << keyCode;
    for (char16_t c : {0xF713, 0xF716, 0xF729, 0xF72A, 0xF72B, 0xF72C, 0xF72D, 0xF746})
        EXPECT_TRUE(MVShortcut::isFunctionKey(64, chars({c}))) << int(c);
    EXPECT_FALSE(MVShortcut::isFunctionKey(51, QString())) << "delete";
    EXPECT_FALSE(MVShortcut::isFunctionKey(0, QStringLiteral("a")));
    EXPECT_FALSE(MVShortcut::isFunctionKey(64, chars({0xF729, 0xF729})));
}

TEST(ShortcutFromEvent, KeepsShortcutModifiersAndTheLayoutsCharacter)
{
    XREvent event;
    event.type = XREventTypeKeyDown;
    event.keyCode = 0;
    event.modifierFlags = XREventModifierCommand | XREventModifierCapsLock | XREventModifierFunction;
    event.charactersIgnoringModifiers = QStringLiteral("a");
    const auto shortcut = MVShortcut::shortcutFromEvent(event, QStringLiteral("Typed"));
    EXPECT_EQ(shortcut->modifiers(), kCommand);
    EXPECT_EQ(shortcut->keyCode(), 0u);
    EXPECT_EQ(shortcut->characters(), QStringLiteral("A"));
    EXPECT_EQ(shortcut->name(), QStringLiteral("Typed"));

    // Arrows show nothing on any layout: the event's own characters stand in.
    event.keyCode = 123;
    event.charactersIgnoringModifiers = chars({0xF702});
    EXPECT_EQ(MVShortcut::shortcutFromEvent(event, QString())->characters(), chars({0xF702}));
}

// MARK: - Key-code display strings

struct KeyStringCase
{
    const char* name;
    quint16 keyCode;
    quint32 state;
    QString expected;
};

class KeyCodeDisplayString : public testing::TestWithParam<KeyStringCase>
{
protected:
    static void SetUpTestSuite()
    {
        platform::Error error;
        auto layout = platform::X11KeyboardLayout::fromNames(QStringLiteral("us"), QString(), &error);
        ASSERT_TRUE(layout) << qPrintable(error.description());
        XRKeyCodeStringSetupWithLayout(layout);
    }
};

TEST_P(KeyCodeDisplayString, OnTheUSLayout)
{
    EXPECT_EQ(XRCreateStringToDisplayForKeyCode(GetParam().keyCode, GetParam().state), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyCodeDisplayString,
    testing::Values(KeyStringCase{"letter", platform::VirtualKey::A, 0, "a"},
                    KeyStringCase{"shifted letter", platform::VirtualKey::A, platform::kKeyTranslationShift, "A"},
                    KeyStringCase{"shifted digit", platform::VirtualKey::Digit1, platform::kKeyTranslationShift, "!"},
                    KeyStringCase{"command does not change the character", platform::VirtualKey::S,
                                  platform::kKeyTranslationCommand, "s"},
                    KeyStringCase{"arrow shows nothing", platform::VirtualKey::LeftArrow, 0, ""},
                    KeyStringCase{"no such key", 0x7F, 0, "?"}),
    storetest::caseName<KeyStringCase>);

TEST(KeyCodeDisplayStringSetup, WithoutKeyDataEveryKeyIsAQuestionMark)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            XRKeyCodeStringSetupWithLayout(nullptr);
            std::exit(XRCreateStringToDisplayForKeyCode(platform::VirtualKey::A, 0) == QStringLiteral("?") ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(KeyCodeDisplayStringSetup, TranslatingBeforeTheSetupIsABrokenInvariant)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            platform::setAssertionHandler(printExpressionAndAbort);
            XRCreateStringToDisplayForKeyCode(platform::VirtualKey::A, 0);
        },
        "assertion: g_isSetUp");
}
