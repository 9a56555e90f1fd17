#include "foundation/MVStringEncoding.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray data;
    for (int v : values)
        data.append(char(v));
    return data;
}

struct GuessCase
{
    const char* name;
    QByteArray data;
    CFStringEncoding quick;
    CFStringEncoding guess;
};

class EncodingGuess : public testing::TestWithParam<GuessCase> {};
TEST_P(EncodingGuess, ReadsMarksThenTriesDecoding)
{
    const GuessCase& c = GetParam();
    EXPECT_EQ(foundation::quicklyGuessStringEncodingForData(c.data), c.quick);
    EXPECT_EQ(foundation::guessStringEncodingForData(c.data), c.guess);
}
INSTANTIATE_TEST_SUITE_P(
    Data, EncodingGuess,
    testing::Values(
        GuessCase{"Utf32LeMark", bytes({0xFF, 0xFE, 0, 0}), kCFStringEncodingUTF32LE, kCFStringEncodingUTF32LE},
        GuessCase{"Utf16LeMark", bytes({0xFF, 0xFE, 0x41, 0}), kCFStringEncodingUTF16LE, kCFStringEncodingUTF16LE},
        GuessCase{"Utf32BeMark", bytes({0, 0, 0xFE, 0xFF}), kCFStringEncodingUTF32BE, kCFStringEncodingUTF32BE},
        GuessCase{"Utf8Mark", bytes({0xEF, 0xBB, 0xBF, 0x41}), kCFStringEncodingUTF8, kCFStringEncodingUTF8},
        GuessCase{"Utf16BeMark", bytes({0xFE, 0xFF, 0, 0x41}), kCFStringEncodingUTF16BE, kCFStringEncodingUTF16BE},
        GuessCase{"Empty", QByteArray(), kCFStringEncodingInvalidId, kCFStringEncodingUTF8},
        GuessCase{"OneByte", bytes({0xFF}), kCFStringEncodingInvalidId, kCFStringEncodingMacRoman},
        GuessCase{"Utf16LeByZeros", bytes({0x41, 0, 0x42, 0}), kCFStringEncodingInvalidId, kCFStringEncodingUTF16LE},
        GuessCase{"Utf16BeByZeros", bytes({0, 0x41, 0, 0x42}), kCFStringEncodingInvalidId, kCFStringEncodingUTF16BE},
        // Odd length does not decode as UTF-16, and "A", NUL, "B" is valid UTF-8.
        GuessCase{"OddLengthFallsToUtf8", bytes({0x41, 0, 0x42}), kCFStringEncodingInvalidId, kCFStringEncodingUTF8},
        GuessCase{"TwoBytesAreNotEnoughForUtf16", bytes({0x41, 0}), kCFStringEncodingInvalidId, kCFStringEncodingUTF8},
        GuessCase{"Utf8", QByteArray("caf\xC3\xA9"), kCFStringEncodingInvalidId, kCFStringEncodingUTF8},
        GuessCase{"NotUtf8", QByteArray("caf\xE9"), kCFStringEncodingInvalidId, kCFStringEncodingMacRoman}),
    [](const testing::TestParamInfo<GuessCase>& info) { return std::string(info.param.name); });

struct DecodeCase
{
    const char* name;
    QByteArray data;
    NSStringEncoding encoding;
    std::optional<QString> expected;
};

