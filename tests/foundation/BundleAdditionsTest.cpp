#include "foundation/BundleAdditions.h"

#include "platform/Bundle.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace foundation;

namespace {

// The owner a nib connects to: its outlets point at objects the nib made.
class WindowOwner : public QObject
{
public:
    QPointer<QObject> window;
    QPointer<QObject> panel;
};

// A nib of two top-level objects that connects both to its owner, and refuses owners of any other kind.
bool instantiateWindowNib(QObject* owner, NibTopLevelObjects& topLevelObjects)
{
    auto* windowOwner = dynamic_cast<WindowOwner*>(owner);
    if (!windowOwner)
        return false;
    auto window = std::make_shared<QObject>();
    window->setObjectName(QStringLiteral("window"));
    auto panel = std::make_shared<QObject>();
    panel->setObjectName(QStringLiteral("panel"));
    windowOwner->window = window.get();
    windowOwner->panel = panel.get();
    topLevelObjects.push_back(std::move(window));
    topLevelObjects.push_back(std::move(panel));
    return true;
}

QStringList namesOf(const NibTopLevelObjects& objects)
{
    QStringList names;
    for (const auto& object : objects)
        names << object->objectName();
    return names;
}

const QString kKitBundle = QStringLiteral("org.tessaro.TestKit");

class NibLoading : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        registerNib(kKitBundle, QStringLiteral("Window"), instantiateWindowNib);
        registerNib(QString(), QStringLiteral("MainWindow"), instantiateWindowNib);
        registerNib(kKitBundle, QStringLiteral("Empty"), [](QObject*, NibTopLevelObjects&) { return true; });
    }
};

}  // namespace

TEST_F(NibLoading, InstantiatesWithTheOwnerAndHandsBackTheTopLevelObjects)
{
    WindowOwner owner;
    NibTopLevelObjects objects{std::make_shared<QObject>()};
    ASSERT_TRUE(mv_loadNibNamed(kKitBundle, QStringLiteral("Window"), &owner, &objects));
    EXPECT_EQ(namesOf(objects), (QStringList{QString(), "window", "panel"}));  // appended to what was there
    EXPECT_EQ(owner.window.data(), objects[1].get());

    const auto loaded = loadWithTopLevelObjectsNibNamed(QStringLiteral("Window"), kKitBundle, &owner);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(namesOf(*loaded), (QStringList{"window", "panel"}));
    EXPECT_EQ(owner.panel.data(), (*loaded)[1].get());

    const auto empty = loadWithTopLevelObjectsNibNamed(QStringLiteral("Empty"), kKitBundle, &owner);
    ASSERT_TRUE(empty.has_value());  // a nib without top-level objects still loads
    EXPECT_TRUE(empty->empty());
}

TEST_F(NibLoading, TheCallersListKeepsTheObjectsAlive)
{
    WindowOwner owner;
    auto loaded = loadWithTopLevelObjectsNibNamed(QStringLiteral("Window"), kKitBundle, &owner);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_FALSE(owner.window.isNull());
    loaded.reset();
    EXPECT_TRUE(owner.window.isNull());
    EXPECT_TRUE(owner.panel.isNull());

    // Without a list nothing keeps them.
    ASSERT_TRUE(mv_loadNibNamed(kKitBundle, QStringLiteral("Window"), &owner, nullptr));
    EXPECT_TRUE(owner.window.isNull());
}

TEST_F(NibLoading, TheMainBundleFormsLookInTheMainBundleOnly)
{
    WindowOwner owner;
    NibTopLevelObjects objects;
    EXPECT_TRUE(loadNibNamed(QStringLiteral("MainWindow"), &owner, &objects));
    EXPECT_EQ(objects.size(), 2u);
    EXPECT_TRUE(mv_loadNibNamed(platform::mainBundleIdentifier(), QStringLiteral("MainWindow"), &owner, nullptr));
    EXPECT_TRUE(loadWithTopLevelObjectsNibNamed(QStringLiteral("MainWindow"), &owner).has_value());
    EXPECT_TRUE(loadWithTopLevelObjectsNibNamed(QStringLiteral("MainWindow"), QString(), &owner).has_value());

    EXPECT_FALSE(loadNibNamed(QStringLiteral("Window"), &owner, &objects));  // the kit's, not the main bundle's
    EXPECT_FALSE(mv_loadNibNamed(kKitBundle, QStringLiteral("MainWindow"), &owner, &objects));
    EXPECT_EQ(objects.size(), 2u);
}

TEST_F(NibLoading, FailuresAnswerFalseOrNothingAndLeaveTheListAlone)
{
    QPointer<QObject> madeBeforeFailing;
    registerNib(kKitBundle, QStringLiteral("FailsHalfWay"), [&](QObject*, NibTopLevelObjects& objects) {
        objects.push_back(std::make_shared<QObject>());
        madeBeforeFailing = objects.back().get();
        return false;
    });
    registerNib(kKitBundle, QStringLiteral("Throws"), [](QObject*, NibTopLevelObjects& objects) -> bool {
        objects.push_back(std::make_shared<QObject>());
        throw std::runtime_error("missing image");
    });

    WindowOwner owner;
    QObject notAWindowOwner;
    struct Case
    {
        const char* nib;
        QObject* owner;
    };
    for (const Case& c : {Case{"NoSuchNib", &owner}, Case{"FailsHalfWay", &owner}, Case{"Throws", &owner},
                          Case{"Window", &notAWindowOwner}}) {
        SCOPED_TRACE(c.nib);
        auto kept = std::make_shared<QObject>();
        NibTopLevelObjects objects{kept};
        EXPECT_FALSE(mv_loadNibNamed(kKitBundle, QString::fromUtf8(c.nib), c.owner, &objects));
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(objects[0], kept);
        EXPECT_FALSE(loadWithTopLevelObjectsNibNamed(QString::fromUtf8(c.nib), kKitBundle, c.owner).has_value());
    }
    EXPECT_TRUE(madeBeforeFailing.isNull());  // what a failing nib made is not kept
}

TEST_F(NibLoading, RegisteringNothingTakesTheNibAway)
{
    registerNib(kKitBundle, QStringLiteral("Passing"), [](QObject*, NibTopLevelObjects&) { return true; });
    EXPECT_TRUE(mv_loadNibNamed(kKitBundle, QStringLiteral("Passing"), nullptr, nullptr));
    registerNib(kKitBundle, QStringLiteral("Passing"), nullptr);
    EXPECT_FALSE(mv_loadNibNamed(kKitBundle, QStringLiteral("Passing"), nullptr, nullptr));
}

TEST_F(NibLoading, ANibMayLoadAnotherWhileItIsMade)
{
    registerNib(kKitBundle, QStringLiteral("Outer"), [](QObject* owner, NibTopLevelObjects& objects) {
        return mv_loadNibNamed(kKitBundle, QStringLiteral("Window"), owner, &objects);
    });
    WindowOwner owner;
    const auto loaded = loadWithTopLevelObjectsNibNamed(QStringLiteral("Outer"), kKitBundle, &owner);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(namesOf(*loaded), (QStringList{"window", "panel"}));
}
