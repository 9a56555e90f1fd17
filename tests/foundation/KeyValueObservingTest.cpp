#include "foundation/CollectionAdditions.h"
#include "foundation/MVKVOAdditions.h"
#include "foundation/MVKVOMutableDictionary.h"
#include "foundation/MVKVOReceptionist.h"
#include "foundation/MVObservable.h"
#include "foundation/_RVKVONotificationCenter.h"

#include "platform/Assert.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace foundation;

namespace {

class Sample : public MVObservable
{
public:
    static const MVObservableClass& staticObservableClass()
    {
        static const MVObservableClass cls =
            MVObservableClass(QStringLiteral("Sample"), &MVObservable::staticObservableClass())
                .property(QStringLiteral("name"), &Sample::name, &Sample::setName)
                .property(QStringLiteral("count"), &Sample::count, &Sample::setCount)
                .property(QStringLiteral("enabled"), &Sample::enabled, &Sample::setEnabled)
                .property(QStringLiteral("child"), &Sample::child, &Sample::setChild)
                .property(QStringLiteral("summary"), &Sample::summary)
                .keyPathsForValuesAffecting(QStringLiteral("summary"), {QStringLiteral("name"), QStringLiteral("count")})
                .keyPathsOfInterestForObserving({QStringLiteral("name"), QStringLiteral("count")});
        return cls;
    }
    const MVObservableClass& observableClass() const override { return staticObservableClass(); }

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    int count() const { return m_count; }
    void setCount(int count) { m_count = count; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    std::shared_ptr<Sample> child() const { return m_child; }
    void setChild(std::shared_ptr<Sample> child) { m_child = std::move(child); }
    QString summary() const { return QStringLiteral("%1 x%2").arg(m_name).arg(m_count); }

private:
    QString m_name;
    int m_count = 0;
    bool m_enabled = false;
    std::shared_ptr<Sample> m_child;
};

// How the option records use the layer: a change made by key posts the record's notification, and only when the
// value really changes; the plain setters post nothing.
class PostingSample : public Sample
{
public:
    static inline const QString kChanged = QStringLiteral("PostingSampleChangedNotification");

    static const MVObservableClass& staticObservableClass()
    {
        static const MVObservableClass cls =
            MVObservableClass(QStringLiteral("PostingSample"), &Sample::staticObservableClass())
                .property(QStringLiteral("extra"), &PostingSample::extra, &PostingSample::setExtra,
                          MVPropertyNotification::Manual);
        return cls;
    }
    const MVObservableClass& observableClass() const override { return staticObservableClass(); }

    void setValue(const QVariant& value, const QString& key) override
    {
        if (valueForKey(key) == value)
            return;
        Sample::setValue(value, key);
        platform::NotificationCenter::defaultCenter().post(kChanged, this);
    }

