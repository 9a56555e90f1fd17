#include "foundation/DictionaryAdditions.h"

#include "platform/Exception.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <limits>

using namespace foundation;

namespace {

bool sameRect(const QRectF& a, const QRectF& b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

}  // namespace

struct NumberCase
{
    const char* label;
    QVariant value;  // invalid: the key is missing
    bool asBool;
    qint64 asInteger;
    quint64 asUnsigned;
    double asDouble;
};

class DictionaryNumbers : public testing::TestWithParam<NumberCase> {};

TEST_P(DictionaryNumbers, ReadLikeThePlatformsNumbersAndStrings)
{
    const NumberCase& c = GetParam();
    QVariantMap dictionary{{"other", 99}};
    if (c.value.isValid())
        dictionary.insert("key", c.value);
    EXPECT_EQ(boolForKey(dictionary, "key"), c.asBool);
    EXPECT_EQ(integerForKey(dictionary, "key"), c.asInteger);
    EXPECT_EQ(unsignedIntegerForKey(dictionary, "key"), c.asUnsigned);
    EXPECT_DOUBLE_EQ(doubleForKey(dictionary, "key"), c.asDouble);
    EXPECT_FLOAT_EQ(floatForKey(dictionary, "key"), static_cast<float>(c.asDouble));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DictionaryNumbers,
    testing::Values(
        NumberCase{"Missing", QVariant(), false, 0, 0, 0.0},
        NumberCase{"True", QVariant(true), true, 1, 1, 1.0},
        NumberCase{"Integer", QVariant(qint64(42)), true, 42, 42, 42.0},
        NumberCase{"Negative", QVariant(-3), true, -3, static_cast<quint64>(-3), -3.0},
        NumberCase{"FractionCutTowardsZero", QVariant(-2.75), true, -2, static_cast<quint64>(-2), -2.75},
        NumberCase{"Huge", QVariant(1e300), true, std::numeric_limits<qint64>::max(),
                   static_cast<quint64>(std::numeric_limits<qint64>::max()), 1e300},
        NumberCase{"Unsigned", QVariant::fromValue(quint64(18446744073709551615ull)), true, -1,
                   18446744073709551615ull, 18446744073709551615.0},
        NumberCase{"StringLeadingNumber", QVariant(QStringLiteral("  12.5px")), true, 12, 12, 12.5},
        NumberCase{"StringYes", QVariant(QStringLiteral("YES")), true, 0, 0, 0.0},
        NumberCase{"StringZero", QVariant(QStringLiteral("0")), false, 0, 0, 0.0},
        NumberCase{"StringNo", QVariant(QStringLiteral("no")), false, 0, 0, 0.0},
        NumberCase{"NotANumber", QVariant(QVariantList{1, 2}), false, 0, 0, 0.0}),
    [](const testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.label); });

TEST(DictionaryNumbers, WrittenNumbersReadBack)
{
    QVariantMap dictionary;
    setBool(dictionary, true, "b");
    setInteger(dictionary, -7, "i");
    setUnsignedInteger(dictionary, 1ull << 63, "u");
    setDouble(dictionary, 0.1, "d");
    setFloat(dictionary, 2.5f, "f");
    EXPECT_TRUE(boolForKey(dictionary, "b"));
    EXPECT_EQ(integerForKey(dictionary, "i"), -7);
    EXPECT_EQ(unsignedIntegerForKey(dictionary, "u"), 1ull << 63);
    EXPECT_EQ(doubleForKey(dictionary, "d"), 0.1);
    EXPECT_EQ(floatForKey(dictionary, "f"), 2.5f);
}

struct GeometryCase
{
    const char* label;
    QRectF rect;
};

class DictionaryGeometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(DictionaryGeometry, RoundTripsThroughAPropertyList)
{
    const QRectF rect = GetParam().rect;
    QVariantMap dictionary;
    setRect(dictionary, rect, "rect");
    setPoint(dictionary, rect.topLeft(), "point");
    setSize(dictionary, rect.size(), "size");

