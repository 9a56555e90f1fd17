#include "CompositingTestSupport.h"

#include "app/compositing/visualizers/XRVisualizerStyleManager.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/NotificationCenter.h"

using namespace compositingtest;

namespace {

class VisualizerStyles : public testing::Test
{
protected:
    void SetUp() override { resetStyles(); }
    XRVisualizerStyleManager& manager() { return XRVisualizerStyleManager::shared(); }
};

template <class T>
std::shared_ptr<T> roundTrip(const std::shared_ptr<T>& object)
{
    XRVisualizerStyleOptions::registerClasses();
    platform::registerCodingClass<XRVisualizerStyle>();
    platform::Error error;
    const QByteArray data = platform::KeyedArchiver::archivedData(platform::CodingPtr(object), &error);
    EXPECT_FALSE(data.isEmpty()) << qPrintable(error.description());
    auto back = platform::KeyedUnarchiver::unarchivedObjectOfClass<T>(data, &error);
    EXPECT_TRUE(back) << qPrintable(error.description());
    return back;
}

}  // namespace

TEST_F(VisualizerStyles, AFreshSystemHasOneDefaultStyleOfEachType)
{
    const auto mouse = manager().stylesOfType(XRVisualizerStyleMouseType);
    const auto keyboard = manager().stylesOfType(XRVisualizerStyleKeyboardType);
    ASSERT_EQ(mouse.size(), 1u);
    ASSERT_EQ(keyboard.size(), 1u);
    EXPECT_EQ(mouse[0]->uuid(), XRVisualizerStyleDefaultID);
    EXPECT_EQ(mouse[0]->name(), QStringLiteral("Default"));
    EXPECT_EQ(mouse[0]->styleOptions()->visualizerID(), XRMouseVisualizerClassicID);
    auto keys = std::dynamic_pointer_cast<XRKeyboardVisualizerKeysStyleOptions>(keyboard[0]->styleOptions());
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->visualizerID(), XRKeyboardVisualizerKeysID);
    EXPECT_DOUBLE_EQ(keys->duration, 1.25);
    EXPECT_EQ(keys->position, 7);
    EXPECT_EQ(keys->appearance, 0u);
    EXPECT_EQ(keys->size, 0u);
}

TEST_F(VisualizerStyles, SavedStylesSurviveAReloadWithTheirOptions)
{
    auto classic = std::make_shared<XRKeyboardVisualizerClassicStyleOptions>();
    classic->textSize = 24.6;
    classic->exceptions.push_back(MVShortcut::shortcutWithName(QString(), 0x100000, 1, QStringLiteral("S")));
    manager().saveStyle(std::make_shared<XRVisualizerStyle>(XRVisualizerStyleDefaultID, XRVisualizerStyleKeyboardType,
                                                            QStringLiteral("Default"), classic));
    manager().resetForTesting();
    auto style = manager().defaultingStyleWithID(QString(), XRVisualizerStyleKeyboardType);
    auto options = std::dynamic_pointer_cast<XRKeyboardVisualizerClassicStyleOptions>(style->styleOptions());
    ASSERT_TRUE(options);
    EXPECT_TRUE(options->showOneAtATime);
    EXPECT_TRUE(options->showCommandsSeparately);
    EXPECT_DOUBLE_EQ(options->duration, 3.0);
    EXPECT_DOUBLE_EQ(options->eventGap, 1.5);
    EXPECT_EQ(options->position, 7);
    EXPECT_DOUBLE_EQ(options->textSize, 24.0);  // archived as an integer
    EXPECT_EQ(options->width, 40);
    EXPECT_NEAR(options->backgroundColor.alphaF(), 0.8, 1e-6);
    ASSERT_EQ(options->exceptions.size(), 1u);
    EXPECT_EQ(options->exceptions[0]->keyCode(), 1u);
}

