#include "foundation/ArrayAdditions.h"
#include "foundation/MVObservable.h"

#include "platform/Exception.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace foundation;

namespace {

QVariantList letters(const char* text)
{
    QVariantList list;
    for (const char* c = text; *c; ++c)
        list.append(QString(QChar(*c)));
    return list;
}

QString joined(const QVariantList& list)
{
    QString text;
    for (const QVariant& v : list)
        text += v.isValid() ? v.toString() : QStringLiteral("~");
    return text;
}

class Named : public MVObservable
{
public:
    static const MVObservableClass& staticObservableClass()
    {
        static const MVObservableClass cls =
            MVObservableClass(QStringLiteral("Named"), &MVObservable::staticObservableClass())
                .property(QStringLiteral("name"), &Named::name, &Named::setName);
        return cls;
    }
    const MVObservableClass& observableClass() const override { return staticObservableClass(); }
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }

private:
    QString m_name;
};

template<typename F>
void expectInvalidArgument(F f)
{
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.name(), platform::NSInvalidArgumentException);
    }
}

}  // namespace

struct EditCase
{
    const char* name;
    const char* array;
    std::function<QVariantList(const QVariantList&)> edit;
    const char* expected;
};

class ArrayEditing : public testing::TestWithParam<EditCase> {};

