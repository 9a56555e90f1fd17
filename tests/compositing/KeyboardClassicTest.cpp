#include "CompositingTestSupport.h"

#include "app/compositing/visualizers/XRKeyboardVisualizerClassic.h"
#include "app/store/model/XREvent.h"

using namespace compositingtest;

namespace {

// Platform key codes of the U.S. layout.
constexpr std::uint16_t kA = 0, kS = 1, kE = 14, kFour = 21, kB = 11, kC = 8, kTab = 48, kSpace = 49, kF5 = 96;

XREvent keyDown(std::uint16_t keyCode, double timestamp, std::uint32_t flags = 0, const QString& characters = {})
{
    XREvent event;
    event.type = XREventTypeKeyDown;
    event.keyCode = keyCode;
    event.timestamp = timestamp;
    event.modifierFlags = flags;
    event.characters = characters;
    return event;
}

struct TextCase {
    const char* name;
    std::uint16_t keyCode;
    std::uint32_t flags;
    const char* characters;
    const char* expected;
    int type;
};

class ClassicCaptionText : public testing::TestWithParam<TextCase>
{
protected:
    void SetUp() override { setUpEnvironment(); }
};

class ClassicCaptions : public testing::Test
{
protected:
    void SetUp() override { resetStyles(); }
    void useStyle(const std::function<void(XRKeyboardVisualizerClassicStyleOptions&)>& edit = {})
    {
        auto style = std::make_shared<XRKeyboardVisualizerClassicStyleOptions>();
        if (edit)
            edit(*style);
        XRVisualizerStyleManager::shared().saveStyle(std::make_shared<XRVisualizerStyle>(
            XRVisualizerStyleDefaultID, XRVisualizerStyleKeyboardType, QStringLiteral("Default"), style));
    }
    std::shared_ptr<XRKeyboardVisualizer> visualizer(bool characters = true, bool commands = true)
    {
        auto options = std::make_shared<XRKeyboardOptions>();
        options->setShowKeyboardEvents(true);
        options->setShowCharacters(characters);
        options->setShowCommands(commands);
        options->setShowOtherKeys(true);
        return XRKeyboardVisualizer::visualizerWithOptions(options);
    }
    // The state after a frame at `time` that carries `events`.
    const XRKeyboardVisualizerClassic::State& at(XRKeyboardVisualizer& v, double time, std::vector<XREvent> events = {})
    {
        auto frame = frameWithPicture(solidBuffer(800, 600, {0, 0, 0}), time, std::move(events));
        m_state = v.setupCompositingForFrame(*frame, XRCropRect{0, 0, 800, 600});
        return dynamic_cast<const XRKeyboardVisualizerClassic::State&>(*m_state);
    }
    std::shared_ptr<const XRKeyboardFrameState> m_state;
};

}  // namespace

TEST_P(ClassicCaptionText, ShowsModifierSymbolsThenTheKey)
{
    const auto& c = GetParam();
    int type = -1;
    const QString text = XRKeyboardVisualizerClassic::displayStringFromEvent(
        keyDown(c.keyCode, 1.0, c.flags, QString::fromUtf8(c.characters)), &type);
    EXPECT_EQ(text, QString::fromUtf8(c.expected));
    EXPECT_EQ(type, c.type);
}

