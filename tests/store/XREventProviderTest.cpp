#include "app/store/events/XREventProvider.h"
#include "app/store/events/XRKeyCodeStrings.h"
#include "app/store/events/XRKeystroke.h"
#include "platform/KeyCodes.h"
#include "TestCaseNames.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

XREvent mouse(std::uint64_t type, double time, std::uint8_t button = 1)
{
    XREvent e;
    e.type = type;
    e.timestamp = time;
    e.buttonNumber = button;
    return e;
}

XREvent key(std::uint64_t type, double time)
{
    XREvent e;
    e.type = type;
    e.timestamp = time;
    e.characters = QStringLiteral("k");
    return e;
}

// "type@time" for each event, in order.
std::string text(const std::vector<XREvent>& events)
{
    std::string out;
    for (const XREvent& e : events) {
        if (!out.empty())
            out += ' ';
        out += std::to_string(e.type) + "@" + QString::number(e.timestamp).toStdString();
        if (e.type >= XREventTypeOtherMouseDown)
            out += "b" + std::to_string(e.buttonNumber);
    }
    return out;
}

struct ProviderCase {
    const char* name;
    std::vector<XREvent> events;
    std::vector<std::pair<double, const char*>> asks;  // time, expected events
};

class XREventProviderTimes : public testing::TestWithParam<ProviderCase>
{
protected:
    QTemporaryDir m_dir;
};

TEST_P(XREventProviderTimes, ShowsTheEventsOfEachFrame)
{
    const QString data = m_dir.filePath(QStringLiteral("Events"));
    const QString index = m_dir.filePath(QStringLiteral("Events.index"));
    {
        auto writer = XREventStreamer::createForWriting(data, index, true, true, nullptr);
        ASSERT_TRUE(writer);
        for (const XREvent& e : GetParam().events)
            writer->writeEvent(e);
        ASSERT_TRUE(writer->finish(nullptr));
    }
    XREventProvider provider(data, index, XREventProviderOptions());
    for (const auto& [time, expected] : GetParam().asks)
        EXPECT_EQ(text(provider.eventsForFrameAtTime(time)), expected) << "at " << time;
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, XREventProviderTimes,
    testing::Values(
        ProviderCase{"ClickShowsItsUpForTwoSeconds",
                     {mouse(XREventTypeLeftMouseDown, 1.0), mouse(XREventTypeLeftMouseUp, 1.5)},
                     {{1.0, ""}, {1.2, "1@1"}, {1.6, "2@1.5"}, {3.4, "2@1.5"}, {3.6, ""}}},
        ProviderCase{"DragShowsOnlyTheLatestDrag",
                     {mouse(XREventTypeLeftMouseDown, 1.0), mouse(XREventTypeLeftMouseDragged, 1.1),
                      mouse(XREventTypeLeftMouseDragged, 1.2), mouse(XREventTypeLeftMouseDragged, 1.3),
                      mouse(XREventTypeLeftMouseUp, 1.4)},
                     {{1.15, "6@1.1"}, {1.35, "6@1.3"}, {1.45, "2@1.4"}}},
        ProviderCase{"OtherButtonsEndOnlyTheirOwnPress",
                     {mouse(XREventTypeOtherMouseDown, 1.0, 3), mouse(XREventTypeOtherMouseUp, 1.1, 4)},
                     {{1.2, "25@1b3 26@1.1b4"}}},
        ProviderCase{"KeyDownShowsFiveSecondsAndItsUpNever",
                     {key(XREventTypeKeyDown, 10.0), key(XREventTypeKeyUp, 10.1),
                      key(XREventTypeFlagsChanged, 10.2)},
                     {{10.5, "10@10"}, {15.0, "10@10"}, {15.01, ""}}},
        ProviderCase{"GoingBackRereadsFromTheStart",
                     {mouse(XREventTypeLeftMouseDown, 1.0), mouse(XREventTypeLeftMouseUp, 6.0),
                      key(XREventTypeKeyDown, 7.0)},
                     {{20.0, ""}, {5.0, "1@1"}, {7.5, "2@6 10@7"}}},
        ProviderCase{"NoEvents", {}, {{1.0, ""}}}),
    storetest::caseName<ProviderCase>);