    double extra() const { return m_extra; }
    // Announces itself, so that observers follow changes that do not come through key-value coding.
    void setExtra(double extra) { changeValueForKey(m_extra, extra, QStringLiteral("extra")); }

private:
    double m_extra = 0.5;
};

struct Recorded
{
    QString keyPath;
    MVObservable* object;
    QVariantMap change;
};

MVObservationHandler recordInto(std::vector<Recorded>& calls)
{
    return [&calls](const QString& keyPath, MVObservable* object, const QVariantMap& change) {
        calls.push_back({keyPath, object, change});
    };
}

QVariantMap kindOnly()
{
    return {{NSKeyValueChangeKindKey, NSKeyValueChangeSetting}};
}

}  // namespace

// MARK: - Key-value coding

TEST(MVObservableCoding, ReadsAndSetsPropertiesByKeyAndKeyPath)
{
    auto sample = std::make_shared<Sample>();
    sample->setValue(QStringLiteral("alpha"), QStringLiteral("name"));
    sample->setValue(QStringLiteral("7"), QStringLiteral("count"));  // converted like the platform's bindings do
    EXPECT_EQ(sample->name(), QStringLiteral("alpha"));
    EXPECT_EQ(sample->valueForKey(QStringLiteral("count")), QVariant(7));
    EXPECT_EQ(sample->valueForKey(QStringLiteral("summary")).toString(), QStringLiteral("alpha x7"));

    EXPECT_FALSE(sample->valueForKeyPath(QStringLiteral("child.name")).isValid()) << "a nil level reads as nil";
    sample->setValueForKeyPath(QStringLiteral("ignored"), QStringLiteral("child.name"));

    auto child = std::make_shared<Sample>();
    sample->setValue(QVariant::fromValue(MVObservablePtr(child)), QStringLiteral("child"));
    sample->setValueForKeyPath(QStringLiteral("inner"), QStringLiteral("child.name"));
    EXPECT_EQ(child->name(), QStringLiteral("inner"));
    EXPECT_EQ(sample->valueForKeyPath(QStringLiteral("child.name")).toString(), QStringLiteral("inner"));
}

struct MisuseCase
{
    const char* label;
    std::function<void(Sample&)> call;
    QString exceptionName;
};

class MVObservableMisuse : public testing::TestWithParam<MisuseCase> {};

TEST_P(MVObservableMisuse, Raises)
{
    Sample sample;
    try {
        GetParam().call(sample);
        FAIL() << "no exception";
    } catch (const platform::Exception& exception) {
        EXPECT_EQ(exception.name(), GetParam().exceptionName) << exception.reason().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MVObservableMisuse,
    testing::Values(
        MisuseCase{"UnknownKeyRead", [](Sample& s) { s.valueForKey(QStringLiteral("missing")); }, NSUnknownKeyException},
        MisuseCase{"UnknownKeySet", [](Sample& s) { s.setValue(1, QStringLiteral("missing")); }, NSUnknownKeyException},
        MisuseCase{"ReadOnlyKeySet", [](Sample& s) { s.setValue(QStringLiteral("x"), QStringLiteral("summary")); },
                   NSUnknownKeyException},
        MisuseCase{"NilForANumber", [](Sample& s) { s.setValue(QVariant(), QStringLiteral("count")); },
                   platform::NSInvalidArgumentException},
        MisuseCase{"NullObjectForABoolean", [](Sample& s) { s.setValue(nullObject(), QStringLiteral("enabled")); },
                   platform::NSInvalidArgumentException},
        MisuseCase{"WrongObjectType", [](Sample& s) { s.setValue(QVariantMap{}, QStringLiteral("child")); },
                   platform::NSInvalidArgumentException},
        MisuseCase{"PathThroughAPlainValue", [](Sample& s) { s.valueForKeyPath(QStringLiteral("count.x")); },
                   NSUnknownKeyException},
        MisuseCase{"NullHandler", [](Sample& s) { s.addObserver(QStringLiteral("name"), 0, nullptr); },
                   platform::NSInvalidArgumentException}),
    [](const testing::TestParamInfo<MisuseCase>& info) { return info.param.label; });

TEST(MVObservableCoding, NilForAnObjectPropertySetsItsEmptyValue)
{
    Sample sample;
    sample.setName(QStringLiteral("x"));
    sample.setValue(QVariant(), QStringLiteral("name"));
    EXPECT_TRUE(sample.name().isEmpty());
}

// MARK: - Observing

struct OptionsCase
{
    const char* label;
    unsigned options;
    std::vector<QVariantMap> expected;  // change dictionaries, in order, for setting name from "a" to "b"
};

class MVObservableOptions : public testing::TestWithParam<OptionsCase> {};

TEST_P(MVObservableOptions, GiveTheChangeDictionariesAskedFor)
{
    Sample sample;
    sample.setName(QStringLiteral("a"));
    std::vector<Recorded> calls;
    const MVObservation observation = sample.addObserver(QStringLiteral("name"), GetParam().options, recordInto(calls));
    sample.setValue(QStringLiteral("b"), QStringLiteral("name"));
    ASSERT_EQ(calls.size(), GetParam().expected.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].keyPath, QStringLiteral("name"));
        EXPECT_EQ(calls[i].object, &sample);
        EXPECT_EQ(calls[i].change, GetParam().expected[i]) << "call " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MVObservableOptions,
    testing::Values(
        OptionsCase{"None", 0, {kindOnly()}},
        OptionsCase{"OldAndNew",
                    NSKeyValueObservingOptionOld | NSKeyValueObservingOptionNew,
                    {{{NSKeyValueChangeKindKey, 1}, {NSKeyValueChangeOldKey, "a"}, {NSKeyValueChangeNewKey, "b"}}}},
        OptionsCase{"InitialAndNew",
                    NSKeyValueObservingOptionInitial | NSKeyValueObservingOptionNew,
                    {{{NSKeyValueChangeKindKey, 1}, {NSKeyValueChangeNewKey, "a"}},
                     {{NSKeyValueChangeKindKey, 1}, {NSKeyValueChangeNewKey, "b"}}}},
        OptionsCase{"PriorAndOld",
                    NSKeyValueObservingOptionPrior | NSKeyValueObservingOptionOld,
                    {{{NSKeyValueChangeKindKey, 1}, {NSKeyValueChangeNotificationIsPriorKey, true}, {NSKeyValueChangeOldKey, "a"}},
                     {{NSKeyValueChangeKindKey, 1}, {NSKeyValueChangeOldKey, "a"}}}}),
    [](const testing::TestParamInfo<OptionsCase>& info) { return info.param.label; });

TEST(MVObservableObserving, OnlyChangesOfTheObservedKeyAndItsDependentsAreDelivered)
{
    Sample sample;
    std::vector<Recorded> nameCalls;
    std::vector<Recorded> summaryCalls;
    const MVObservation byName = sample.addObserver(QStringLiteral("name"), 0, recordInto(nameCalls));
    const MVObservation bySummary =
        sample.addObserver(QStringLiteral("summary"), NSKeyValueObservingOptionOld | NSKeyValueObservingOptionNew,
                           recordInto(summaryCalls));

    sample.setValue(true, QStringLiteral("enabled"));
    sample.setValue(3, QStringLiteral("count"));
    EXPECT_TRUE(nameCalls.empty());
    ASSERT_EQ(summaryCalls.size(), 1u);
    EXPECT_EQ(summaryCalls[0].change.value(NSKeyValueChangeOldKey).toString(), QStringLiteral(" x0"));
    EXPECT_EQ(summaryCalls[0].change.value(NSKeyValueChangeNewKey).toString(), QStringLiteral(" x3"));

    sample.setName(QStringLiteral("plain"));  // a plain setter that does not announce itself
    EXPECT_TRUE(nameCalls.empty());

    EXPECT_TRUE(sample.removeObserver(byName));
    EXPECT_FALSE(sample.removeObserver(byName));
    sample.setValue(QStringLiteral("b"), QStringLiteral("name"));
    EXPECT_TRUE(nameCalls.empty());
    EXPECT_EQ(summaryCalls.size(), 2u);
    EXPECT_TRUE(sample.removeObserver(bySummary));
}

TEST(MVObservableObserving, KeyPathFollowsTheObjectThatTheFirstKeyHolds)
{
    Sample root;
    auto first = std::make_shared<Sample>();
    first->setName(QStringLiteral("first"));
    root.setChild(first);
    std::vector<Recorded> calls;
    const MVObservation observation = root.addObserver(
        QStringLiteral("child.name"), NSKeyValueObservingOptionOld | NSKeyValueObservingOptionNew, recordInto(calls));

    first->setValue(QStringLiteral("renamed"), QStringLiteral("name"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].keyPath, QStringLiteral("child.name"));
    EXPECT_EQ(calls[0].object, &root);
    EXPECT_EQ(calls[0].change.value(NSKeyValueChangeOldKey).toString(), QStringLiteral("first"));
    EXPECT_EQ(calls[0].change.value(NSKeyValueChangeNewKey).toString(), QStringLiteral("renamed"));

    auto second = std::make_shared<Sample>();
    second->setName(QStringLiteral("second"));
    root.setValue(QVariant::fromValue(MVObservablePtr(second)), QStringLiteral("child"));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].change.value(NSKeyValueChangeOldKey).toString(), QStringLiteral("renamed"));
    EXPECT_EQ(calls[1].change.value(NSKeyValueChangeNewKey).toString(), QStringLiteral("second"));

    first->setValue(QStringLiteral("detached"), QStringLiteral("name"));
    EXPECT_EQ(calls.size(), 2u) << "the replaced object is no longer followed";
    second->setValue(QStringLiteral("followed"), QStringLiteral("name"));
    EXPECT_EQ(calls.size(), 3u);

    root.setValue(QVariant(), QStringLiteral("child"));
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_TRUE(isNullObject(calls[3].change.value(NSKeyValueChangeNewKey)));

    EXPECT_TRUE(root.removeObserver(observation));
    root.setValue(QVariant::fromValue(MVObservablePtr(first)), QStringLiteral("child"));
    first->setValue(QStringLiteral("after removal"), QStringLiteral("name"));
    EXPECT_EQ(calls.size(), 4u);
}