TEST_P(ArrayEditing, AnswersANewArrayAndKeepsTheReceiver)
{
    const QVariantList array = letters(GetParam().array);
    const QVariantList before = array;
    EXPECT_EQ(joined(GetParam().edit(array)), QString::fromLatin1(GetParam().expected));
    EXPECT_EQ(array, before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArrayEditing,
    testing::Values(
        EditCase{"RemoveEveryEqualObject", "abcab", [](auto& a) { return arrayByRemovingObject(a, QVariant("a")); }, "bcb"},
        EditCase{"RemoveObjectsKeepsRepeatsOfOthers", "abbcab",
                 [](auto& a) { return arrayByRemovingObjectsInArray(a, letters("ax")); }, "bbcb"},
        EditCase{"RemoveAtIndex", "abcd", [](auto& a) { return arrayByRemovingObjectAtIndex(a, 3); }, "abc"},
        EditCase{"RemoveAtIndexes", "abcdef",
                 [](auto& a) { return arrayByRemovingObjectsAtIndexes(a, IndexSet{0, 2, 5}); }, "bde"},
        EditCase{"InsertAtEnd", "ab", [](auto& a) { return arrayByInsertingObject(a, QVariant("z"), 2); }, "abz"},
        EditCase{"InsertAtIndexesOfTheResult", "abc",
                 [](auto& a) { return arrayByInsertingObjects(a, letters("XY"), IndexSet{1, 4}); }, "aXbcY"},
        EditCase{"MapLeavesOutNil", "abcb",
                 [](auto& a) {
                     return mv_map(a, [](const QVariant& v) { return v == QVariant("b") ? QVariant() : QVariant(v.toString().toUpper()); });
                 },
                 "AC"},
        EditCase{"PassingTestInOrder", "abcabc",
                 [](auto& a) {
                     return objectsWithOptions<QVariant>(a, 0, [](const QVariant& v, bool*) { return v != QVariant("b"); });
                 },
                 "acac"},
        EditCase{"PassingTestReversedAndStopped", "abcdef",
                 [](auto& a) {
                     return objectsWithOptions<QVariant>(a, kEnumerationReverse, [](const QVariant& v, bool* stop) {
                         *stop = v == QVariant("d");
                         return true;
                     });
                 },
                 "fed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ArrayEditing, OutOfBoundsIndexesAndMismatchedCountsRaiseInvalidArgument)
{
    const QVariantList array = letters("abc");
    expectInvalidArgument([&] { arrayByRemovingObjectAtIndex(array, 3); });
    expectInvalidArgument([&] { arrayByRemovingObjectAtIndex(array, -1); });
    expectInvalidArgument([&] { arrayByInsertingObject(array, QVariant("x"), 4); });
    expectInvalidArgument([&] { arrayByInsertingObjects(array, letters("xy"), IndexSet{1}); });
    QVariantList mutableArray = array;
    expectInvalidArgument([&] { moveObjectsAtIndexes(mutableArray, IndexSet{0, 3}, 1); });
    expectInvalidArgument([&] { insertObjects(mutableArray, letters("x"), 5); });
    expectInvalidArgument([&] { objectsWithOptions<QVariant>(array, 0, {}); });
    EXPECT_EQ(mutableArray, array);
}

struct AdjustCase
{
    qsizetype index;
    IndexSet moved;
    qsizetype expected;
};

class ArrayInsertionIndex : public testing::TestWithParam<AdjustCase> {};

TEST_P(ArrayInsertionIndex, CountsOnlyMovedIndexesBelowAndNeverGoesNegative)
{
    EXPECT_EQ(ajustedInsertionIndex(GetParam().index, GetParam().moved), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArrayInsertionIndex,
                         testing::Values(AdjustCase{5, {1, 2, 7}, 3}, AdjustCase{0, {1, 2}, 0},
                                         AdjustCase{2, {2, 3}, 2}, AdjustCase{8, {0, 1, 2, 3, 4, 5, 6, 7}, 0},
                                         AdjustCase{4, {}, 4}));

TEST(MutableArray, MoveTakesTheObjectsOutAndInsertsThemAtTheAdjustedIndex)
{
    QVariantList array = letters("01234567");
    moveObjectsAtIndexes(array, IndexSet{1, 2, 7}, 5);
    EXPECT_EQ(joined(array), "03412756");

    QVariantList toEnd = letters("abcd");
    moveObjectsAtIndexes(toEnd, IndexSet{0}, 4);
    EXPECT_EQ(joined(toEnd), "bcda");
}

TEST(MutableArray, InsertsABlockAndPopsAndPushes)
{
    QVariantList array = letters("ad");
    insertObjects(array, letters("bc"), 1);
    EXPECT_EQ(joined(array), "abcd");

    EXPECT_EQ(mv_popFirstObject(array), QVariant("a"));
    EXPECT_EQ(mv_popObject(array), QVariant("d"));
    mv_pushObject(array, QVariant("e"));
    EXPECT_EQ(joined(array), "bce");

    QVariantList empty;
    EXPECT_FALSE(mv_popFirstObject(empty).isValid());
    EXPECT_FALSE(mv_popObject(empty).isValid());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(firstObject(empty).isValid());
}

TEST(ArrayLookups, FindObjectsByTheValueOfAKey)
{
    auto named = std::make_shared<Named>();
    named->setName(QStringLiteral("camera"));
    const QVariantList array{
        QVariantMap{{"id", 1}, {"name", "screen"}},
        QVariantMap{{"id", 2}, {"name", "camera"}},
        QVariant::fromValue(MVObservablePtr(named)),
        QStringLiteral("no keys"),
    };
    EXPECT_EQ(indexOfObjectWithValue(array, QVariant::fromValue<qint64>(2), "id"), 1);
    EXPECT_EQ(indexOfObjectWithValue(array, QStringLiteral("camera"), "name"), 1);
    EXPECT_EQ(indexOfObjectWithValue(array, QStringLiteral("screen"), "name"), 0);
    EXPECT_EQ(indexOfObjectWithValue(array.mid(2), QStringLiteral("camera"), "name"), 0);
    EXPECT_EQ(indexOfObjectWithValue(array.mid(3), 3, "id"), NSNotFound);
    EXPECT_EQ(objectWithValue(array, "screen", "name").toMap().value("id"), 1);
    EXPECT_FALSE(objectWithValue(array, "nothing", "name").isValid());
}

TEST(ArrayLookups, IndexesOfObjectsTakeTheFirstEqualElement)
{
    const QList<QString> array{"a", "b", "a", "c"};
    EXPECT_EQ(indexesOfObjectsInSet(array, QSet<QString>{"a", "c", "x"}), (IndexSet{0, 3}));
    EXPECT_EQ(indexesOfObjectsInArray(array, QList<QString>{"b", "b", "a"}), (IndexSet{0, 1}));
    EXPECT_EQ(mv_objectPassingTest<QString>(array, [](const QString& s, qsizetype i, bool*) { return i > 0 && s == "a"; }),
              "a");
    EXPECT_TRUE(mv_objectPassingTest<QString>(array, [](const QString&, qsizetype, bool* stop) {
                    *stop = true;
                    return false;
                }).isNull());
}

TEST(ArrayLookups, EnclosesEveryComponent)
{
    EXPECT_EQ(componentsEnclosedWith({"a", "b"}, "\""), (QStringList{"\"a\"", "\"b\""}));
    EXPECT_EQ(componentsEnclosedBy({"a", ""}, "<", ">"), (QStringList{"<a>", "<>"}));
}

TEST(ArraySorting, SortsStablyByAKeyPathInEitherDirection)
{
    auto item = [](const QString& tag, const QVariant& size) {
        return QVariant(QVariantMap{{"tag", tag}, {"info", QVariantMap{{"size", size}}}});
    };
    const QVariantList array{item("a", 3), item("b", QVariant()), item("c", 1.5), item("d", 3),
                             item("e", QVariant::fromValue<qint64>(9007199254740993LL)),
                             item("f", QVariant::fromValue<qint64>(9007199254740992LL))};
    auto tags = [](const QVariantList& sorted) {
        QString text;
        for (const QVariant& v : sorted)
            text += v.toMap().value("tag").toString();
        return text;
    };
    EXPECT_EQ(tags(sortedArrayUsingKey(array, "info.size", true)), "bcadfe");
    EXPECT_EQ(tags(sortedArrayUsingKey(array, "info.size", false)), "efadcb");
    const auto byTagDescending = [](const QVariant& a, const QVariant& b) {
        return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive);
    };
    EXPECT_EQ(tags(sortedArrayUsingKey(array, "tag", false, byTagDescending)), "fedcba");
}

TEST(ArraySorting, ComparesNumbersTextsAndDates)
{
    const QDateTime earlier(QDate(2020, 1, 1), QTime(0, 0), QTimeZone::utc());
    EXPECT_LT(compareObjects(true, 2), 0);
    EXPECT_GT(compareObjects(2.5, 2), 0);
    EXPECT_EQ(compareObjects(QVariant::fromValue<qint64>(7), 7.0), 0);
    EXPECT_LT(compareObjects("B", "a"), 0);
    EXPECT_LT(compareObjects(earlier, earlier.addSecs(1)), 0);
    EXPECT_LT(compareObjects(QVariant(), 0), 0);
    EXPECT_EQ(compareObjects("1", 1), 0);
}
