#include "CompositingTestSupport.h"

#include "app/compositing/visualizers/XRKeyboardVisualizerKeys.h"
#include "app/store/model/XREvent.h"

using namespace compositingtest;

namespace {

constexpr std::uint16_t kA = 0, kFour = 21, kTab = 48;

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

class KeysVisualizer : public testing::Test
{
protected:
    void SetUp() override { resetStyles(); }
    std::shared_ptr<XRKeyboardVisualizerKeys> visualizer(bool characters = true)
    {
        auto options = std::make_shared<XRKeyboardOptions>();
        options->setShowKeyboardEvents(true);
        options->setShowCharacters(characters);
        options->setShowCommands(true);
        options->setShowOtherKeys(true);
        auto v = std::dynamic_pointer_cast<XRKeyboardVisualizerKeys>(XRKeyboardVisualizer::visualizerWithOptions(options));
        EXPECT_TRUE(v);  // the default keyboard style is the keys style
        return v;
    }
    const XRKeyboardVisualizerKeys::State& at(XRKeyboardVisualizer& v, double time, std::vector<XREvent> events = {})
    {
        auto frame = frameWithPicture(solidBuffer(800, 600, {0, 0, 0}), time, std::move(events));
        m_state = v.setupCompositingForFrame(*frame, XRCropRect{0, 0, 800, 600});
        return dynamic_cast<const XRKeyboardVisualizerKeys::State&>(*m_state);
    }
    std::shared_ptr<const XRKeyboardFrameState> m_state;
};

}  // namespace