TEST(XREventProvider, MissingFilesAnswerNothing)
{
    QTemporaryDir dir;
    XREventProvider provider(dir.filePath(QStringLiteral("Events")), dir.filePath(QStringLiteral("Events.index")),
                             XREventProviderOptions());
    EXPECT_TRUE(provider.eventsForFrameAtTime(1.0).empty());
}

struct KeystrokeCase {
    const char* name;
    std::uint16_t keyCode;
    std::uint32_t flags;
    const char* characters;
    QString withModifiers;
    QString withoutModifiers;
    std::int64_t type;
};

class XRKeystrokeText : public testing::TestWithParam<KeystrokeCase>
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

TEST_P(XRKeystrokeText, ShowsGlyphsAndTheKeysText)
{
    XREvent e;
    e.type = XREventTypeKeyDown;
    e.timestamp = 3.5;
    e.keyCode = GetParam().keyCode;
    e.modifierFlags = GetParam().flags;
    e.characters = QString::fromUtf8(GetParam().characters);
    const XRKeystroke keystroke = XRKeystroke::keystrokeFromEvent(e);
    EXPECT_EQ(keystroke.stringWithModifiers(), GetParam().withModifiers);
    EXPECT_EQ(keystroke.stringWithoutModifiers(), GetParam().withoutModifiers);
    EXPECT_EQ(keystroke.type(), GetParam().type);
    EXPECT_EQ(keystroke.recordingTimestamp(), 3.5);
    EXPECT_EQ(keystroke.modifiers(), GetParam().flags & 0x1E0000u);
}

const QString kCommand(QChar(0x2318));
const QString kOption(QChar(0x2325));
const QString kControl(QChar(0x2303));
const QString kShift(QChar(0x21E7));

INSTANTIATE_TEST_SUITE_P(
    Keys, XRKeystrokeText,
    testing::Values(
        // Whatever shift-4 types on the layout, the caption shows the key's own character upper-cased.
        KeystrokeCase{"CommandShift4", platform::VirtualKey::Digit4, 0x120000, "$", kCommand + kShift + "4", "4", 1},
        KeystrokeCase{"ShiftA", platform::VirtualKey::A, 0x20000, "A", "A", "A", 1},
        KeystrokeCase{"ControlOptionCommandS", platform::VirtualKey::S, 0x1C0000, "s",
                      kCommand + kOption + kControl + "S", "S", 1},
        KeystrokeCase{"Return", 36, 0, "\r", "return", "return", 1},
        KeystrokeCase{"CommandReturn", 36, 0x100000, "\r", kCommand + "return", "return", 1},
        KeystrokeCase{"ForwardDelete", 117, 0, "", QString(QChar(0x2326)) + " delete", QString(QChar(0x2326)) + " delete", 1},
        KeystrokeCase{"UpArrow", 126, 0x800000, "", QString(QChar(0x2191)), QString(QChar(0x2191)), 1},
        KeystrokeCase{"F5", 96, 0, "", "F5", "F5", 1},
        KeystrokeCase{"NoCharacters", platform::VirtualKey::A, 0, "", "", "", 2}),
    storetest::caseName<KeystrokeCase>);

TEST(XRKeystroke, ModifierGlyphsAndTitlesByPrecedence)
{
    EXPECT_EQ(XRKeystroke::glyphForModifier(0x1E0000), kCommand);
    EXPECT_EQ(XRKeystroke::glyphForModifier(0x0E0000), kOption);
    EXPECT_EQ(XRKeystroke::glyphForModifier(0x060000), kControl);
    EXPECT_EQ(XRKeystroke::glyphForModifier(0x020000), kShift);
    EXPECT_TRUE(XRKeystroke::glyphForModifier(0x10000).isNull());
    // The words of this desktop's keys: the command flag is Super, option is Alt.
    struct { std::uint64_t flags; const char* title; } titles[] = {
        {0x1E0000, "super"}, {0x0E0000, "alt"}, {0x060000, "ctrl"}, {0x020000, "shift"}};
    for (const auto& t : titles)
        EXPECT_EQ(XRKeystroke::titleForModifier(t.flags), QString::fromUtf8(t.title)) << t.title;
    EXPECT_TRUE(XRKeystroke::titleForModifier(0).isNull());
}

}  // namespace
