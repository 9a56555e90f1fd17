#pragma once

// Text encodings: guesses from byte-order marks, byte-order marks themselves, and lossless conversion between
// QString and the bytes of an encoding.
//
// Encodings are named by the platform's identifiers, which other programs and stored files use: the core-
// foundation numbering (CFStringEncoding) everywhere except stringWithData(), which takes the other numbering
// (NSStringEncoding). Understood: the UTF-8, UTF-16 and UTF-32 families, ASCII, ISO Latin 1 and 2, Mac Roman,
// Windows code pages 1250 to 1254, Shift-JIS, EUC-JP and ISO-2022-JP; any other encoding fails to convert.
// Conversions never lose characters: text that an encoding cannot hold, and bytes that are not valid in it, fail.
// Reading UTF-8, or UTF-16 or UTF-32 without a stated byte order, drops a leading byte-order mark (which, for
// the latter two, also chooses the byte order: little-endian without one).

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

using CFStringEncoding = quint32;
inline constexpr CFStringEncoding kCFStringEncodingMacRoman = 0;
inline constexpr CFStringEncoding kCFStringEncodingWindowsLatin1 = 0x0500;
inline constexpr CFStringEncoding kCFStringEncodingWindowsLatin2 = 0x0501;
inline constexpr CFStringEncoding kCFStringEncodingWindowsCyrillic = 0x0502;
inline constexpr CFStringEncoding kCFStringEncodingWindowsGreek = 0x0503;
inline constexpr CFStringEncoding kCFStringEncodingWindowsLatin5 = 0x0504;
inline constexpr CFStringEncoding kCFStringEncodingISOLatin1 = 0x0201;
inline constexpr CFStringEncoding kCFStringEncodingISOLatin2 = 0x0202;
inline constexpr CFStringEncoding kCFStringEncodingASCII = 0x0600;
inline constexpr CFStringEncoding kCFStringEncodingDOSJapanese = 0x0421;
inline constexpr CFStringEncoding kCFStringEncodingShiftJIS = 0x0A01;
inline constexpr CFStringEncoding kCFStringEncodingEUC_JP = 0x0920;
inline constexpr CFStringEncoding kCFStringEncodingISO_2022_JP = 0x0820;
inline constexpr CFStringEncoding kCFStringEncodingUnicode = 0x0100;
inline constexpr CFStringEncoding kCFStringEncodingUTF16 = 0x0100;
inline constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;
inline constexpr CFStringEncoding kCFStringEncodingUTF16BE = 0x10000100;
inline constexpr CFStringEncoding kCFStringEncodingUTF16LE = 0x14000100;
inline constexpr CFStringEncoding kCFStringEncodingUTF32 = 0x0C000100;
inline constexpr CFStringEncoding kCFStringEncodingUTF32BE = 0x18000100;
inline constexpr CFStringEncoding kCFStringEncodingUTF32LE = 0x1C000100;
inline constexpr CFStringEncoding kCFStringEncodingInvalidId = 0xFFFFFFFFu;

using NSStringEncoding = quint64;
inline constexpr NSStringEncoding NSASCIIStringEncoding = 1;
inline constexpr NSStringEncoding NSJapaneseEUCStringEncoding = 3;
inline constexpr NSStringEncoding NSUTF8StringEncoding = 4;
inline constexpr NSStringEncoding NSISOLatin1StringEncoding = 5;
inline constexpr NSStringEncoding NSShiftJISStringEncoding = 8;
inline constexpr NSStringEncoding NSISOLatin2StringEncoding = 9;
inline constexpr NSStringEncoding NSUnicodeStringEncoding = 10;
inline constexpr NSStringEncoding NSWindowsCP1251StringEncoding = 11;
inline constexpr NSStringEncoding NSWindowsCP1252StringEncoding = 12;
inline constexpr NSStringEncoding NSWindowsCP1253StringEncoding = 13;
inline constexpr NSStringEncoding NSWindowsCP1254StringEncoding = 14;
inline constexpr NSStringEncoding NSWindowsCP1250StringEncoding = 15;
inline constexpr NSStringEncoding NSISO2022JPStringEncoding = 21;
inline constexpr NSStringEncoding NSMacOSRomanStringEncoding = 30;
inline constexpr NSStringEncoding NSUTF16StringEncoding = NSUnicodeStringEncoding;
inline constexpr NSStringEncoding NSUTF16BigEndianStringEncoding = 0x90000100;
inline constexpr NSStringEncoding NSUTF16LittleEndianStringEncoding = 0x94000100;
inline constexpr NSStringEncoding NSUTF32StringEncoding = 0x8C000100;
inline constexpr NSStringEncoding NSUTF32BigEndianStringEncoding = 0x98000100;
inline constexpr NSStringEncoding NSUTF32LittleEndianStringEncoding = 0x9C000100;

namespace foundation {

// The encoding that the data's byte-order mark names, the longer marks tested first (00 00 FE FF UTF-32BE,
// FF FE 00 00 UTF-32LE, EF BB BF UTF-8, FE FF UTF-16BE, FF FE UTF-16LE); kCFStringEncodingInvalidId without one.
CFStringEncoding quicklyGuessStringEncodingForData(const QByteArray& data);
// The quick guess; else UTF-16LE or UTF-16BE when a zero second (first) byte of data longer than 2 bytes
// suggests it and the data decodes so; else UTF-8 when it decodes so; else Mac Roman.
CFStringEncoding guessStringEncodingForData(const QByteArray& data);

// The decoded text, or nullopt when the data is not valid in the encoding or the encoding is not understood.
std::optional<QString> stringWithData(const QByteArray& data, NSStringEncoding encoding);
// The text converted to the target encoding's bytes and back: the same text when the encoding can hold all of
// it, nullopt otherwise. `fromEncoding` is not used: a QString has no encoding.
std::optional<QString> convertStringFromEncoding(const QString& text, CFStringEncoding fromEncoding,
                                                 CFStringEncoding toEncoding);
// The text's bytes in `oldEncoding` read as text in `newEncoding`; nullopt when either step fails.
std::optional<QString> reinterpretStringWithEncoding(const QString& text, CFStringEncoding newEncoding,
                                                     CFStringEncoding oldEncoding);

// 2 for the UTF-16 family, 3 for UTF-8, 4 for the UTF-32 family, 0 for every other encoding.
int lengthOfBOMForEncoding(CFStringEncoding encoding);
// Writes the byte-order mark into the first lengthOfBOMForEncoding() bytes of `buffer` and returns true; false
// for an encoding without one. The unmarked UTF-16 and UTF-32 get the little-endian marks.
bool BOMForEncoding(CFStringEncoding encoding, std::array<quint8, 4>& buffer);
// The text's bytes in the encoding (unmarked UTF-16 and UTF-32 in little-endian order), after the byte-order
// mark when `addBOM` is set and the encoding has one; empty when the encoding cannot hold the text.
QByteArray dataUsingCFStringEncoding(const QString& text, CFStringEncoding encoding, bool addBOM);

}  // namespace foundation