TEST_F(VisualizerStyles, DefaultingFallsBackToTheDefaultStyle)
{
    EXPECT_EQ(manager().defaultingStyleWithID(QString(), XRVisualizerStyleMouseType)->uuid(), XRVisualizerStyleDefaultID);
    EXPECT_EQ(manager().defaultingStyleWithID(QStringLiteral("nothing"), XRVisualizerStyleMouseType)->uuid(),
              XRVisualizerStyleDefaultID);
    EXPECT_EQ(manager().styleWithID(QStringLiteral("nothing"), XRVisualizerStyleMouseType), nullptr);
}

TEST_F(VisualizerStyles, SavingPostsTheTypeAndIdentifierAndRemovingPostsNothing)
{
    std::vector<QVariantMap> posted;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        XRVisualizerStyleDidChangeNotificationName, nullptr,
        [&](const platform::Notification& n) { posted.push_back(n.userInfo()); });
    auto style = std::make_shared<XRVisualizerStyle>(QStringLiteral("u1"), XRVisualizerStyleMouseType,
                                                     QStringLiteral("Mine"),
                                                     std::make_shared<XRMouseVisualizerClassicStyleOptions>());
    manager().saveStyle(style);
    manager().removeStyle(style);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].value(QStringLiteral("type")).toString(), XRVisualizerStyleMouseType);
    EXPECT_EQ(posted[0].value(QStringLiteral("uuid")).toString(), QStringLiteral("u1"));
    EXPECT_EQ(manager().styleWithID(QStringLiteral("u1"), XRVisualizerStyleMouseType), nullptr);
}

TEST_F(VisualizerStyles, StylesAreSortedByNameIgnoringCase)
{
    for (const char* name : {"cherry", "apple", "Banana"})
        manager().saveStyle(std::make_shared<XRVisualizerStyle>(QString::fromLatin1(name), XRVisualizerStyleMouseType,
                                                                QString::fromLatin1(name),
                                                                std::make_shared<XRMouseVisualizerClassicStyleOptions>()));
    QStringList names;
    for (const auto& style : manager().stylesOfType(XRVisualizerStyleMouseType))
        names << style->name();
    EXPECT_EQ(names, (QStringList{"apple", "Banana", "cherry", "Default"}));
}

TEST_F(VisualizerStyles, DecodingGivesTheClassesOwnVisualizerId)
{
    auto classic = std::make_shared<XRKeyboardVisualizerClassicStyleOptions>();
    classic->setVisualizerID(XRKeyboardVisualizerKeysID);
    auto back = roundTrip(classic);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->visualizerID(), XRKeyboardVisualizerClassicID);

    auto mouse = std::make_shared<XRMouseVisualizerClassicStyleOptions>();
    mouse->mouseClickDuration = 0.75;
    mouse->rightMouseClickFillColor = XRStyleColor::rgba(0.25, 0.5, 0.75, 1);
    auto mouseBack = roundTrip(mouse);
    ASSERT_TRUE(mouseBack);
    EXPECT_DOUBLE_EQ(mouseBack->mouseClickDuration, 0.75);
    EXPECT_NEAR(mouseBack->rightMouseClickFillColor.greenF(), 0.5, 1e-4);
    EXPECT_FALSE(mouseBack->showModifiersShadow);
}

TEST_F(VisualizerStyles, DefaultsThatAreNotStylesAreSkipped)
{
    platform::UserDefaultsStore::standard().setValue(
        XRVisualizerStyleManager::kDefaultsKey,
        QVariantMap{{XRVisualizerStyleMouseType, QVariantMap{{QStringLiteral("junk"), QByteArray("not an archive")}}},
                    {XRVisualizerStyleKeyboardType, QStringLiteral("not a dictionary")}});
    manager().resetForTesting();
    EXPECT_EQ(manager().stylesOfType(XRVisualizerStyleMouseType).size(), 1u);
    EXPECT_EQ(manager().stylesOfType(XRVisualizerStyleKeyboardType).size(), 1u);
}
