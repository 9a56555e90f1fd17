#pragma once

// Additions to strings (QString): removing characters, splitting and trimming, unescaping, searching and
// replacing with the platform's compare options, regular expressions, hexadecimal and Base32 data, four-
// character codes and new identifiers. Lengths, ranges and case rules count UTF-16 units, like the platform
// string. Every function returns a new value and leaves its arguments alone, except deleteCharactersInSet().
//
// Results that the platform gives as nil are std::nullopt here, so that "nothing" and an empty text stay apart.

#include "foundation/NSCharacterSet.h"
#include "foundation/NSRange.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The platform's compare options. Searches honour case-insensitive, backwards and anchored; every search is
// literal (no canonical equivalence) and the other options are ignored.
using NSStringCompareOptions = quint32;
inline constexpr NSStringCompareOptions NSCaseInsensitiveSearch = 1;
inline constexpr NSStringCompareOptions NSLiteralSearch = 2;
inline constexpr NSStringCompareOptions NSBackwardsSearch = 4;
inline constexpr NSStringCompareOptions NSAnchoredSearch = 8;
inline constexpr NSStringCompareOptions NSNumericSearch = 64;
inline constexpr NSStringCompareOptions NSDiacriticInsensitiveSearch = 128;

// The platform's regular-expression options; patterns are Perl-compatible (PCRE2), which agrees with the
// platform's syntax for ordinary patterns. Unix line separators and Unicode word boundaries are not offered.
using NSRegularExpressionOptions = quint32;
inline constexpr NSRegularExpressionOptions NSRegularExpressionCaseInsensitive = 1 << 0;
inline constexpr NSRegularExpressionOptions NSRegularExpressionAllowCommentsAndWhitespace = 1 << 1;
inline constexpr NSRegularExpressionOptions NSRegularExpressionIgnoreMetacharacters = 1 << 2;
inline constexpr NSRegularExpressionOptions NSRegularExpressionDotMatchesLineSeparators = 1 << 3;
inline constexpr NSRegularExpressionOptions NSRegularExpressionAnchorsMatchLines = 1 << 4;

// Crockford's Base32 alphabet, "0123456789ABCDEFGHJKMNPQRSTVWXYZ".
extern const char ENCODE_TABLE[33];

// The four characters of a four-character code in reading order (most significant byte first), as Mac Roman
// text; a zero byte ends the text early.
QString MVStringForOSType(quint32 code);
// A new universally unique identifier: 32 upper-case hexadecimal digits in groups of 8-4-4-4-12.
QString NSStringUUID();