    // The values travel through a written and re-read property list, as in a recording's info file.
    platform::Error error;
    const QByteArray data = platform::writePropertyList(dictionary, platform::PropertyListFormat::Xml, &error);
    ASSERT_FALSE(data.isEmpty()) << qPrintable(error.description());
    const QVariantMap read = platform::readPropertyList(data, nullptr, &error).toMap();

    EXPECT_TRUE(sameRect(rectForKey(read, "rect"), rect)) << qPrintable(read.value("rect").toString());
    EXPECT_EQ(pointForKey(read, "point"), rect.topLeft());
    EXPECT_EQ(sizeForKey(read, "size"), rect.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, DictionaryGeometry,
                         testing::Values(GeometryCase{"Whole", QRectF(0, 0, 1920, 1080)},
                                         GeometryCase{"NegativeOrigin", QRectF(-1440, -900.5, 1440, 900)},
                                         GeometryCase{"Fractions", QRectF(0.1, 1.0 / 3.0, 2.675, 1e-7)}),
                         [](const testing::TestParamInfo<GeometryCase>& info) { return std::string(info.param.label); });

TEST(DictionaryGeometry, WritesThePlatformsStringFormAndReadsItLeniently)
{
    QVariantMap dictionary;
    setRect(dictionary, QRectF(10, -20, 300.5, 40), "rect");
    EXPECT_EQ(dictionary.value("rect").toString(), QStringLiteral("{{10, -20}, {300.5, 40}}"));

    dictionary.insert("spaced", QStringLiteral("{ {1,2} , {3 ,4} }"));
    EXPECT_TRUE(sameRect(rectForKey(dictionary, "spaced"), QRectF(1, 2, 3, 4)));
    EXPECT_TRUE(sameRect(rectForKey(dictionary, "missing"), QRectF()));
    dictionary.insert("number", 5);
    EXPECT_TRUE(sameRect(rectForKey(dictionary, "number"), QRectF()));
}

TEST(DictionaryCopies, SetAndRemoveLeaveTheOriginalAlone)
{
    const QVariantMap original{{"a", 1}, {"b", 2}};
    const QVariantMap set = mv_dictionaryBySettingObject(original, QStringLiteral("x"), "a");
    const QVariantMap removed = mv_dictionaryByRemovingObjectForKey(original, "b");
    EXPECT_EQ(set, (QVariantMap{{"a", QStringLiteral("x")}, {"b", 2}}));
    EXPECT_EQ(removed, (QVariantMap{{"a", 1}}));
    EXPECT_EQ(original, (QVariantMap{{"a", 1}, {"b", 2}}));
}

TEST(DictionaryCopies, SafeSetObjectWithNothingRemovesTheEntry)
{
    QVariantMap dictionary{{"a", 1}, {"b", 2}};
    safeSetObject(dictionary, QVariant(), "a");
    EXPECT_EQ(dictionary, (QVariantMap{{"b", 2}}));
    safeSetObject(dictionary, 3, "c");
    EXPECT_EQ(dictionary.value("c"), QVariant(3));
}

TEST(DictionaryCopies, NullKeyOrObjectIsMisuse)
{
    QVariantMap dictionary;
    auto raisesInvalidArgument = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const platform::Exception& exception) {
            return exception.name() == platform::NSInvalidArgumentException;
        }
        return false;
    };
    EXPECT_TRUE(raisesInvalidArgument([&] { setBool(dictionary, true, QString()); }));
    EXPECT_TRUE(raisesInvalidArgument([&] { safeSetObject(dictionary, 1, QString()); }));
    EXPECT_TRUE(raisesInvalidArgument([&] { mv_dictionaryBySettingObject(dictionary, QVariant(), "a"); }));
    EXPECT_TRUE(dictionary.isEmpty());
}
