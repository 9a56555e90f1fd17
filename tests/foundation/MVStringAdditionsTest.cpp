#include "foundation/MVStringAdditions.h"

#include "platform/Exception.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace foundation;

std::string text(const QString& s) { return testing::PrintToString(s.toStdString()); }

TEST(CharacterSets, PredefinedSetsFollowUnicodeCategories)
{
    const NSCharacterSet whitespace = NSCharacterSet::whitespaceCharacterSet();
    EXPECT_TRUE(whitespace.characterIsMember(u' '));
    EXPECT_TRUE(whitespace.characterIsMember(u'\t'));
    EXPECT_TRUE(whitespace.characterIsMember(QChar(0x00A0)));
    EXPECT_FALSE(whitespace.characterIsMember(u'\n'));
    const NSCharacterSet newlines = NSCharacterSet::newlineCharacterSet();
    EXPECT_TRUE(newlines.characterIsMember(u'\r'));
    EXPECT_TRUE(newlines.characterIsMember(QChar(0x2028)));
    EXPECT_FALSE(newlines.characterIsMember(u' '));
    const NSCharacterSet alphanumeric = NSCharacterSet::alphanumericCharacterSet();
    EXPECT_TRUE(alphanumeric.characterIsMember(u'é'));
    EXPECT_TRUE(alphanumeric.characterIsMember(QChar(0x0301)));  // a combining mark
    EXPECT_TRUE(alphanumeric.longCharacterIsMember(U'\U0001D7D8'));  // a mathematical digit
    EXPECT_FALSE(alphanumeric.characterIsMember(u'-'));
    EXPECT_TRUE(alphanumeric.invertedSet().characterIsMember(u'-'));
    const NSCharacterSet given = NSCharacterSet::characterSetWithCharactersInString(QStringLiteral("a😀"));
    EXPECT_TRUE(given.longCharacterIsMember(U'😀'));
    EXPECT_FALSE(given.longCharacterIsMember(U'b'));
}

// ---- Characters ----

TEST(CharacterRemoval, AllThreeNamesAndTheInPlaceFormAgree)
{
    const NSCharacterSet digits = NSCharacterSet::decimalDigitCharacterSet();
    const QString input = QStringLiteral("a1b22c3");
    EXPECT_EQ(mv_stringByDeletingCharactersInSet(input, digits), QStringLiteral("abc"));
    EXPECT_EQ(mv_stringByRemovingCharactersInSet(input, digits), QStringLiteral("abc"));
    EXPECT_EQ(stringByDeletingCharactersInSet(input, digits), QStringLiteral("abc"));
    QString inPlace = input;
    deleteCharactersInSet(inPlace, digits);
    EXPECT_EQ(inPlace, QStringLiteral("abc"));
    // A surrogate pair is one character: both halves go together.
    EXPECT_EQ(stringByDeletingCharactersInSet(QStringLiteral("x😀y"),
                                              NSCharacterSet::characterSetWithCharactersInString(QStringLiteral("😀"))),
              QStringLiteral("xy"));
    EXPECT_EQ(stringByRemovingCharactersInString(QStringLiteral("hello world"), QStringLiteral("lo")),
              QStringLiteral("he wrd"));
}

struct SplitCase
{
    const char* input;
    const char* separators;
    QStringList expected;
};

class SeparatedByCharacters : public testing::TestWithParam<SplitCase> {};
TEST_P(SeparatedByCharacters, DropsEmptyPieces)
{
    const SplitCase& c = GetParam();
    EXPECT_EQ(componentsSeparatedByCharactersInString(QString::fromUtf8(c.input), QString::fromUtf8(c.separators)),
              c.expected)
        << c.input;
}
INSTANTIATE_TEST_SUITE_P(Texts, SeparatedByCharacters,
                         testing::Values(SplitCase{",,a;b,", ",;", {"a", "b"}}, SplitCase{"abc", ",", {"abc"}},
                                         SplitCase{"", ",", {""}}, SplitCase{",,", ",", {}},
                                         SplitCase{"a b\tc", " \t", {"a", "b", "c"}}));

TEST(Trimming, TrimsEachComponentAtBothEnds)
{
    const NSCharacterSet spaces = NSCharacterSet::whitespaceCharacterSet();
    EXPECT_EQ(componentsSeparatedByString(QStringLiteral(" a , b ,c,  "), QStringLiteral(","), spaces),
              (QStringList{"a", "b", "c", ""}));
    EXPECT_EQ(stringsByTrimmingCharactersInSet({QStringLiteral("\t x y \t"), QStringLiteral("z")}, spaces),
              (QStringList{"x y", "z"}));
}