class StringWithData : public testing::TestWithParam<DecodeCase> {};
TEST_P(StringWithData, DecodesOrRefuses)
{
    const DecodeCase& c = GetParam();
    EXPECT_EQ(foundation::stringWithData(c.data, c.encoding), c.expected);
}
INSTANTIATE_TEST_SUITE_P(
    Data, StringWithData,
    testing::Values(
        DecodeCase{"Utf8", QByteArray("caf\xC3\xA9"), NSUTF8StringEncoding, QStringLiteral("café")},
        DecodeCase{"Utf8Empty", QByteArray(""), NSUTF8StringEncoding, QString()},
        DecodeCase{"Utf8DropsMark", QByteArray("\xEF\xBB\xBF" "a"), NSUTF8StringEncoding, QStringLiteral("a")},
        DecodeCase{"Utf8Truncated", QByteArray("a\xC3"), NSUTF8StringEncoding, std::nullopt},
        DecodeCase{"Utf8EncodedSurrogate", QByteArray("\xED\xA0\x80"), NSUTF8StringEncoding, std::nullopt},
        DecodeCase{"Latin1", QByteArray("\xE9"), NSISOLatin1StringEncoding, QStringLiteral("é")},
        DecodeCase{"AsciiRefusesHighBytes", QByteArray("\xE9"), NSASCIIStringEncoding, std::nullopt},
        DecodeCase{"MacRoman", QByteArray("\x8E"), NSMacOSRomanStringEncoding, QStringLiteral("é")},
        DecodeCase{"Windows1252", QByteArray("\x80"), NSWindowsCP1252StringEncoding, QStringLiteral("€")},
        DecodeCase{"ShiftJis", QByteArray("\x82\xA0"), NSShiftJISStringEncoding, QStringLiteral("あ")},
        DecodeCase{"Utf16LittleMark", bytes({0xFF, 0xFE, 0x41, 0}), NSUTF16StringEncoding, QStringLiteral("A")},
        DecodeCase{"Utf16BigMark", bytes({0xFE, 0xFF, 0, 0x41}), NSUTF16StringEncoding, QStringLiteral("A")},
        DecodeCase{"Utf16UnmarkedIsLittle", bytes({0x41, 0}), NSUTF16StringEncoding, QStringLiteral("A")},
        DecodeCase{"Utf16BigEndian", bytes({0, 0x41}), NSUTF16BigEndianStringEncoding, QStringLiteral("A")},
        DecodeCase{"Utf16OddLength", bytes({0x41}), NSUTF16LittleEndianStringEncoding, std::nullopt},
        DecodeCase{"Utf16LoneSurrogate", bytes({0, 0xD8}), NSUTF16LittleEndianStringEncoding, std::nullopt},
        DecodeCase{"Utf32LittleEndian", bytes({0x41, 0, 0, 0}), NSUTF32LittleEndianStringEncoding, QStringLiteral("A")},
        DecodeCase{"Utf32BeyondUnicode", bytes({0, 0, 0x11, 0}), NSUTF32LittleEndianStringEncoding, std::nullopt},
        DecodeCase{"Utf32BigMark", bytes({0, 0, 0xFE, 0xFF, 0, 1, 0xD1, 0x1E}), NSUTF32StringEncoding,
                   QStringLiteral("\U0001D11E")},
        DecodeCase{"NotUnderstood", QByteArray("a"), 6, std::nullopt}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

struct EncodeCase
{
    const char* name;
    QString text;
    CFStringEncoding encoding;
    bool addBOM;
    QByteArray expected;
};

class DataUsingEncoding : public testing::TestWithParam<EncodeCase> {};
TEST_P(DataUsingEncoding, EncodesWithoutLoss)
{
    const EncodeCase& c = GetParam();
    EXPECT_EQ(foundation::dataUsingCFStringEncoding(c.text, c.encoding, c.addBOM).toHex(' '), c.expected.toHex(' '));
}
INSTANTIATE_TEST_SUITE_P(
    Texts, DataUsingEncoding,
    testing::Values(
        EncodeCase{"Utf8WithMark", QStringLiteral("é"), kCFStringEncodingUTF8, true, bytes({0xEF, 0xBB, 0xBF, 0xC3, 0xA9})},
        EncodeCase{"Utf16IsLittleEndian", QStringLiteral("A"), kCFStringEncodingUTF16, false, bytes({0x41, 0})},
        EncodeCase{"Utf16WithMark", QStringLiteral("A"), kCFStringEncodingUTF16, true, bytes({0xFF, 0xFE, 0x41, 0})},
        EncodeCase{"Utf16BeWithMark", QStringLiteral("A"), kCFStringEncodingUTF16BE, true, bytes({0xFE, 0xFF, 0, 0x41})},
        EncodeCase{"Utf32BeWithMark", QStringLiteral("A"), kCFStringEncodingUTF32BE, true,
                   bytes({0, 0, 0xFE, 0xFF, 0, 0, 0, 0x41})},
        EncodeCase{"Utf32SurrogatePair", QStringLiteral("\U0001D11E"), kCFStringEncodingUTF32, false,
                   bytes({0x1E, 0xD1, 1, 0})},
        EncodeCase{"Latin1CannotHoldEuro", QStringLiteral("€"), kCFStringEncodingISOLatin1, false, QByteArray()},
        EncodeCase{"Windows1252Euro", QStringLiteral("€"), kCFStringEncodingWindowsLatin1, false, bytes({0x80})},
        EncodeCase{"NoMarkForMacRoman", QStringLiteral("A"), kCFStringEncodingMacRoman, true, QByteArray("A")},
        EncodeCase{"EmptyTextKeepsMark", QString(), kCFStringEncodingUTF8, true, bytes({0xEF, 0xBB, 0xBF})},
        EncodeCase{"LoneSurrogate", QString(QChar(0xD800)), kCFStringEncodingUTF8, false, QByteArray()},
        EncodeCase{"Iso2022JpEndsInAscii", QStringLiteral("あ"), kCFStringEncodingISO_2022_JP, false,
                   QByteArray("\x1B$B$\"\x1B(B")},
        EncodeCase{"NotUnderstood", QStringLiteral("A"), 0x7777, false, QByteArray()}),
    [](const testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

TEST(ByteOrderMarks, HaveTheLengthsAndBytesOfTheirEncodings)
{
    struct Mark { CFStringEncoding encoding; QByteArray bytes; };
    const Mark marks[] = {
        {kCFStringEncodingUTF16, bytes({0xFF, 0xFE})},        {kCFStringEncodingUTF16LE, bytes({0xFF, 0xFE})},
        {kCFStringEncodingUTF16BE, bytes({0xFE, 0xFF})},      {kCFStringEncodingUTF8, bytes({0xEF, 0xBB, 0xBF})},
        {kCFStringEncodingUTF32, bytes({0xFF, 0xFE, 0, 0})},  {kCFStringEncodingUTF32LE, bytes({0xFF, 0xFE, 0, 0})},
        {kCFStringEncodingUTF32BE, bytes({0, 0, 0xFE, 0xFF})}, {kCFStringEncodingMacRoman, QByteArray()},
        {kCFStringEncodingASCII, QByteArray()},
    };
    for (const Mark& m : marks) {
        SCOPED_TRACE(m.encoding);
        EXPECT_EQ(foundation::lengthOfBOMForEncoding(m.encoding), m.bytes.size());
        std::array<quint8, 4> buffer{0xAA, 0xAA, 0xAA, 0xAA};
        EXPECT_EQ(foundation::BOMForEncoding(m.encoding, buffer), !m.bytes.isEmpty());
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), m.bytes.size()), m.bytes);
    }
}

TEST(EncodingConversion, KeepsOnlyWhatTheTargetCanHold)
{
    EXPECT_EQ(foundation::convertStringFromEncoding(QStringLiteral("café"), kCFStringEncodingUTF8,
                                                    kCFStringEncodingASCII),
              std::nullopt);
    EXPECT_EQ(foundation::convertStringFromEncoding(QStringLiteral("café"), kCFStringEncodingUTF8,
                                                    kCFStringEncodingISOLatin1),
              QStringLiteral("café"));
    EXPECT_EQ(foundation::convertStringFromEncoding(QStringLiteral("\U0001D11E"), 0, kCFStringEncodingUTF16),
              QStringLiteral("\U0001D11E"));
}

TEST(EncodingConversion, ReinterpretsBytesInAnotherEncoding)
{
    EXPECT_EQ(foundation::reinterpretStringWithEncoding(QStringLiteral("é"), kCFStringEncodingISOLatin1,
                                                        kCFStringEncodingUTF8),
              QStringLiteral("Ã©"));
    // E9 alone is not UTF-8.
    EXPECT_EQ(foundation::reinterpretStringWithEncoding(QStringLiteral("é"), kCFStringEncodingUTF8,
                                                        kCFStringEncodingISOLatin1),
              std::nullopt);
    EXPECT_EQ(foundation::reinterpretStringWithEncoding(QStringLiteral("€"), kCFStringEncodingUTF8,
                                                        kCFStringEncodingISOLatin1),
              std::nullopt);
}

}  // namespace
