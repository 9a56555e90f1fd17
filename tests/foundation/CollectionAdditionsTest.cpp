#include "foundation/CollectionAdditions.h"
#include "foundation/MVFlattenedArray.h"
#include "foundation/MVWeak.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>

using foundation::nullObject;

TEST(NSFIRST, AnswersTheFirstValidValueBeforeTheNullObject)
{
    const QVariant none;
    EXPECT_EQ(NSFIRST(none, none, QVariant("A"), QVariant("B")), QVariant("A"));
    EXPECT_FALSE(NSFIRST(none).isValid());
    EXPECT_FALSE(NSFIRST(nullObject(), QVariant("A")).isValid());
    EXPECT_EQ(_NSFIRST(0, {QVariant(), QVariant("A")}), QVariant("A"));  // the end of the list also ends it
}

TEST(DictionaryWithKeysAndValues, LeavesOutNullValuesAndKeepsTheLastOfEqualKeys)
{
    const QVariantMap twenty = NSDictionaryWithKeysAndValues({
        {"k1", 1}, {"k2", 2}, {"k3", 3}, {"k4", 4}, {"k5", QVariant()}, {"k6", 6}, {"k7", 7},
        {"k8", 8}, {"k9", 9}, {"k10", 10}, {"k11", 11}, {"k12", 12}, {"k13", 13}, {"k14", 14},
        {"k15", 15}, {"k16", 16}, {"k17", 17}, {"k18", 18}, {"k19", 19}, {"k20", 20},
    });
    EXPECT_EQ(twenty.size(), 19);
    EXPECT_FALSE(twenty.contains("k5"));
    EXPECT_EQ(twenty.value("k20"), QVariant(20));

    EXPECT_TRUE(NSDictionaryWithKeysAndValues({{"only", QVariant()}}).isEmpty());
    EXPECT_EQ(NSMutableDictionaryWithKeysAndValues({{"a", 1}, {"a", 2}}).value("a"), QVariant(2));
    // A null key ends the list, as the platform's nil terminator does.
    EXPECT_EQ(NSMutableDictionaryWithKeysAndValues({{"a", 1}, {QString(), 0}, {"b", 2}}).keys(), QStringList{"a"});
}

TEST(DictionaryWithKeysAndValues, RaisesForANullFirstKey)
{
    try {
        NSMutableDictionaryWithKeysAndValues({{QString(), 1}});
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.name(), platform::NSInvalidArgumentException);
    }
}

TEST(SetAdditions, AnswerNewSetsAndLeaveTheReceiverAlone)
{
    const QSet<QString> set{"a", "b", "c", ""};
    EXPECT_EQ(foundation::setIntersectingSet(set, QSet<QString>{"b", "c", "d"}), (QSet<QString>{"b", "c"}));
    EXPECT_EQ(foundation::setByRemovingObject(set, QString("a")), (QSet<QString>{"b", "c", ""}));
    // A null string is nil, not the empty string.
    EXPECT_EQ(foundation::setByRemovingObject(set, QString()), set);
    EXPECT_EQ(foundation::setByRemovingObjectsFromSet(set, QSet<QString>{"a", "x"}), (QSet<QString>{"b", "c", ""}));
    EXPECT_EQ(foundation::setByRemovingObjectsFromArray(set, QStringList{"c", "c", ""}), (QSet<QString>{"a", "b"}));
    EXPECT_EQ(set.size(), 4);
}

TEST(MVWeak, LetsGoOfItsObject)
{
    auto object = std::make_shared<int>(7);
    const MVWeak<int> box = weak(object);
    ASSERT_EQ(box.ref(), object);
    object.reset();
    EXPECT_EQ(box.ref(), nullptr);
    EXPECT_EQ(MVWeak<int>().ref(), nullptr);
}

namespace {

const QList<QVariantList> kABEmptyC{{"a", "b"}, {}, {"c"}};

template<typename F>
void expectRaise(F&& call, const QString& name, const QString& reason)
{
    try {
        call();
        ADD_FAILURE() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.name(), name);
        EXPECT_EQ(e.reason(), reason);
    }
}

}  // namespace

TEST(MVFlattenedArray, WalksTheArraysInOrderAndSkipsEmptyOnes)
{
    const MVFlattenedArray array(kABEmptyC);
    EXPECT_EQ(array.count(), 3);
    EXPECT_EQ(array.arrayCount(), 3);
    EXPECT_EQ(array.objectAtIndex(0), QVariant("a"));
    EXPECT_EQ(array.objectAtIndex(2), QVariant("c"));
    EXPECT_EQ(array.flattenedIndexForObjectAtIndex(0, 2), 2);
    EXPECT_EQ(array.arrayIndexForObjectAtFlattenedIndex(1), 0);
    EXPECT_EQ(array.arrayIndexForObjectAtFlattenedIndex(2), 2);
    EXPECT_EQ(array.countInArrayAtIndex(1), 0);
    EXPECT_EQ(array.arrayAtIndex(2), QVariantList{"c"});
    qsizetype objectIndex = -1, arrayIndex = -1;
    array.getObjectIndex(&objectIndex, &arrayIndex, 1);
    EXPECT_EQ(objectIndex, 1);
    EXPECT_EQ(arrayIndex, 0);
}

TEST(MVFlattenedArray, RaisesForIndexesOutOfBounds)
{
    const MVFlattenedArray array(kABEmptyC);
    const QString invalid = platform::NSInvalidArgumentException;
    qsizetype a = 0, b = 0;
    expectRaise([&] { array.objectAtIndex(3); }, invalid, "Index 3 is out of bounds (0-3)");
    expectRaise([&] { array.objectAtIndex(-1); }, invalid, "Index -1 is out of bounds (0-3)");
    expectRaise([&] { array.arrayIndexForObjectAtFlattenedIndex(3); }, invalid, "Index 3 is out of bounds (0-3)");
    expectRaise([&] { array.getObjectIndex(&a, &b, 4); }, invalid, "Index 4 is out of bounds (0-3)");
    expectRaise([&] { array.flattenedIndexForObjectAtIndex(0, 3); }, invalid, "Array index 3 is out of bounds (0-3)");
    expectRaise([&] { array.flattenedIndexForObjectAtIndex(0, 1); }, invalid,
                "Object index 0 in subarray 1 is out of bounds (0-0)");
    expectRaise([&] { array.arrayAtIndex(5); }, platform::NSRangeException, "Array index 5 is out of bounds (0-3)");
    EXPECT_THROW(array.getObjectIndex(nullptr, &b, 0), platform::Exception);
    EXPECT_THROW(MVFlattenedArray({}).objectAtIndex(0), platform::Exception);
}