INSTANTIATE_TEST_SUITE_P(
    KeyboardClassic, ClassicCaptionText,
    testing::Values(TextCase{"CommandS", kS, XREventModifierCommand, "s", "⌘S", 0},
                    TextCase{"ShiftA", kA, XREventModifierShift, "A", "A", 1},
                    TextCase{"OptionE", kE, XREventModifierOption, "´", "⌥E", 1},
                    TextCase{"ShiftTab", kTab, XREventModifierShift, "\t", "⇧⇥", 2},
                    TextCase{"CommandSpace", kSpace, XREventModifierCommand, " ", "⌘␣", 0},
                    TextCase{"Space", kSpace, 0, " ", " ", 1},
                    TextCase{"CommandShiftFour", kFour, XREventModifierCommand | XREventModifierShift, "$", "⌘⇧4", 0},
                    TextCase{"F5", kF5, 0, "", "F5", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClassicCaptions, KeystrokesWithinTheGapJoinOneCaptionAndAPauseStartsAnother)
{
    useStyle([](auto& s) { s.showOneAtATime = false; });
    auto v = visualizer();
    const auto& state = at(*v, 1.5, {keyDown(kA, 1.0, 0, "a"), keyDown(kB, 1.2, 0, "b"), keyDown(kC, 1.4, 0, "c")});
    ASSERT_EQ(state.captions.size(), 1u);
    EXPECT_EQ(state.captions[0].text, QStringLiteral("abc"));
    const auto& later = at(*v, 3.0, {keyDown(kA, 2.9, 0, "a")});
    ASSERT_EQ(later.captions.size(), 2u);
    EXPECT_EQ(later.captions[0].text, QStringLiteral("a"));
}

TEST_F(ClassicCaptions, CommandsGetCaptionsOfTheirOwn)
{
    useStyle([](auto& s) { s.showOneAtATime = false; });
    auto v = visualizer();
    const auto& state =
        at(*v, 1.5, {keyDown(kA, 1.0, 0, "a"), keyDown(kS, 1.1, XREventModifierCommand, "s"), keyDown(kB, 1.2, 0, "b")});
    ASSERT_EQ(state.captions.size(), 3u);
    EXPECT_EQ(state.captions[1].text, QString::fromUtf8("⌘S"));
}

TEST_F(ClassicCaptions, CaptionsFadeInStayAndFadeOutWithSmoothstep)
{
    useStyle();
    auto v = visualizer();
    EXPECT_NEAR(at(*v, 1.15, {keyDown(kA, 1.0, 0, "a")}).captions.at(0).alpha, 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(at(*v, 2.0).captions.at(0).alpha, 1.0);
    EXPECT_NEAR(at(*v, 1.0 + 3.0 + 0.15).captions.at(0).alpha, 0.5, 1e-9);
    EXPECT_TRUE(at(*v, 1.0 + 3.0 + 0.31).captions.empty());
}

TEST_F(ClassicCaptions, SeekingBackwardsClearsTheCaptions)
{
    useStyle();
    auto v = visualizer();
    EXPECT_EQ(at(*v, 2.0, {keyDown(kA, 1.9, 0, "a")}).captions.size(), 1u);
    EXPECT_TRUE(at(*v, 1.0).captions.empty());
}

TEST_F(ClassicCaptions, HiddenKindsAndExceptionsShowNothing)
{
    useStyle([](auto& s) {
        s.exceptions.push_back(MVShortcut::shortcutWithName(QString(), XREventModifierCommand, kC, QStringLiteral("C")));
    });
    auto v = visualizer(false, true);
    const auto& state =
        at(*v, 1.5, {keyDown(kA, 1.0, 0, "a"), keyDown(kC, 1.1, XREventModifierCommand, "c"),
                     keyDown(kS, 1.2, XREventModifierCommand, "s")});
    ASSERT_EQ(state.captions.size(), 1u);
    EXPECT_EQ(state.captions[0].text, QString::fromUtf8("⌘S"));
}

TEST_F(ClassicCaptions, TheBoxSitsTenPointsFromTheCornerOfItsPosition)
{
    useStyle();
    auto v = visualizer();
    const auto& state = at(*v, 1.5, {keyDown(kA, 1.0, 0, "a")});
    ASSERT_FALSE(state.box.isEmpty());
    EXPECT_DOUBLE_EQ(state.box.right(), 800 - 10);
    EXPECT_DOUBLE_EQ(state.box.y(), 10);
    EXPECT_EQ(state.captions[0].alignment, 1);

    // Several captions at once wrap at 40 % of (width − 36), plus 8 points of padding on each side.
    useStyle([](auto& s) { s.showOneAtATime = false; });
    auto stacked = visualizer();
    const auto& wide = at(*stacked, 1.5, {keyDown(kA, 1.0, 0, "a")});
    EXPECT_DOUBLE_EQ(wide.box.width(), std::round(0.4 * (800 - 36)) + 16);
}

TEST_F(ClassicCaptions, CompositesTheBoxIntoItsCorner)
{
    useStyle();
    auto v = visualizer();
    auto frame = frameWithPicture(solidBuffer(400, 300, {0, 0, 0}), 2.0, {keyDown(kA, 1.5, 0, "a")});
    auto state = v->setupCompositingForFrame(*frame, XRCropRect{0, 0, 400, 300});
    const auto& classic = dynamic_cast<const XRKeyboardVisualizerClassic::State&>(*state);
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0, 0, 255));
    XRCanvas canvas(image);
    v->composite(canvas, XRCropRect{0, 0, 400, 300}, *frame, *state);
    // Inside the box the blue picture is darkened by the black background; outside it is untouched.
    const QRectF box = XRCanvas::flipped(classic.box, 300);
    EXPECT_LT(pixelAt(image, int(box.x()) + 3, int(box.center().y())).b, 100);
    EXPECT_EQ(pixelAt(image, int(box.x()) - 3, int(box.center().y())).b, 255);
    EXPECT_EQ(pixelAt(image, 10, 10).b, 255);
}