struct RewriteCase
{
    const char* input;
    const char* expected;
};

class Unescape : public testing::TestWithParam<RewriteCase> {};
TEST_P(Unescape, ResolvesBackslashPairsLeftToRight)
{
    EXPECT_EQ(stringByUnescapingString(QString::fromUtf8(GetParam().input)), QString::fromUtf8(GetParam().expected));
}
INSTANTIATE_TEST_SUITE_P(Texts, Unescape,
                         testing::Values(RewriteCase{"a\\nb", "a\nb"}, RewriteCase{"\\\\", "\\"},
                                         RewriteCase{"\\t\\r\\q", "\t\rq"}, RewriteCase{"end\\", "end\\"},
                                         RewriteCase{"\\\\n", "\\n"}, RewriteCase{"", ""}));

// ---- Searching and replacing ----

struct OccurrenceCase
{
    const char* text;
    const char* target;
    NSStringCompareOptions options;
    qsizetype count;
    QList<NSRange> ranges;
};

class Occurrences : public testing::TestWithParam<OccurrenceCase> {};
TEST_P(Occurrences, CountOverlappingAndListDisjoint)
{
    const OccurrenceCase& c = GetParam();
    const QString t = QString::fromUtf8(c.text), target = QString::fromUtf8(c.target);
    EXPECT_EQ(numberOfOccurrencesOfString(t, target, c.options), c.count);
    const QList<NSRange> ranges = occurrencesOfString(t, target, c.options);
    ASSERT_EQ(ranges.size(), c.ranges.size());
    for (qsizetype i = 0; i < ranges.size(); ++i)
        EXPECT_EQ(ranges[i], c.ranges[i]) << "match " << i;
}
INSTANTIATE_TEST_SUITE_P(
    Texts, Occurrences,
    testing::Values(OccurrenceCase{"aaaa", "aa", 0, 3, {{0, 2}, {2, 2}}},
                    OccurrenceCase{"aaaa", "aa", NSBackwardsSearch, 1, {{2, 2}, {0, 2}}},
                    OccurrenceCase{"abcabc", "bc", 0, 2, {{1, 2}, {4, 2}}},
                    OccurrenceCase{"AbAB", "ab", NSCaseInsensitiveSearch, 2, {{0, 2}, {2, 2}}},
                    OccurrenceCase{"AbAB", "ab", 0, 0, {}}, OccurrenceCase{"abc", "", 0, 0, {}},
                    OccurrenceCase{"abc", "abcd", 0, 0, {}},
                    OccurrenceCase{"abab", "ab", NSAnchoredSearch, 1, {{0, 2}, {2, 2}}}));

TEST(PrefixingLines, EndsEveryPieceWithALineFeed)
{
    EXPECT_EQ(stringByPrefixingLinesWith(QStringLiteral("a\nb"), QStringLiteral("> ")), QStringLiteral("> a\n> b\n"));
    EXPECT_EQ(stringByPrefixingLinesWith(QStringLiteral("a\n"), QStringLiteral("-")), QStringLiteral("-a\n-\n"));
    EXPECT_EQ(stringByPrefixingLinesWith(QString(), QStringLiteral("-")), QStringLiteral("-\n"));
}

struct CompareCase
{
    const char* text;
    const char* argument;
    NSStringCompareOptions options;
    bool contains, prefix, suffix;
};

class Comparisons : public testing::TestWithParam<CompareCase> {};
TEST_P(Comparisons, HonourTheOptions)
{
    const CompareCase& c = GetParam();
    const QString t = QString::fromUtf8(c.text), a = QString::fromUtf8(c.argument);
    EXPECT_EQ(containsString(t, a, c.options), c.contains) << c.text << " / " << c.argument;
    EXPECT_EQ(hasPrefix(t, a, c.options), c.prefix) << c.text << " / " << c.argument;
    EXPECT_EQ(hasSuffix(t, a, c.options), c.suffix) << c.text << " / " << c.argument;
    if (c.options == NSCaseInsensitiveSearch) {
        EXPECT_EQ(mv_caseInsensitiveContainsString(t, a), c.contains);
        EXPECT_EQ(hasCaseInsensitivePrefix(t, a), c.prefix);
        EXPECT_EQ(hasCaseInsensitiveSuffix(t, a), c.suffix);
    }
}
INSTANTIATE_TEST_SUITE_P(
    Texts, Comparisons,
    testing::Values(CompareCase{"Recording.mov", "recording", NSCaseInsensitiveSearch, true, true, false},
                    CompareCase{"Recording.mov", "recording", 0, false, false, false},
                    CompareCase{"Recording.mov", ".MOV", NSCaseInsensitiveSearch, true, false, true},
                    CompareCase{"abc", "abcd", NSCaseInsensitiveSearch, false, false, false},
                    CompareCase{"abc", "", NSCaseInsensitiveSearch, false, true, true},
                    CompareCase{"ÉTÉ", "été", NSCaseInsensitiveSearch, true, true, true}));