namespace foundation {

// ---- Characters ----

// The text without every character of the set (three names of one operation).
QString mv_stringByDeletingCharactersInSet(const QString& text, const NSCharacterSet& set);
QString mv_stringByRemovingCharactersInSet(const QString& text, const NSCharacterSet& set);
QString stringByDeletingCharactersInSet(const QString& text, const NSCharacterSet& set);
// Deletes every character of the set, in place.
void deleteCharactersInSet(QString& text, const NSCharacterSet& set);
// The text without every UTF-16 unit that occurs in `characters`.
QString stringByRemovingCharactersInString(const QString& text, const QString& characters);
// The pieces between the characters of `separators`, in order, without empty pieces; a text without any
// separator gives one piece, the whole text (so an empty text gives one empty piece).
QStringList componentsSeparatedByCharactersInString(const QString& text, const QString& separators);
// The components between occurrences of `separator`, each trimmed of the set's characters at both ends.
QStringList componentsSeparatedByString(const QString& text, const QString& separator, const NSCharacterSet& set);
// Every string trimmed of the set's characters at both ends.
QStringList stringsByTrimmingCharactersInSet(const QStringList& strings, const NSCharacterSet& set);

// Backslash escapes resolved left to right: \\ gives \, \n LF, \t tab, \r CR, and a backslash before any other
// character gives that character; a backslash at the very end stays.
QString stringByUnescapingString(const QString& text);

// ---- Searching, comparing and replacing ----

// The number of matches, each search starting one character after the start of the previous match, so
// overlapping matches count ("aa" occurs 3 times in "aaaa").
qsizetype numberOfOccurrencesOfString(const QString& text, const QString& string, NSStringCompareOptions options);
// The ranges of the matches, not overlapping: forward from the start, or with NSBackwardsSearch from the end,
// each search then restricted to the text before the previous match.
QList<NSRange> occurrencesOfString(const QString& text, const QString& string, NSStringCompareOptions options);
// The text split at each LF, every piece written as prefix, piece, LF (the result always ends with a LF).
QString stringByPrefixingLinesWith(const QString& text, const QString& prefix);
// Without the prefix (suffix) when hasPrefix() (hasSuffix()) finds it; otherwise the text.
QString mv_stringByRemovingPrefix(const QString& text, const QString& prefix, NSStringCompareOptions options);
QString mv_stringByRemovingSuffix(const QString& text, const QString& suffix, NSStringCompareOptions options);
// Every run of repeated `string` collapsed into one.
QString stringBySqueezingOccurrencesOfString(const QString& text, const QString& string,
                                             NSStringCompareOptions options);

// Called with the matched text and its location and length in the original text; returns the replacement.
using MVStringReplacementHandler = std::function<QString(const QString& match, qsizetype location, qsizetype length)>;
// Each match inside `range`, in order, replaced by what `handler` returns for it; the search goes on after the
// match. Raises NSInvalidArgumentException for a missing handler or a range outside the text.
QString stringByReplacingOccurrencesOfString(const QString& text, const QString& string,
                                             NSStringCompareOptions options, NSRange range,
                                             const MVStringReplacementHandler& handler);

bool mv_caseInsensitiveContainsString(const QString& text, const QString& string);
// False for an empty `string`, as the platform's search finds nothing then.
bool containsString(const QString& text, const QString& string, NSStringCompareOptions options);
// False when the argument is longer; otherwise whether the leading (trailing) part of equal length compares
// equal under the options.
bool hasPrefix(const QString& text, const QString& prefix, NSStringCompareOptions options);
bool hasSuffix(const QString& text, const QString& suffix, NSStringCompareOptions options);
bool hasCaseInsensitivePrefix(const QString& text, const QString& prefix);
bool hasCaseInsensitiveSuffix(const QString& text, const QString& suffix);
// The text before the last occurrence of `suffix` (everything from it on is removed, even when more follows);
// the text when it does not occur.
QString stringByDeletingSuffix(const QString& text, const QString& suffix);
// The first run of characters that are neither white space nor line breaks.
std::optional<QString> firstWord(const QString& text);
bool isCaseInsensitiveEqual(const QString& text, const QString& other);

// ---- Regular expressions ----
// Each raises NSInvalidArgumentException with the reason "Invalid regex pattern" when the pattern does not
// compile, and for a group index the pattern does not have.

// The text of the group in the first match; nullopt when nothing matches or the group took no part.
std::optional<QString> mv_matchedStringForRegex(const QString& text, const QString& pattern, int group,
                                                NSRegularExpressionOptions options);
// The text with the group's range in the first match replaced by `replacement`; the text when nothing matches
// or the group took no part.
QString mv_stringByReplacingRegex(const QString& text, const QString& pattern, int group,
                                  NSRegularExpressionOptions options, const QString& replacement);
// Repeatedly replaces the group of the first match at or after the current position and moves the position to
// the end of the inserted text; stops when nothing matches, the group took no part, or the end is reached.
QString mv_stringByReplacingOccurrencesOfRegex(const QString& text, const QString& pattern, int group,
                                               NSRegularExpressionOptions options, const QString& replacement);

// ---- Hexadecimal and Base32 ----

// The bytes written as pairs of hexadecimal digits, after every CR, LF and space is removed; nullopt when
// nothing or an odd number of characters is left. A pair that is not two hexadecimal digits gives 0. (The data
// additions' dataFromHexString() reads differently: it drops every character that is not a digit.)
std::optional<QByteArray> dataFromHexDigitPairs(const QString& text);
// Base32 over ENCODE_TABLE, least significant bit first, ceil(8n/5) characters and no padding.
QString stringFromBase32Data(const QByteArray& data);
// The inverse of stringFromBase32Data(), after upper-casing; LF, CR, space and "-" are skipped, and bits that do
// not complete a byte are dropped. nullopt for any other character outside the alphabet.
std::optional<QByteArray> base32Data(const QString& text);

}  // namespace foundation
