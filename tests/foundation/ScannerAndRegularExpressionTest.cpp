#include "foundation/RegularExpressionAdditions.h"
#include "foundation/ScannerAdditions.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace foundation;

namespace {

template<typename F>
QString raisedName(F f)
{
    try {
        f();
    } catch (const platform::Exception& e) {
        return e.name();
    }
    return {};
}

}  // namespace

TEST(ScannerStringOfLength, TakesExactlyThatManyCharactersWithoutSkipping)
{
    NSScanner scanner("abcdef");
    scanner.setScanLocation(2);
    QString text;
    EXPECT_TRUE(peekStringOfLength(scanner, 3, &text));
    EXPECT_EQ(text, "cde");
    EXPECT_EQ(scanner.scanLocation(), 2);
    EXPECT_TRUE(scanStringOfLength(scanner, 3, &text));
    EXPECT_EQ(text, "cde");
    EXPECT_EQ(scanner.scanLocation(), 5);

    scanner.setScanLocation(2);
    text = "unchanged";
    EXPECT_FALSE(scanStringOfLength(scanner, 5, &text));
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(scanner.scanLocation(), 2);
    EXPECT_TRUE(scanStringOfLength(scanner, 4, nullptr));
    EXPECT_EQ(scanner.scanLocation(), 6);
    EXPECT_TRUE(scanStringOfLength(scanner, 0, &text));
    EXPECT_EQ(text, "");

    NSScanner spaced("  ab");
    EXPECT_TRUE(scanStringOfLength(spaced, 2, &text));
    EXPECT_EQ(text, "  ");
    EXPECT_EQ(raisedName([&] { scanStringOfLength(spaced, -1, &text); }), platform::NSInvalidArgumentException);
}

// Each peek answers what its scan answers, with the same value, and leaves the location where it was.
struct PeekCase
{
    const char* name;
    const char* text;
    std::function<QString(NSScanner&)> peek;
    std::function<QString(NSScanner&)> scan;
    const char* expected;  // "-" when both fail
};

class ScannerPeek : public testing::TestWithParam<PeekCase> {};

TEST_P(ScannerPeek, AnswersLikeTheScanAndKeepsTheLocation)
{
    NSScanner scanner(QString::fromUtf8(GetParam().text));
    const QString peeked = GetParam().peek(scanner);
    EXPECT_EQ(scanner.scanLocation(), 0);
    EXPECT_EQ(peeked, QString::fromUtf8(GetParam().expected));
    const QString scanned = GetParam().scan(scanner);
    EXPECT_EQ(scanned, peeked);
    EXPECT_EQ(scanner.scanLocation() > 0, peeked != "-");
}

template<typename T, typename F>
std::function<QString(NSScanner&)> numeric(F f)
{
    return [f](NSScanner& s) {
        T value{};
        return f(s, &value) ? QString::number(value) : QStringLiteral("-");
    };
}

template<typename F>
std::function<QString(NSScanner&)> textual(F f)
{
    return [f](NSScanner& s) {
        QString value;
        return f(s, &value) ? value : QStringLiteral("-");
    };
}

const NSCharacterSet kDigits = NSCharacterSet::decimalDigitCharacterSet();