TEST(PrefixAndSuffixRemoval, RemoveOnlyWhatIsThere)
{
    EXPECT_EQ(mv_stringByRemovingPrefix(QStringLiteral("Hello"), QStringLiteral("he"), NSCaseInsensitiveSearch),
              QStringLiteral("llo"));
    EXPECT_EQ(mv_stringByRemovingPrefix(QStringLiteral("Hello"), QStringLiteral("he"), 0), QStringLiteral("Hello"));
    EXPECT_EQ(mv_stringByRemovingSuffix(QStringLiteral("file.TXT"), QStringLiteral(".txt"), NSCaseInsensitiveSearch),
              QStringLiteral("file"));
    EXPECT_EQ(mv_stringByRemovingSuffix(QStringLiteral("x"), QStringLiteral("long"), 0), QStringLiteral("x"));
    // Everything from the last occurrence on goes, even what follows it.
    EXPECT_EQ(stringByDeletingSuffix(QStringLiteral("a.b.c"), QStringLiteral(".")), QStringLiteral("a.b"));
    EXPECT_EQ(stringByDeletingSuffix(QStringLiteral("abc"), QStringLiteral("x")), QStringLiteral("abc"));
}

struct SqueezeCase
{
    const char* text;
    const char* target;
    NSStringCompareOptions options;
    const char* expected;
};

class Squeeze : public testing::TestWithParam<SqueezeCase> {};
TEST_P(Squeeze, CollapsesRuns)
{
    const SqueezeCase& c = GetParam();
    EXPECT_EQ(stringBySqueezingOccurrencesOfString(QString::fromUtf8(c.text), QString::fromUtf8(c.target), c.options),
              QString::fromUtf8(c.expected));
}
INSTANTIATE_TEST_SUITE_P(Texts, Squeeze,
                         testing::Values(SqueezeCase{"two    words", " ", 0, "two words"},
                                         SqueezeCase{"xxAxxx", "x", 0, "xAx"},
                                         SqueezeCase{"aAaA", "a", NSCaseInsensitiveSearch, "a"},
                                         SqueezeCase{"a//b///c", "//", 0, "a//b///c"},
                                         SqueezeCase{"a////b", "//", 0, "a//b"},
                                         SqueezeCase{"abc", "", 0, "abc"}));

TEST(ReplacingWithHandler, HandsOverEachMatchInsideTheRange)
{
    const QString input = QStringLiteral("one two One");
    std::vector<std::pair<qsizetype, qsizetype>> seen;
    const QString result = stringByReplacingOccurrencesOfString(
        input, QStringLiteral("one"), NSCaseInsensitiveSearch | NSBackwardsSearch, {0, input.size()},
        [&](const QString& match, qsizetype location, qsizetype length) {
            seen.emplace_back(location, length);
            return match.toUpper();
        });
    EXPECT_EQ(result, QStringLiteral("ONE two ONE"));
    EXPECT_EQ(seen, (std::vector<std::pair<qsizetype, qsizetype>>{{0, 3}, {8, 3}}));

    const auto star = [](const QString&, qsizetype, qsizetype) { return QStringLiteral("*"); };
    EXPECT_EQ(stringByReplacingOccurrencesOfString(input, QStringLiteral("One"), 0, {4, 7}, star),
              QStringLiteral("one two *"));
    EXPECT_EQ(stringByReplacingOccurrencesOfString(input, QStringLiteral("o"), 0, {0, 5}, star),
              QStringLiteral("*ne two One"));
}

TEST(ReplacingWithHandler, RefusesAMissingHandlerAndARangeOutsideTheText)
{
    const QString input = QStringLiteral("abc");
    EXPECT_THROW(stringByReplacingOccurrencesOfString(input, QStringLiteral("a"), 0, {0, 3}, {}), platform::Exception);
    const auto same = [](const QString& m, qsizetype, qsizetype) { return m; };
    EXPECT_THROW(stringByReplacingOccurrencesOfString(input, QStringLiteral("a"), 0, {2, 2}, same), platform::Exception);
    EXPECT_THROW(stringByReplacingOccurrencesOfString(input, QStringLiteral("a"), 0, {-1, 1}, same), platform::Exception);
}