TEST(KeysTiming, PopsInStaysAndShrinksOut)
{
    EXPECT_NEAR(XRKeyboardVisualizerKeys::visibility(1.0 + 1.0 / 24, 1.0, 1.25), 0.5, 1e-3);
    EXPECT_DOUBLE_EQ(XRKeyboardVisualizerKeys::visibility(2.0, 1.0, 1.25), 1.0);
    EXPECT_NEAR(XRKeyboardVisualizerKeys::visibility(1.0 + 1.25 + 0.05, 1.0, 1.25), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(XRKeyboardVisualizerKeys::visibility(1.0 + 1.25 + 0.1, 1.0, 1.25), 0.0);
    EXPECT_DOUBLE_EQ(XRKeyboardVisualizerKeys::visibility(0.5, 1.0, 1.25), 0.0);
}

TEST(KeysMetrics, CapSizesByStyleSize)
{
    EXPECT_DOUBLE_EQ(XRKeyboardVisualizerKeys::metricsForSize(0).unit, 44);
    EXPECT_DOUBLE_EQ(XRKeyboardVisualizerKeys::metricsForSize(1).unit, 32);
    EXPECT_DOUBLE_EQ(XRKeyboardVisualizerKeys::metricsForSize(2).margin, 3);
    EXPECT_DOUBLE_EQ(XRKeyboardVisualizerKeys::modifierRatio(0), 2.0);
    EXPECT_DOUBLE_EQ(XRKeyboardVisualizerKeys::modifierRatio(2), 3.5);
}

TEST(KeysLabels, OriginsFollowTheLabelPosition)
{
    const QRectF r(8, 8, 72, 28);
    const QSizeF t(10, 9);
    EXPECT_EQ(XRKeyboardVisualizerKeys::labelOrigin(0, r, t), QPointF(8 + 31, 8 + 10));
    EXPECT_EQ(XRKeyboardVisualizerKeys::labelOrigin(7, r, t), QPointF(70, 8));
    EXPECT_EQ(XRKeyboardVisualizerKeys::labelOrigin(8, r, t), QPointF(8, 8));
    EXPECT_EQ(XRKeyboardVisualizerKeys::labelOrigin(6, r, t), QPointF(70, 27));
}

TEST_F(KeysVisualizer, LongLabelsShrinkButNeverBelowTheMinimum)
{
    setUpEnvironment();
    EXPECT_DOUBLE_EQ(XRKeyboardVisualizerKeys::fittingFontSize(QStringLiteral("A"), false, 13, 28), 13);
    const double shrunk = XRKeyboardVisualizerKeys::fittingFontSize(QStringLiteral("pg down"), false, 13, 28);
    EXPECT_LT(shrunk, 13);
    EXPECT_GE(shrunk, XRKeyboardVisualizerKeys::kMinimumLabelFontSize);
    EXPECT_DOUBLE_EQ(XRKeyboardVisualizerKeys::fittingFontSize(QString(200, QLatin1Char('W')), false, 13, 28),
                     XRKeyboardVisualizerKeys::kMinimumLabelFontSize);
}

TEST_F(KeysVisualizer, CommandShiftFourDrawsThreeCapsLeftToRight)
{
    auto v = visualizer();
    const auto& state = at(*v, 1.0, {keyDown(kFour, 0.9, XREventModifierCommand | XREventModifierShift, "$")});
    ASSERT_TRUE(state.current);
    const QImage& row = state.current->image;
    // 88 + 88 + 44 points of caps, each with 4 points of margin on both sides, at 1 pixel a point.
    EXPECT_EQ(row.width(), 96 + 96 + 52);
    EXPECT_EQ(row.height(), 52);
    const auto caps = v->capsForKeystroke(state.current->keystroke);
    ASSERT_EQ(caps.size(), 3u);
    EXPECT_EQ(caps[0].second[0].string, QStringLiteral("super"));
    EXPECT_EQ(caps[1].second[1].string, QString::fromUtf8("⇧"));
    EXPECT_EQ(caps[1].second[0].position, 8);
    EXPECT_EQ(caps[2].second[0].string, QStringLiteral("4"));
}

TEST_F(KeysVisualizer, NamesKeepTheirCaseAndSitAtTheLowerLeft)
{
    auto v = visualizer();
    const auto& tab = at(*v, 1.0, {keyDown(kTab, 0.9, 0, "\t")});
    const auto caps = v->capsForKeystroke(tab.current->keystroke);
    ASSERT_EQ(caps.size(), 1u);
    EXPECT_EQ(caps[0].second[0].string, QStringLiteral("tab"));
    EXPECT_EQ(caps[0].second[0].position, 8);
    EXPECT_DOUBLE_EQ(caps[0].first, 2.0);
    const auto& letter = at(*v, 2.0, {keyDown(kA, 1.9, 0, "a")});
    EXPECT_EQ(v->capsForKeystroke(letter.current->keystroke)[0].second[0].string, QStringLiteral("A"));
}

TEST_F(KeysVisualizer, OnlyTheLastKeyDownOfAFrameShowsAndAReplacementShowsAtOnce)
{
    auto v = visualizer();
    const auto& first = at(*v, 1.0, {keyDown(kA, 0.95, 0, "a"), keyDown(kTab, 0.97, 0, "\t")});
    EXPECT_TRUE(first.current->keystroke.isTab());
    EXPECT_FALSE(first.hasPrevious);
    const auto& second = at(*v, 1.5, {keyDown(kA, 1.47, 0, "a")});
    EXPECT_TRUE(second.hasPrevious);
    EXPECT_LT(second.now - second.previousTimestamp, 1.25);  // replacing: shown at full opacity at once
}

TEST_F(KeysVisualizer, TypedCharactersTheUserTurnedOffAreNotDrawn)
{
    auto v = visualizer(false);
    EXPECT_FALSE(at(*v, 1.0, {keyDown(kA, 0.9, 0, "a")}).current);
    EXPECT_TRUE(at(*v, 2.0, {keyDown(kTab, 1.9, 0, "\t")}).current);
}

TEST_F(KeysVisualizer, DrawsTheRowWithItsBackdropInTheCorner)
{
    auto v = visualizer();
    auto frame = frameWithPicture(solidBuffer(400, 300, {0, 0, 0}), 1.5, {keyDown(kA, 1.0, 0, "a")});
    auto state = v->setupCompositingForFrame(*frame, XRCropRect{0, 0, 400, 300});
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0, 0, 0));
    XRCanvas canvas(image);
    v->composite(canvas, XRCropRect{0, 0, 400, 300}, *frame, *state);
    // A 52-point cap row at the lower right, 10 points from both edges: its light face shows there.
    EXPECT_GT(pixelAt(image, 400 - 10 - 52 + 7, 300 - 10 - 26).g, 200);
    EXPECT_EQ(pixelAt(image, 20, 20).g, 0);
}