TEST(MVObservableObserving, AKeyPathObservationEndsWithItsRoot)
{
    auto child = std::make_shared<Sample>();
    int calls = 0;
    {
        Sample root;
        root.setChild(child);
        root.addObserver(QStringLiteral("child.name"), 0, [&](const QString&, MVObservable*, const QVariantMap&) { ++calls; });
        child->setValue(QStringLiteral("seen"), QStringLiteral("name"));
    }
    child->setValue(QStringLiteral("after the root"), QStringLiteral("name"));
    EXPECT_EQ(calls, 1);
}

TEST(MVObservableObserving, CopiesAreValuesWithoutObservers)
{
    Sample original;
    original.setName(QStringLiteral("kept"));
    int calls = 0;
    const MVObservation observation =
        original.addObserver(QStringLiteral("name"), 0, [&](const QString&, MVObservable*, const QVariantMap&) { ++calls; });

    Sample copy = original;
    EXPECT_EQ(copy.name(), QStringLiteral("kept"));
    copy.setValue(QStringLiteral("changed"), QStringLiteral("name"));
    EXPECT_EQ(calls, 0);

    original = copy;  // assignment copies the values and keeps the target's observers
    EXPECT_EQ(original.name(), QStringLiteral("changed"));
    original.setValue(QStringLiteral("again"), QStringLiteral("name"));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(copy.removeObserver(observation)) << "a token belongs to the object it was made by";
}