TEST(Words, FirstWordSkipsSpacesAndLineBreaks)
{
    EXPECT_EQ(firstWord(QStringLiteral("  hello world")), QStringLiteral("hello"));
    EXPECT_EQ(firstWord(QStringLiteral("\n\tx")), QStringLiteral("x"));
    EXPECT_EQ(firstWord(QStringLiteral("word")), QStringLiteral("word"));
    EXPECT_EQ(firstWord(QStringLiteral(" \n ")), std::nullopt);
    EXPECT_EQ(firstWord(QString()), std::nullopt);
    EXPECT_TRUE(isCaseInsensitiveEqual(QStringLiteral("Hello"), QStringLiteral("hELLO")));
    EXPECT_FALSE(isCaseInsensitiveEqual(QStringLiteral("Hello"), QStringLiteral("Hell")));
}

// ---- Regular expressions ----

TEST(Regex, MatchedGroup)
{
    EXPECT_EQ(mv_matchedStringForRegex(QStringLiteral("version 1.2.3"), QStringLiteral("(\\d+)\\.(\\d+)"), 2, 0),
              QStringLiteral("2"));
    EXPECT_EQ(mv_matchedStringForRegex(QStringLiteral("version 1.2.3"), QStringLiteral("(\\d+)\\.(\\d+)"), 0, 0),
              QStringLiteral("1.2"));
    EXPECT_EQ(mv_matchedStringForRegex(QStringLiteral("no digits"), QStringLiteral("(\\d+)"), 1, 0), std::nullopt);
    // A group that took no part is nothing; one that matched empty text is the empty text.
    EXPECT_EQ(mv_matchedStringForRegex(QStringLiteral("ab"), QStringLiteral("a(x)?b"), 1, 0), std::nullopt);
    EXPECT_EQ(mv_matchedStringForRegex(QStringLiteral("ab"), QStringLiteral("a(x*)b"), 1, 0), QString(""));
    EXPECT_EQ(mv_matchedStringForRegex(QStringLiteral("ABC"), QStringLiteral("b"), 0, NSRegularExpressionCaseInsensitive),
              QStringLiteral("B"));
    EXPECT_EQ(mv_matchedStringForRegex(QStringLiteral("a.b"), QStringLiteral("."), 0, NSRegularExpressionIgnoreMetacharacters),
              QStringLiteral("."));
}

TEST(Regex, BadPatternsAndGroupsRaise)
{
    try {
        mv_matchedStringForRegex(QStringLiteral("x"), QStringLiteral("(unclosed"), 0, 0);
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.name(), platform::NSInvalidArgumentException);
        EXPECT_EQ(e.reason(), QStringLiteral("Invalid regex pattern"));
    }
    EXPECT_THROW(mv_stringByReplacingRegex(QStringLiteral("x"), QStringLiteral("[a-"), 0, 0, QString()),
                 platform::Exception);
    EXPECT_THROW(mv_stringByReplacingOccurrencesOfRegex(QStringLiteral("x"), QStringLiteral("(a)"), 2, 0, QString()),
                 platform::Exception);
}

TEST(Regex, ReplacesTheGroupOfTheFirstMatch)
{
    EXPECT_EQ(mv_stringByReplacingRegex(QStringLiteral("a1b2"), QStringLiteral("[a-z](\\d)"), 1, 0, QStringLiteral("#")),
              QStringLiteral("a#b2"));
    EXPECT_EQ(mv_stringByReplacingRegex(QStringLiteral("abc"), QStringLiteral("(\\d)"), 1, 0, QStringLiteral("#")),
              QStringLiteral("abc"));
}

struct RegexAllCase
{
    const char* name;
    const char* text;
    const char* pattern;
    int group;
    const char* replacement;
    const char* expected;
};

class RegexEverywhere : public testing::TestWithParam<RegexAllCase> {};
TEST_P(RegexEverywhere, GoesOnAfterEachInsertion)
{
    const RegexAllCase& c = GetParam();
    EXPECT_EQ(mv_stringByReplacingOccurrencesOfRegex(QString::fromUtf8(c.text), QString::fromUtf8(c.pattern), c.group,
                                                     0, QString::fromUtf8(c.replacement)),
              QString::fromUtf8(c.expected));
}
INSTANTIATE_TEST_SUITE_P(
    Texts, RegexEverywhere,
    testing::Values(RegexAllCase{"EveryDigit", "a1b2c3", "(\\d)", 1, "#", "a#b#c#"},
                    // The search resumes after the inserted text, inside the old match.
                    RegexAllCase{"ResumesAfterInsertion", "aaa", "(a)a", 1, "b", "bba"},
                    RegexAllCase{"CaretMatchesAtThePosition", "aaa", "^a", 0, "b", "bbb"},
                    // Empty groups at the position used to be found there forever.
                    RegexAllCase{"EmptyMatchInsertion", "ab", "(x*)", 1, "y", "yayb"},
                    RegexAllCase{"EmptyGroupInsideMatch", "aa", "(x*)a", 1, "y", "yaya"},
                    RegexAllCase{"EmptyMatchRemoval", "ab", "(x*)", 1, "", "ab"},
                    RegexAllCase{"GroupTookNoPart", "ab", "a(x)?", 1, "#", "ab"}),
    [](const testing::TestParamInfo<RegexAllCase>& info) { return std::string(info.param.name); });