INSTANTIATE_TEST_SUITE_P(
    Cases, ScannerPeek,
    testing::Values(
        PeekCase{"Int", "  -42x", numeric<int>(peekInt), numeric<int>([](NSScanner& s, int* v) { return s.scanInt(v); }), "-42"},
        PeekCase{"IntTooLarge", "99999999999", numeric<int>(peekInt),
                 numeric<int>([](NSScanner& s, int* v) { return s.scanInt(v); }), "2147483647"},
        PeekCase{"IntNotANumber", "x1", numeric<int>(peekInt),
                 numeric<int>([](NSScanner& s, int* v) { return s.scanInt(v); }), "-"},
        PeekCase{"Integer", "+9223372036854775807", numeric<qint64>(peekInteger),
                 numeric<qint64>([](NSScanner& s, qint64* v) { return s.scanInteger(v); }), "9223372036854775807"},
        PeekCase{"LongLongSmallest", "-9223372036854775808", numeric<qint64>(peekLongLong),
                 numeric<qint64>([](NSScanner& s, qint64* v) { return s.scanLongLong(v); }), "-9223372036854775808"},
        PeekCase{"LongLongTooSmall", "-99999999999999999999", numeric<qint64>(peekLongLong),
                 numeric<qint64>([](NSScanner& s, qint64* v) { return s.scanLongLong(v); }), "-9223372036854775808"},
        PeekCase{"HexInt", "0xfF;", numeric<unsigned>(peekHexInt),
                 numeric<unsigned>([](NSScanner& s, unsigned* v) { return s.scanHexInt(v); }), "255"},
        PeekCase{"HexIntTooLarge", "123456789", numeric<unsigned>(peekHexInt),
                 numeric<unsigned>([](NSScanner& s, unsigned* v) { return s.scanHexInt(v); }), "4294967295"},
        PeekCase{"HexLongLong", "DEADbeef00", numeric<quint64>(peekHexLongLong),
                 numeric<quint64>([](NSScanner& s, quint64* v) { return s.scanHexLongLong(v); }), "956397711104"},
        PeekCase{"Float", "1.5e2 apples", numeric<float>(peekFloat),
                 numeric<float>([](NSScanner& s, float* v) { return s.scanFloat(v); }), "150"},
        PeekCase{"DoubleWithoutExponentDigits", "-.25e", numeric<double>(peekDouble),
                 numeric<double>([](NSScanner& s, double* v) { return s.scanDouble(v); }), "-0.25"},
        PeekCase{"DoubleNotANumber", ".e5", numeric<double>(peekDouble),
                 numeric<double>([](NSScanner& s, double* v) { return s.scanDouble(v); }), "-"},
        PeekCase{"HexFloat", "0x1.8p1", numeric<float>(peekHexFloat),
                 numeric<float>([](NSScanner& s, float* v) { return s.scanHexFloat(v); }), "3"},
        PeekCase{"HexDoubleWithoutPrefix", "-A.8", numeric<double>(peekHexDouble),
                 numeric<double>([](NSScanner& s, double* v) { return s.scanHexDouble(v); }), "-10.5"},
        PeekCase{"StringIgnoringCase", " HeLLo world", textual([](NSScanner& s, QString* v) { return peekString(s, "hello", v); }),
                 textual([](NSScanner& s, QString* v) { return s.scanString("hello", v); }), "HeLLo"},
        PeekCase{"CharactersFromSet", "2024-01", textual([](NSScanner& s, QString* v) { return peekCharactersFromSet(s, kDigits, v); }),
                 textual([](NSScanner& s, QString* v) { return s.scanCharactersFromSet(kDigits, v); }), "2024"},
        PeekCase{"UpToString", "key = value", textual([](NSScanner& s, QString* v) { return peekUpToString(s, "=", v); }),
                 textual([](NSScanner& s, QString* v) { return s.scanUpToString("=", v); }), "key "},
        PeekCase{"UpToStringAlreadyThere", "=x", textual([](NSScanner& s, QString* v) { return peekUpToString(s, "=", v); }),
                 textual([](NSScanner& s, QString* v) { return s.scanUpToString("=", v); }), "-"},
        PeekCase{"UpToCharactersFromSet", "abc123", textual([](NSScanner& s, QString* v) { return peekUpToCharactersFromSet(s, kDigits, v); }),
                 textual([](NSScanner& s, QString* v) { return s.scanUpToCharactersFromSet(kDigits, v); }), "abc"},
        PeekCase{"StringOfLength", "abc", textual([](NSScanner& s, QString* v) { return peekStringOfLength(s, 2, v); }),
                 textual([](NSScanner& s, QString* v) { return scanStringOfLength(s, 2, v); }), "ab"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NSScanner, FollowsItsSkippingCaseAndEndSettings)
{
    NSScanner scanner("Name: x\n ");
    QString text;
    scanner.setCaseSensitive(true);
    EXPECT_FALSE(scanner.scanString("name", &text));
    EXPECT_TRUE(scanner.scanString("Name:", &text));
    EXPECT_TRUE(scanner.scanUpToString("\n", &text));
    EXPECT_EQ(text, "x");
    EXPECT_TRUE(scanner.isAtEnd());

    NSScanner unskipped(" 7");
    unskipped.setCharactersToBeSkipped(NSCharacterSet::characterSetWithCharactersInString(QString()));
    int value = 0;
    EXPECT_FALSE(unskipped.scanInt(&value));
    EXPECT_FALSE(unskipped.isAtEnd());
    EXPECT_EQ(raisedName([&] { unskipped.setScanLocation(3); }), platform::NSInvalidArgumentException);

    NSScanner huge("1e999 ");
    double real = 0;
    EXPECT_TRUE(huge.scanDouble(&real));
    EXPECT_TRUE(std::isinf(real));
}

struct MatchCase
{
    const char* name;
    const char* pattern;
    const char* text;
    qsizetype start;
    NSRange expected;
    QStringList groups;  // the text of each group, "" for one that took no part
};

class FirstMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(FirstMatch, SearchesFromTheStartAsIfTheTextBeganThere)
{
    const QRegularExpression expression(QString::fromUtf8(GetParam().pattern));
    const QString text = QString::fromUtf8(GetParam().text);
    EXPECT_EQ(rangeOfFirstMatchInString(expression, text, {}, GetParam().start), GetParam().expected);
    const auto result = firstMatchInString(expression, text, {}, GetParam().start);
    ASSERT_EQ(result.has_value(), GetParam().expected.location != NSNotFound);
    if (!result)
        return;
    QStringList groups;
    for (qsizetype i = 0; i < result->ranges.size(); ++i)
        groups << substringAtIndex(*result, i, text);
    EXPECT_EQ(groups, GetParam().groups);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstMatch,
    testing::Values(
        MatchCase{"SkipsMatchesBeforeTheStart", "\\d+", "12 ab 345", 1, {1, 1}, {"2"}},
        MatchCase{"AnchorsAtTheStart", "^ab", "xxabab", 2, {2, 2}, {"ab"}},
        MatchCase{"NoMatchAfterTheStart", "a", "abc", 1, {NSNotFound, 0}, {}},
        MatchCase{"GroupsThatTookNoPart", "(a)|(b)(c)?", "xxb", 0, {2, 1}, {"b", "", "b", ""}},
        MatchCase{"CountsUtf16Units", "é+", "😀éé", 2, {2, 2}, {"éé"}},
        MatchCase{"EmptyMatchAtTheEnd", "$", "abc", 3, {3, 0}, {""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirstMatch, MisuseRaisesInvalidArgument)
{
    EXPECT_EQ(raisedName([] { firstMatchInString(QRegularExpression("("), "abc", {}, 0); }),
              platform::NSInvalidArgumentException);
    EXPECT_EQ(raisedName([] { firstMatchInString(QRegularExpression("a"), "abc", {}, 4); }),
              platform::NSInvalidArgumentException);
    const auto result = firstMatchInString(QRegularExpression("(a)"), "abc", {}, 0);
    ASSERT_TRUE(result);
    EXPECT_EQ(raisedName([&] { substringAtIndex(*result, 2, "abc"); }), platform::NSInvalidArgumentException);
}