TEST(MVObservableObserving, RemovingAfterTheObjectIsGoneDoesNothing)
{
    MVObservation observation;
    {
        Sample sample;
        observation = sample.addObserver(QStringLiteral("name"), 0, [](const QString&, MVObservable*, const QVariantMap&) {});
    }
    EXPECT_FALSE(MVObservable::removeObservation(observation));
}

TEST(MVObservableObserving, HandlersRunOnTheThreadThatMadeTheChange)
{
    auto sample = std::make_shared<Sample>();
    std::thread::id seen;
    const MVObservation observation = sample->addObserver(
        QStringLiteral("count"), 0, [&](const QString&, MVObservable*, const QVariantMap&) { seen = std::this_thread::get_id(); });
    std::thread::id changer;
    std::thread thread([&] {
        changer = std::this_thread::get_id();
        sample->setValue(5, QStringLiteral("count"));
    });
    thread.join();
    EXPECT_EQ(seen, changer);
    sample->removeObserver(observation);
}

TEST(MVObservableObserving, ChangesByKeyPostOnlyOnRealChangeAndManualSettersAnnounceOnce)
{
    PostingSample sample;
    int posted = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    const platform::ObserverToken token =
        center.addObserver(PostingSample::kChanged, &sample, [&](const platform::Notification&) { ++posted; });
    std::vector<Recorded> calls;
    const MVObservation observation = sample.addObserver(QStringLiteral("extra"), NSKeyValueObservingOptionNew, recordInto(calls));

    sample.setValue(false, QStringLiteral("enabled"));
    EXPECT_EQ(posted, 0) << "the same value";
    sample.setValue(true, QStringLiteral("enabled"));
    EXPECT_EQ(posted, 1);
    sample.setEnabled(false);
    EXPECT_EQ(posted, 1) << "plain setters post nothing";

    sample.setValue(0.75, QStringLiteral("extra"));
    sample.setExtra(0.25);
    EXPECT_EQ(posted, 2);
    ASSERT_EQ(calls.size(), 2u) << "one announcement per change, by key or not";
    EXPECT_EQ(calls[0].change.value(NSKeyValueChangeNewKey).toDouble(), 0.75);
    EXPECT_EQ(calls[1].change.value(NSKeyValueChangeNewKey).toDouble(), 0.25);

    center.removeObserver(token);
    sample.removeObserver(observation);
}