// ---- Hexadecimal and Base32 ----

TEST(HexDigitPairs, ReadPairsAfterDroppingLineBreaksAndSpaces)
{
    EXPECT_EQ(dataFromHexDigitPairs(QStringLiteral("0a fF\r\n10")), QByteArray("\x0A\xFF\x10"));
    EXPECT_EQ(dataFromHexDigitPairs(QStringLiteral("zz01")), QByteArray("\x00\x01", 2));
    EXPECT_EQ(dataFromHexDigitPairs(QStringLiteral("1G")), QByteArray("\x00", 1));
    EXPECT_EQ(dataFromHexDigitPairs(QStringLiteral("abc")), std::nullopt);
    EXPECT_EQ(dataFromHexDigitPairs(QStringLiteral(" \n")), std::nullopt);
    EXPECT_EQ(dataFromHexDigitPairs(QString()), std::nullopt);
}

struct Base32Case
{
    QByteArray data;
    const char* text;
};

class Base32 : public testing::TestWithParam<Base32Case> {};
TEST_P(Base32, EncodesLeastSignificantBitFirstAndBack)
{
    const Base32Case& c = GetParam();
    EXPECT_EQ(stringFromBase32Data(c.data), QString::fromLatin1(c.text));
    EXPECT_EQ(base32Data(QString::fromLatin1(c.text)), c.data);
}
INSTANTIATE_TEST_SUITE_P(Data, Base32,
                         testing::Values(Base32Case{QByteArray("\xFF"), "Z7"}, Base32Case{QByteArray(), ""},
                                         Base32Case{QByteArray("\x01"), "10"},
                                         Base32Case{QByteArray("\x00\x01", 2), "0800"},
                                         Base32Case{QByteArray("\xFF\xFF\xFF\xFF\xFF"), "ZZZZZZZZ"}));

TEST(Base32, DecodingSkipsSeparatorsAndRefusesOtherCharacters)
{
    EXPECT_EQ(base32Data(QStringLiteral("z7")), QByteArray("\xFF"));
    EXPECT_EQ(base32Data(QStringLiteral("Z-7 \r\n")), QByteArray("\xFF"));
    EXPECT_EQ(base32Data(QStringLiteral("ZU")), std::nullopt);
    EXPECT_EQ(base32Data(QStringLiteral("I")), std::nullopt);
    EXPECT_EQ(base32Data(QStringLiteral("Z\u00e9")), std::nullopt);
    EXPECT_EQ(QByteArray(ENCODE_TABLE), QByteArray("0123456789ABCDEFGHJKMNPQRSTVWXYZ"));
}

TEST(Base32, RandomDataRoundTrips)
{
    std::mt19937 random(5);
    for (int n = 0; n < 40; ++n) {
        QByteArray data;
        for (int i = 0; i < n; ++i)
            data.append(char(random()));
        const QString encoded = stringFromBase32Data(data);
        EXPECT_EQ(encoded.size(), (8 * n + 4) / 5);
        EXPECT_EQ(base32Data(encoded), data) << n;
    }
}

// ---- Plain functions ----

TEST(OSType, ReadsMostSignificantByteFirstAndStopsAtZero)
{
    EXPECT_EQ(MVStringForOSType(0x61766331), QStringLiteral("avc1"));
    EXPECT_EQ(MVStringForOSType(0x61760031), QStringLiteral("av"));
    EXPECT_EQ(MVStringForOSType(0), QString());
    EXPECT_EQ(MVStringForOSType(0xA96E616D), QStringLiteral("©nam"));
}

TEST(UUID, IsUpperCaseEightFourFourFourTwelveAndNew)
{
    const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString first = NSStringUUID();
    EXPECT_TRUE(form.match(first).hasMatch()) << text(first);
    EXPECT_NE(first, NSStringUUID());
}

}  // namespace
