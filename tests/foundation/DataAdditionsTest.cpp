#include "foundation/DataAdditions.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>

using namespace foundation;

struct HexCase
{
    const char* text;
    QByteArray expected;  // empty: no data
};

class DataFromHexString : public testing::TestWithParam<HexCase> {};

TEST_P(DataFromHexString, DropsNonDigitsAndNeedsAnEvenCount)
{
    EXPECT_EQ(dataFromHexString(QString::fromUtf8(GetParam().text)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataFromHexString,
                         testing::Values(HexCase{"0a:FF", QByteArray("\x0a\xff", 2)},
                                         HexCase{"abc", {}},
                                         HexCase{"", {}},
                                         HexCase{"zz-::", {}},
                                         HexCase{"00 01 fe", QByteArray("\x00\x01\xfe", 3)},
                                         HexCase{"ä0g0", QByteArray("\x00", 1)}));

TEST(HexString, TwoLowerCaseDigitsPerByte)
{
    EXPECT_EQ(hexString(QByteArray("\x00\xab", 2)), "00ab");
    EXPECT_EQ(hexString({}), "");
    EXPECT_EQ(mv_hexadecimalCharacterSet().size(), 22);
    EXPECT_TRUE(mv_hexadecimalCharacterSet().contains(QChar('F')));
    EXPECT_FALSE(mv_hexadecimalCharacterSet().contains(QChar('g')));
}

struct SearchCase
{
    const char* data;
    const char* pattern;
    NSRange range;
    NSRange expected;
};

class RangeOfData : public testing::TestWithParam<SearchCase> {};

TEST_P(RangeOfData, FindsTheFirstOccurrenceWhollyInsideTheRange)
{
    const SearchCase& c = GetParam();
    EXPECT_EQ(rangeOfData(c.data, c.pattern, c.range), c.expected);
    EXPECT_EQ(MVRangeOfBytesInBytes(c.data, c.pattern, qstrlen(c.pattern), c.range.location, c.range.length),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RangeOfData,
                         testing::Values(SearchCase{"abcabc", "bc", {0, 6}, {1, 2}},
                                         SearchCase{"abcabc", "bc", {2, 4}, {4, 2}},
                                         SearchCase{"abcabc", "bc", {0, 2}, {NSNotFound, 0}},  // runs past the end
                                         SearchCase{"abcabc", "", {0, 6}, {NSNotFound, 0}},
                                         SearchCase{"ab", "abc", {0, 2}, {NSNotFound, 0}},
                                         SearchCase{"aaab", "aab", {0, 4}, {1, 3}},
                                         SearchCase{"xyz", "z", {0, 3}, {2, 1}}));

TEST(RangeOfData, RaisesForARangeOutsideTheData)
{
    EXPECT_THROW(rangeOfData("abc", "a", {2, 2}), platform::Exception);
    EXPECT_THROW(rangeOfData("abc", "a", {-1, 1}), platform::Exception);
    EXPECT_THROW(rangeOfBytes("abc", nullptr, 1, {0, 3}), platform::Exception);
}

struct ReplaceCase
{
    const char* data;
    const char* pattern;
    const char* replacement;
    NSRange range;  // length -1: to the end
    const char* expected;
    qsizetype replaced;
};

class ReplaceOccurrences : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceOccurrences, ReplacesLeftToRightWithoutOverlapInsideTheRange)
{
    const ReplaceCase& c = GetParam();
    QByteArray data(c.data);
    NSRange range = c.range;
    if (range.length < 0)
        range.length = data.size() - range.location;
    EXPECT_EQ(replaceOccurrencesOfData(data, c.pattern, c.replacement, range), c.replaced);
    EXPECT_EQ(data, QByteArray(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceOccurrences,
                         testing::Values(ReplaceCase{"XaXbc", "X", "", {0, -1}, "abc", 2},
                                         ReplaceCase{"XaXbc", "X", "", {1, -1}, "Xabc", 1},
                                         ReplaceCase{"banana", "a", "xyz", {0, -1}, "bxyznxyznxyz", 3},
                                         ReplaceCase{"aaaa", "aa", "a", {0, -1}, "aa", 2},
                                         ReplaceCase{"aaa", "a", "aa", {0, -1}, "aaaaaa", 3},
                                         ReplaceCase{"abXXcdXX", "XX", "Y", {0, 5}, "abYcdXX", 1},
                                         ReplaceCase{"abcabc", "bc", "BC", {0, 2}, "abcabc", 0},
                                         ReplaceCase{"abc", "", "z", {0, -1}, "abc", 0}));

TEST(ReplaceOccurrences, PatternAndReplacementMayLieInsideTheData)
{
    QByteArray data("abab");
    // Both point into data's own buffer, which the replacement reallocates.
    EXPECT_EQ(replaceOccurrencesOfBytes(data, data.constData(), 1, data.constData() + 1, 1, {0, 4}), 2);
    EXPECT_EQ(data, "bbbb");
}

TEST(ReplaceBytesInRanges, ReplacesEveryRangeWithTheSameBytes)
{
    QByteArray data("0123456789");
    const NSRange ranges[] = {{1, 2}, {5, 0}, {8, 2}};
    replaceBytesInRanges(data, ranges, 3, "--", 2);
    EXPECT_EQ(data, "0--34--567--");

    QByteArray unchanged("abc");
    const NSRange overlapping[] = {{0, 2}, {1, 1}};
    EXPECT_THROW(replaceBytesInRanges(unchanged, overlapping, 2, "x", 1), platform::Exception);
    const NSRange outside[] = {{2, 2}};
    EXPECT_THROW(replaceBytesInRanges(unchanged, outside, 1, "x", 1), platform::Exception);
    EXPECT_EQ(unchanged, "abc");
}

TEST(InsertData, InsertsBeforeTheIndex)
{
    QByteArray data("ad");
    insertData(data, "bc", 1);
    EXPECT_EQ(data, "abcd");
    insertBytes(data, data.constData(), 2, 4);
    EXPECT_EQ(data, "abcdab");
    EXPECT_THROW(insertData(data, "x", 7), platform::Exception);
}

TEST(ComponentsJoinedByData, PutsTheSeparatorBetweenEachTwo)
{
    EXPECT_EQ(componentsJoinedByData({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(componentsJoinedByData({"a"}, ", "), "a");
    EXPECT_EQ(componentsJoinedByData({}, ", "), "");
}