// MARK: - Receptionist

TEST(MVKVOReceptionist, CallsItsHandlerPerChangeUntilCancelled)
{
    auto sample = std::make_shared<Sample>();
    std::weak_ptr<Sample> weakSample = sample;
    std::vector<Recorded> calls;
    auto receptionist = MVKVOReceptionist::receptionistForKeyPath(QStringLiteral("name"), sample, recordInto(calls));
    Sample* raw = sample.get();
    sample.reset();
    ASSERT_FALSE(weakSample.expired()) << "the receptionist keeps the observed object";

    raw->setValue(QStringLiteral("a"), QStringLiteral("name"));
    raw->setValue(1, QStringLiteral("count"));
    raw->setValue(QStringLiteral("b"), QStringLiteral("name"));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].change, kindOnly());
    EXPECT_EQ(calls[0].object, raw);
    EXPECT_FALSE(receptionist->isCancelled());

    receptionist->cancel();
    EXPECT_TRUE(receptionist->isCancelled());
    EXPECT_TRUE(weakSample.expired()) << "cancelling lets go of the object";
    receptionist->cancel();
}

TEST(MVKVOReceptionist, DestructionCancelsAndAHandlerMayCancelItself)
{
    auto sample = std::make_shared<Sample>();
    int calls = 0;
    {
        auto receptionist = MVKVOReceptionist::receptionistForKeyPath(
            QStringLiteral("count"), sample, [&](const QString&, MVObservable*, const QVariantMap&) { ++calls; });
    }
    sample->setValue(1, QStringLiteral("count"));
    EXPECT_EQ(calls, 0);

    std::shared_ptr<MVKVOReceptionist> selfCancelling;
    selfCancelling = MVKVOReceptionist::receptionistForKeyPath(
        QStringLiteral("count"), sample, [&](const QString&, MVObservable*, const QVariantMap&) {
            ++calls;
            selfCancelling->cancel();
        });
    sample->setValue(2, QStringLiteral("count"));
    sample->setValue(3, QStringLiteral("count"));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(selfCancelling->isCancelled());
}

// MARK: - Selector-based observation

namespace {

struct SelectorObserver
{
    std::vector<QString> first;
    std::vector<QString> second;
    void firstSelector(const QString& keyPath, MVObservable*, const QVariantMap&, const QVariant& userInfo)
    {
        first.push_back(keyPath + QLatin1Char(':') + userInfo.toString());
    }
    void secondSelector(const QString& keyPath, MVObservable*, const QVariantMap&, const QVariant& userInfo)
    {
        second.push_back(keyPath + QLatin1Char(':') + userInfo.toString());
    }
};

}  // namespace

