#include "foundation/MVStringLines.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>

namespace {

using foundation::LineEnding;

constexpr auto LF = LineEnding::LF;
constexpr auto CR = LineEnding::CR;
constexpr auto CRLF = LineEnding::CRLF;

struct CountCase
{
    const char* text;
    qsizetype expected;
};

class LineCount : public testing::TestWithParam<CountCase> {};
TEST_P(LineCount, CountsEveryKindOfBreakOnce)
{
    EXPECT_EQ(foundation::lineCount(QString::fromUtf8(GetParam().text)), GetParam().expected) << GetParam().text;
}
INSTANTIATE_TEST_SUITE_P(Texts, LineCount,
                         testing::Values(CountCase{"", 0}, CountCase{"a", 1}, CountCase{"a\nb", 2},
                                         CountCase{"a\r\nb", 2}, CountCase{"a\rb", 2}, CountCase{"a\r", 2},
                                         CountCase{"a\n\n", 3}, CountCase{"\r\n\r\n", 3}, CountCase{"\n\r", 3}));

class WordCount : public testing::TestWithParam<CountCase> {};
TEST_P(WordCount, CountsRunsOfAlphanumerics)
{
    EXPECT_EQ(foundation::wordCount(QString::fromUtf8(GetParam().text)), GetParam().expected) << GetParam().text;
}
INSTANTIATE_TEST_SUITE_P(Texts, WordCount,
                         testing::Values(CountCase{"", 0}, CountCase{"hello world", 2}, CountCase{"  a,b;;c  ", 3},
                                         CountCase{"don't", 2}, CountCase{"x1y2", 1}, CountCase{"été 2024", 2},
                                         CountCase{"--- ...", 0}));

struct KindCase
{
    const char* text;
    LineEnding kind;
    qsizetype expected;
};

TEST(LineEnding, IsTheKindOfTheLastBreak)
{
    EXPECT_EQ(foundation::lineEnding(QStringLiteral("a\r\nb\n")), LF);
    EXPECT_EQ(foundation::lineEnding(QStringLiteral("a\nb\r\n")), CRLF);
    EXPECT_EQ(foundation::lineEnding(QStringLiteral("a\nb\r")), CR);
    EXPECT_EQ(foundation::lineEnding(QStringLiteral("abc")), LF);
    EXPECT_EQ(foundation::lineEnding(QString()), LF);
}

class LineCountWithLineEnding : public testing::TestWithParam<KindCase> {};
TEST_P(LineCountWithLineEnding, CountsOnlyThatKind)
{
    const KindCase& c = GetParam();
    EXPECT_EQ(foundation::lineCountWithLineEnding(QString::fromUtf8(c.text), c.kind), c.expected) << c.text;
}
INSTANTIATE_TEST_SUITE_P(Texts, LineCountWithLineEnding,
                         testing::Values(KindCase{"", LF, 1}, KindCase{"a\nb\nc", LF, 3}, KindCase{"a\r\nb", LF, 1},
                                         KindCase{"a\r\nb", CRLF, 2}, KindCase{"a\r\nb\rc", CR, 2},
                                         KindCase{"a\nb", static_cast<LineEnding>(7), 1}));

struct IndexCase
{
    const char* text;
    qsizetype argument;  // a line or an index
    std::optional<LineEnding> kind;
    qsizetype expected;
};

std::string name(const IndexCase& c)
{
    return testing::PrintToString(std::string(c.text)) + " " + std::to_string(c.argument)
           + (c.kind ? " kind " + std::to_string(int(*c.kind)) : std::string());
}

class IndexOfLine : public testing::TestWithParam<IndexCase> {};
TEST_P(IndexOfLine, FindsTheFirstCharacterOfTheLine)
{
    const IndexCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    const qsizetype index = c.kind ? foundation::indexOfLine(text, c.argument, *c.kind)
                                   : foundation::indexOfLine(text, c.argument);
    EXPECT_EQ(index, c.expected) << name(c);
}
INSTANTIATE_TEST_SUITE_P(
    Texts, IndexOfLine,
    testing::Values(IndexCase{"a\r\nb", 2, {}, 3}, IndexCase{"a\nb", 5, {}, 3}, IndexCase{"abc", 2, {}, 3},
                    IndexCase{"", 3, {}, 0}, IndexCase{"a\nb", 1, {}, 0}, IndexCase{"a\nb", -4, {}, 0},
                    // The first break's kind decides; the CR LF in the middle is not a line break then.
                    IndexCase{"a\nb\r\nc\nd", 3, {}, 7},
                    IndexCase{"a\nb", 2, LF, 2}, IndexCase{"a\nb", 3, LF, 4}, IndexCase{"a\nb", 2, CR, 4},
                    IndexCase{"", 2, LF, 0}, IndexCase{"a\r\nb\r\nc", 3, CRLF, 6}));

class LineCountAtIndex : public testing::TestWithParam<IndexCase> {};
TEST_P(LineCountAtIndex, CountsBreaksBeforeTheIndex)
{
    const IndexCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    const qsizetype line = c.kind ? foundation::lineCountAtIndex(text, c.argument, *c.kind)
                                  : foundation::lineCountAtIndex(text, c.argument);
    EXPECT_EQ(line, c.expected) << name(c);
}
INSTANTIATE_TEST_SUITE_P(
    Texts, LineCountAtIndex,
    testing::Values(IndexCase{"", 0, {}, 1}, IndexCase{"a\nb", 0, {}, 1}, IndexCase{"a\nb", 1, {}, 1},
                    IndexCase{"a\nb", 2, {}, 2}, IndexCase{"a\r\nb", 2, {}, 2}, IndexCase{"a\nb\r\nc", 5, {}, 2},
                    // With a given kind a break counts once its last character lies before the index, and the
                    // first character is always looked at.
                    IndexCase{"\nabc", 0, LF, 2}, IndexCase{"a\r\nb", 2, CRLF, 1}, IndexCase{"a\r\nb", 3, CRLF, 2},
                    IndexCase{"a\nb\nc", 4, LF, 3}, IndexCase{"a\nb", 3, CR, 1}, IndexCase{"", 0, LF, 1}));

TEST(LineCountAtIndex, RefusesAnIndexOutsideTheText)
{
    EXPECT_THROW(foundation::lineCountAtIndex(QStringLiteral("ab"), 3), platform::Exception);
    EXPECT_THROW(foundation::lineCountAtIndex(QStringLiteral("ab"), -1, LF), platform::Exception);
}

TEST(LineAndCharacterPosition, ExpandsTabsAndCountsColumnsFromOne)
{
    EXPECT_EQ(foundation::lineAndCharacterPositionAtIndex(QStringLiteral("a\n\tbc"), 4, 4), NSMakeRange(2, 6));
    EXPECT_EQ(foundation::lineAndCharacterPositionAtIndex(QStringLiteral("abc"), 0, 4), NSMakeRange(1, 1));
    EXPECT_EQ(foundation::lineAndCharacterPositionAtIndex(QStringLiteral("ab\tc"), 4, 8), NSMakeRange(1, 12));
    EXPECT_EQ(foundation::lineAndCharacterPositionAtIndex(QStringLiteral("a\r\n\tb"), 5, 2, CRLF), NSMakeRange(2, 4));
    EXPECT_EQ(foundation::lineAndCharacterPositionAtIndex(QStringLiteral("a\nb"), 3, 2, CR), NSMakeRange(1, 4));
}

TEST(LineAndCharacterPosition, PlainColumnCountsFromZero)
{
    EXPECT_EQ(foundation::lineAndCharacterPositionAtIndex(QStringLiteral("ab\ncd"), 4, LF), NSMakeRange(2, 1));
    EXPECT_EQ(foundation::lineAndCharacterPositionAtIndex(QStringLiteral("ab\ncd"), 1, LF), NSMakeRange(1, 1));
    // Index 0 of a text that starts with a break is on line 2, which starts after it: the column stays 0.
    EXPECT_EQ(foundation::lineAndCharacterPositionAtIndex(QStringLiteral("\nabc"), 0, LF), NSMakeRange(2, 0));
}

struct NormalizeCase
{
    const char* text;
    LineEnding kind;
    const char* expected;
};

class NormalizeLineEndings : public testing::TestWithParam<NormalizeCase> {};
TEST_P(NormalizeLineEndings, WritesOneKindOfBreak)
{
    const NormalizeCase& c = GetParam();
    EXPECT_EQ(foundation::stringByNormalizingLineEndings(QString::fromUtf8(c.text), c.kind),
              QString::fromUtf8(c.expected));
}
INSTANTIATE_TEST_SUITE_P(Texts, NormalizeLineEndings,
                         testing::Values(NormalizeCase{"a\r\nb\rc\nd", LF, "a\nb\nc\nd"},
                                         NormalizeCase{"a\r\nb\rc\nd", CR, "a\rb\rc\rd"},
                                         NormalizeCase{"a\r\nb\rc\nd", CRLF, "a\r\nb\r\nc\r\nd"},
                                         NormalizeCase{"a\r\nb\rc", static_cast<LineEnding>(9), "a\nb\nc"},
                                         NormalizeCase{"\n\r", CRLF, "\r\n\r\n"},
                                         NormalizeCase{"\r\r\n", CRLF, "\r\n\r\n"}, NormalizeCase{"", CR, ""}));

}  // namespace