TEST(RVKVONotification, EachSelectorIsItsOwnRegistration)
{
    Sample sample;
    SelectorObserver observer;
    addObserver(sample, &observer, QStringLiteral("name"), &SelectorObserver::firstSelector, QStringLiteral("one"), 0);
    addObserver(sample, &observer, QStringLiteral("name"), &SelectorObserver::secondSelector, QStringLiteral("two"), 0);
    sample.setValue(QStringLiteral("a"), QStringLiteral("name"));
    EXPECT_EQ(observer.first, std::vector<QString>{QStringLiteral("name:one")});
    EXPECT_EQ(observer.second, std::vector<QString>{QStringLiteral("name:two")});

    removeObserver(sample, &observer, QStringLiteral("name"), &SelectorObserver::firstSelector);
    removeObserver(sample, &observer, QStringLiteral("count"), &SelectorObserver::secondSelector);  // not registered
    sample.setValue(QStringLiteral("b"), QStringLiteral("name"));
    EXPECT_EQ(observer.first.size(), 1u);
    EXPECT_EQ(observer.second.size(), 2u);
    removeObserver(sample, &observer, QStringLiteral("name"), &SelectorObserver::secondSelector);
}

TEST(RVKVONotification, RegisteringAgainReplacesAndKeyPathListsRegisterEach)
{
    Sample sample;
    SelectorObserver observer;
    addObserver(sample, &observer, QStringLiteral("name"), &SelectorObserver::firstSelector, QStringLiteral("old"), 0);
    addObserver(sample, &observer, QStringLiteral("name"), &SelectorObserver::firstSelector, QStringLiteral("new"), 0);
    sample.setValue(QStringLiteral("a"), QStringLiteral("name"));
    EXPECT_EQ(observer.first, std::vector<QString>{QStringLiteral("name:new")});
    removeObserver(sample, &observer, QStringLiteral("name"), &SelectorObserver::firstSelector);

    const QStringList keyPaths{QStringLiteral("name"), QStringLiteral("count")};
    addObserverForKeyPaths(sample, &observer, keyPaths, 0, &SelectorObserver::secondSelector, QStringLiteral("u"));
    sample.setValue(QStringLiteral("b"), QStringLiteral("name"));
    sample.setValue(2, QStringLiteral("count"));
    EXPECT_EQ(observer.second, (std::vector<QString>{QStringLiteral("name:u"), QStringLiteral("count:u")}));
    removeObserverForKeyPaths(sample, &observer, keyPaths, &SelectorObserver::secondSelector);
    sample.setValue(3, QStringLiteral("count"));
    EXPECT_EQ(observer.second.size(), 2u);
}

// MARK: - Observable dictionary

TEST(MVKVOMutableDictionary, ObserversOfAKeyHearOnlyOfThatEntry)
{
    MVKVOMutableDictionary dictionary({1, 2}, {QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(dictionary.count(), 2);
    EXPECT_EQ(dictionary.objectForKey(QStringLiteral("b")), QVariant(2));
    std::vector<Recorded> calls;
    const MVObservation observation = dictionary.addObserver(
        QStringLiteral("a"), NSKeyValueObservingOptionOld | NSKeyValueObservingOptionNew, recordInto(calls));

    dictionary.setObject(3, QStringLiteral("b"));
    dictionary.removeObjectForKey(QStringLiteral("b"));
    EXPECT_TRUE(calls.empty());
    dictionary.setObject(10, QStringLiteral("a"));
    dictionary.removeObjectForKey(QStringLiteral("a"));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].change.value(NSKeyValueChangeOldKey), QVariant(1));
    EXPECT_EQ(calls[0].change.value(NSKeyValueChangeNewKey), QVariant(10));
    EXPECT_TRUE(isNullObject(calls[1].change.value(NSKeyValueChangeNewKey)));
    EXPECT_EQ(dictionary.count(), 0);
    dictionary.removeObserver(observation);
}

TEST(MVKVOMutableDictionary, MismatchedListsRaise)
{
    EXPECT_THROW(MVKVOMutableDictionary({1}, {}), platform::Exception);
}

namespace {
[[noreturn]] void printExpressionAndAbort(const char*, const char*, int, const char* expression)
{
    std::fprintf(stderr, "assertion: %s\n", expression);
    std::abort();
}
}  // namespace

TEST(MVKVOMutableDictionaryDeathTest, NilKeysEndInTheAssertionHandler)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            platform::setAssertionHandler(printExpressionAndAbort);
            MVKVOMutableDictionary().setObject(1, QString());
        },
        "assertion: \\[\\(NSObject \\*\\)key isKindOfClass:\\[NSString class\\]\\]");
    EXPECT_DEATH(
        {
            platform::setAssertionHandler(printExpressionAndAbort);
            MVKVOMutableDictionary().removeObjectForKey(QString());
        },
        "assertion: \\[key isKindOfClass:\\[NSString class\\]\\]");
}

// MARK: - Introspection

TEST(KVOHelperAdditions, PropertyNamesOfTheClassAndItsSuperclasses)
{
    const QSet<QString> sampleKeys{QStringLiteral("name"), QStringLiteral("count"), QStringLiteral("enabled"),
                                   QStringLiteral("child"), QStringLiteral("summary")};
    EXPECT_EQ(keysForAllProperties<Sample>(), sampleKeys);
    EXPECT_EQ(keysForAllProperties<PostingSample>(), QSet<QString>{QStringLiteral("extra")});
    EXPECT_EQ(mv_allPropertyNames(PostingSample()), sampleKeys + QSet<QString>{QStringLiteral("extra")});
    EXPECT_EQ(keyPathsOfInterestForObserving<Sample>(), (QSet<QString>{QStringLiteral("name"), QStringLiteral("count")}));
    EXPECT_TRUE(keyPathsOfInterestForObserving<MVKVOMutableDictionary>().isEmpty());
}

TEST(KVOHelperAdditions, DescriptionsListTheNamedProperties)
{
    MVKVOMutableDictionary object({1}, {QStringLiteral("x")});
    const QString head = QStringLiteral("<MVKVOMutableDictionary: %1>").arg(QString::asprintf("%p", static_cast<void*>(&object)));
    EXPECT_EQ(mv_descriptionUsingProperties(object, {}), head);
    EXPECT_EQ(mv_descriptionUsingProperties(object, {QStringLiteral("x"), QStringLiteral("y")}),
              head + QStringLiteral(" properties = {\n\tx = 1\n\ty = nil\n\n}"));
    EXPECT_EQ(mv_dictionaryOfPropertyValues(object, {QStringLiteral("x"), QStringLiteral("y")}),
              (QVariantMap{{QStringLiteral("x"), 1}}));
    EXPECT_EQ(mv_propertyDescriptions({{QStringLiteral("x"), 1}}), (QVariantMap{{QStringLiteral("x"), QStringLiteral("x = 1")}}));

    Sample sample;
    sample.setName(QStringLiteral("n"));
    sample.setEnabled(true);
    const QString all = mv_descriptionUsingAllProperties(sample);
    for (const char* line : {"\tname = n\n", "\tcount = 0\n", "\tenabled = 1\n", "\tchild = nil\n", "\tsummary = n x0\n"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(line))) << line << " in " << all.toStdString();
}

TEST(KVOHelperAdditions, ValueDescriptionsFollowThePlatform)
{
    EXPECT_EQ(mv_descriptionOfValue(0.1), QStringLiteral("0.1"));
    EXPECT_EQ(mv_descriptionOfValue(false), QStringLiteral("0"));
    EXPECT_EQ(mv_descriptionOfValue(QVariantList{1, QStringLiteral("a")}), QStringLiteral("(\n    1,\n    a\n)"));
    EXPECT_EQ(mv_descriptionOfValue(QVariantMap{{QStringLiteral("k"), 2}}), QStringLiteral("{\n    k = 2;\n}"));
    EXPECT_EQ(mv_descriptionOfProperty(QStringLiteral("p"), QVariant()), QStringLiteral("p = nil"));
}
