#include "foundation/MVStringAdditions.h"

#include "foundation/MVStringEncoding.h"
#include "platform/Exception.h"

#include <QRegularExpression>
#include <QUuid>

#include <cstring>

const char ENCODE_TABLE[33] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

QString MVStringForOSType(quint32 code)
{
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char byte = char((code >> shift) & 0xFF);
        if (byte == 0)
            break;
        bytes.append(byte);
    }
    return foundation::stringWithData(bytes, NSMacOSRomanStringEncoding).value_or(QString());
}

QString NSStringUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

namespace foundation {

namespace {

// Calls visit(character, start, length) for each code point; a lone surrogate is a character of its own.
template<typename Visit>
void forEachCharacter(QStringView text, Visit visit)
{
    const qsizetype n = text.size();
    for (qsizetype p = 0; p < n;) {
        const QChar c = text[p];
        if (c.isHighSurrogate() && p + 1 < n && text[p + 1].isLowSurrogate()) {
            visit(QChar::surrogateToUcs4(c, text[p + 1]), p, qsizetype(2));
            p += 2;
        } else {
            visit(char32_t(c.unicode()), p, qsizetype(1));
            ++p;
        }
    }
}

QString withoutCharactersInSet(const QString& text, const NSCharacterSet& set)
{
    QString kept;
    kept.reserve(text.size());
    forEachCharacter(text, [&](char32_t c, qsizetype start, qsizetype length) {
        if (!set.longCharacterIsMember(c))
            kept += QStringView(text).mid(start, length);
    });
    return kept;
}

QString trimmed(const QString& text, const NSCharacterSet& set)
{
    qsizetype first = -1, end = 0;
    forEachCharacter(text, [&](char32_t c, qsizetype start, qsizetype length) {
        if (set.longCharacterIsMember(c))
            return;
        if (first < 0)
            first = start;
        end = start + length;
    });
    return first < 0 ? QString() : text.mid(first, end - first);
}

Qt::CaseSensitivity caseSensitivity(NSStringCompareOptions options)
{
    return (options & NSCaseInsensitiveSearch) ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

// The platform's search of `target` inside `range` of `text`: the first match, or the last with
// NSBackwardsSearch; with NSAnchoredSearch only a match at the range's start (end) counts. An empty target is
// never found.
NSRange rangeOf(const QString& text, const QString& target, NSStringCompareOptions options, NSRange range)
{
    const qsizetype m = target.size();
    if (m == 0 || m > range.length)
        return {NSNotFound, 0};
    const Qt::CaseSensitivity cs = caseSensitivity(options);
    const bool backwards = options & NSBackwardsSearch;
    const QStringView window = QStringView(text).mid(range.location, range.length);
    qsizetype found = -1;
    if (options & NSAnchoredSearch) {
        const QStringView part = backwards ? window.right(m) : window.left(m);
        if (part.compare(target, cs) == 0)
            found = backwards ? window.size() - m : 0;
    } else {
        found = backwards ? window.lastIndexOf(target, -1, cs) : window.indexOf(target, 0, cs);
    }
    return found < 0 ? NSRange{NSNotFound, 0} : NSRange{range.location + found, m};
}

NSRange wholeText(const QString& text)
{
    return {0, text.size()};
}

// Every match from the start, not overlapping, replaced by `replacement`.
QString replacedEverywhere(const QString& text, const QString& target, const QString& replacement,
                           NSStringCompareOptions options)
{
    return stringByReplacingOccurrencesOfString(text, target, options, wholeText(text),
                                                [&](const QString&, qsizetype, qsizetype) { return replacement; });
}

QRegularExpression compiledRegex(const QString& pattern, NSRegularExpressionOptions options, int group)
{
    QRegularExpression::PatternOptions patternOptions = QRegularExpression::NoPatternOption;
    if (options & NSRegularExpressionCaseInsensitive)
        patternOptions |= QRegularExpression::CaseInsensitiveOption;
    if (options & NSRegularExpressionAllowCommentsAndWhitespace)
        patternOptions |= QRegularExpression::ExtendedPatternSyntaxOption;
    if (options & NSRegularExpressionDotMatchesLineSeparators)
        patternOptions |= QRegularExpression::DotMatchesEverythingOption;
    if (options & NSRegularExpressionAnchorsMatchLines)
        patternOptions |= QRegularExpression::MultilineOption;
    const QRegularExpression regex(
        (options & NSRegularExpressionIgnoreMetacharacters) ? QRegularExpression::escape(pattern) : pattern,
        patternOptions);
    if (!regex.isValid())
        platform::raise(platform::NSInvalidArgumentException, QStringLiteral("Invalid regex pattern"));
    MV_PARAMETER_ASSERT(group >= 0 && group <= regex.captureCount());
    return regex;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

}  // namespace

// ---- Characters ----

QString mv_stringByDeletingCharactersInSet(const QString& text, const NSCharacterSet& set)
{
    return withoutCharactersInSet(text, set);
}

QString mv_stringByRemovingCharactersInSet(const QString& text, const NSCharacterSet& set)
{
    return withoutCharactersInSet(text, set);
}

QString stringByDeletingCharactersInSet(const QString& text, const NSCharacterSet& set)
{
    return withoutCharactersInSet(text, set);
}

void deleteCharactersInSet(QString& text, const NSCharacterSet& set)
{
    text = withoutCharactersInSet(text, set);
}

QString stringByRemovingCharactersInString(const QString& text, const QString& characters)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text)
        if (!characters.contains(c))
            kept += c;
    return kept;
}

QStringList componentsSeparatedByCharactersInString(const QString& text, const QString& separators)
{
    const NSCharacterSet set = NSCharacterSet::characterSetWithCharactersInString(separators);
    QStringList pieces;
    qsizetype pieceStart = 0;
    bool anySeparator = false;
    forEachCharacter(text, [&](char32_t c, qsizetype start, qsizetype length) {
        if (!set.longCharacterIsMember(c))
            return;
        anySeparator = true;
        if (start > pieceStart)
            pieces.append(text.mid(pieceStart, start - pieceStart));
        pieceStart = start + length;
    });
    if (!anySeparator)
        return {text};
    if (pieceStart < text.size())
        pieces.append(text.mid(pieceStart));
    return pieces;
}

QStringList componentsSeparatedByString(const QString& text, const QString& separator, const NSCharacterSet& set)
{
    const QStringList parts = separator.isEmpty() ? QStringList{text} : text.split(separator);
    return stringsByTrimmingCharactersInSet(parts, set);
}

QStringList stringsByTrimmingCharactersInSet(const QStringList& strings, const NSCharacterSet& set)
{
    QStringList result;
    result.reserve(strings.size());
    for (const QString& s : strings)
        result.append(trimmed(s, set));
    return result;
}

QString stringByUnescapingString(const QString& text)
{
    QString result;
    result.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype p = 0; p < n; ++p) {
        const QChar c = text[p];
        if (c != u'\\' || p + 1 == n) {
            result += c;
            continue;
        }
        const QChar next = text[++p];
        result += next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t') : next == u'r' ? QChar(u'\r') : next;
    }
    return result;
}

// ---- Searching, comparing and replacing ----

qsizetype numberOfOccurrencesOfString(const QString& text, const QString& string, NSStringCompareOptions options)
{
    qsizetype count = 0;
    for (qsizetype from = 0; from <= text.size();) {
        const NSRange found = rangeOf(text, string, options, {from, text.size() - from});
        if (found.location == NSNotFound)
            break;
        ++count;
        from = found.location + 1;
    }
    return count;
}

QList<NSRange> occurrencesOfString(const QString& text, const QString& string, NSStringCompareOptions options)
{
    QList<NSRange> ranges;
    NSRange searched = wholeText(text);
    for (;;) {
        const NSRange found = rangeOf(text, string, options, searched);
        if (found.location == NSNotFound)
            break;
        ranges.append(found);
        if (options & NSBackwardsSearch)
            searched = {0, found.location};
        else
            searched = {NSMaxRange(found), text.size() - NSMaxRange(found)};
    }
    return ranges;
}

QString stringByPrefixingLinesWith(const QString& text, const QString& prefix)
{
    QString result;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        result += prefix;
        result += line;
        result += u'\n';
    }
    return result;
}

QString mv_stringByRemovingPrefix(const QString& text, const QString& prefix, NSStringCompareOptions options)
{
    return hasPrefix(text, prefix, options) ? text.mid(prefix.size()) : text;
}

QString mv_stringByRemovingSuffix(const QString& text, const QString& suffix, NSStringCompareOptions options)
{
    return hasSuffix(text, suffix, options) ? text.chopped(suffix.size()) : text;
}

QString stringBySqueezingOccurrencesOfString(const QString& text, const QString& string,
                                             NSStringCompareOptions options)
{
    const QString doubled = string + string;
    QString result = text;
    // Each pass shortens the text, so this ends.
    while (rangeOf(result, doubled, options, wholeText(result)).location != NSNotFound)
        result = replacedEverywhere(result, doubled, string, options);
    return result;
}

QString stringByReplacingOccurrencesOfString(const QString& text, const QString& string,
                                             NSStringCompareOptions options, NSRange range,
                                             const MVStringReplacementHandler& handler)
{
    MV_PARAMETER_ASSERT(handler);
    MV_PARAMETER_ASSERT(range.location >= 0 && range.length >= 0 && range.location <= text.size()
                        && range.length <= text.size() - range.location);
    // The matches are handed over in order, so the search always runs forward.
    options &= ~NSBackwardsSearch;
    QString result = text.left(range.location);
    qsizetype from = range.location;
    const qsizetype end = NSMaxRange(range);
    for (;;) {
        const NSRange found = rangeOf(text, string, options, {from, end - from});
        if (found.location == NSNotFound)
            break;
        result += QStringView(text).mid(from, found.location - from);
        result += handler(text.mid(found.location, found.length), found.location, found.length);
        from = NSMaxRange(found);
    }
    result += QStringView(text).mid(from);
    return result;
}

bool mv_caseInsensitiveContainsString(const QString& text, const QString& string)
{
    return containsString(text, string, NSCaseInsensitiveSearch);
}

bool containsString(const QString& text, const QString& string, NSStringCompareOptions options)
{
    return rangeOf(text, string, options, wholeText(text)).location != NSNotFound;
}

bool hasPrefix(const QString& text, const QString& prefix, NSStringCompareOptions options)
{
    return prefix.size() <= text.size()
           && QStringView(text).left(prefix.size()).compare(prefix, caseSensitivity(options)) == 0;
}

bool hasSuffix(const QString& text, const QString& suffix, NSStringCompareOptions options)
{
    return suffix.size() <= text.size()
           && QStringView(text).right(suffix.size()).compare(suffix, caseSensitivity(options)) == 0;
}

bool hasCaseInsensitivePrefix(const QString& text, const QString& prefix)
{
    return hasPrefix(text, prefix, NSCaseInsensitiveSearch);
}

bool hasCaseInsensitiveSuffix(const QString& text, const QString& suffix)
{
    return hasSuffix(text, suffix, NSCaseInsensitiveSearch);
}

QString stringByDeletingSuffix(const QString& text, const QString& suffix)
{
    const NSRange found = rangeOf(text, suffix, NSBackwardsSearch, wholeText(text));
    return found.location == NSNotFound ? text : text.left(found.location);
}

std::optional<QString> firstWord(const QString& text)
{
    const NSCharacterSet spaces = NSCharacterSet::whitespaceAndNewlineCharacterSet();
    qsizetype first = -1, end = -1;
    forEachCharacter(text, [&](char32_t c, qsizetype start, qsizetype length) {
        if (end >= 0)
            return;
        const bool space = spaces.longCharacterIsMember(c);
        if (first < 0 && !space)
            first = start;
        else if (first >= 0 && space)
            end = start;
        (void)length;
    });
    if (first < 0)
        return std::nullopt;
    return text.mid(first, end < 0 ? -1 : end - first);
}

bool isCaseInsensitiveEqual(const QString& text, const QString& other)
{
    return text.compare(other, Qt::CaseInsensitive) == 0;
}

// ---- Regular expressions ----

std::optional<QString> mv_matchedStringForRegex(const QString& text, const QString& pattern, int group,
                                                NSRegularExpressionOptions options)
{
    const QRegularExpressionMatch match = compiledRegex(pattern, options, group).match(text);
    if (!match.hasMatch() || match.capturedStart(group) < 0)
        return std::nullopt;
    return match.captured(group);
}

QString mv_stringByReplacingRegex(const QString& text, const QString& pattern, int group,
                                  NSRegularExpressionOptions options, const QString& replacement)
{
    const QRegularExpressionMatch match = compiledRegex(pattern, options, group).match(text);
    if (!match.hasMatch() || match.capturedStart(group) < 0)
        return text;
    QString result = text;
    return result.replace(match.capturedStart(group), match.capturedLength(group), replacement);
}

QString mv_stringByReplacingOccurrencesOfRegex(const QString& text, const QString& pattern, int group,
                                               NSRegularExpressionOptions options, const QString& replacement)
{
    const QRegularExpression regex = compiledRegex(pattern, options, group);
    QString result = text;
    qsizetype position = 0;
    while (position < result.size()) {
        // The rest of the text is searched on its own, so "^" and look-behind see the position as the start.
        const QRegularExpressionMatch match = regex.match(QStringView(result).mid(position).toString());
        if (!match.hasMatch() || match.capturedStart(group) < 0)
            break;
        const qsizetype groupStart = position + match.capturedStart(group);
        const qsizetype groupLength = match.capturedLength(group);
        result.replace(groupStart, groupLength, replacement);
        if (groupLength > 0 || groupStart > position) {
            position = groupStart + replacement.size();
        } else {
            // An empty group right at the position would be found there again after every insertion and the
            // loop would never end: go on after the whole match, or one character on when it is empty too.
            const qsizetype matchEnd = position + match.capturedEnd(0) + replacement.size();
            position = match.capturedLength(0) > 0 ? matchEnd : matchEnd + 1;
        }
    }
    return result;
}

// ---- Hexadecimal and Base32 ----

std::optional<QByteArray> dataFromHexDigitPairs(const QString& text)
{
    QString digits = text;
    digits.remove(u'\r').remove(u'\n').remove(u' ');
    if (digits.isEmpty() || digits.size() % 2 != 0)
        return std::nullopt;
    QByteArray bytes(digits.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int high = hexDigit(digits[2 * i]);
        const int low = hexDigit(digits[2 * i + 1]);
        bytes[i] = char(high < 0 || low < 0 ? 0 : high * 16 + low);
    }
    return bytes;
}

QString stringFromBase32Data(const QByteArray& data)
{
    QString text;
    text.reserve((data.size() * 8 + 4) / 5);
    quint32 bits = 0;
    int bitCount = 0;
    for (const char byte : data) {
        bits |= quint32(quint8(byte)) << bitCount;
        bitCount += 8;
        while (bitCount >= 5) {
            text += QLatin1Char(ENCODE_TABLE[bits & 31]);
            bits >>= 5;
            bitCount -= 5;
        }
    }
    if (bitCount > 0)
        text += QLatin1Char(ENCODE_TABLE[bits & 31]);
    return text;
}

std::optional<QByteArray> base32Data(const QString& text)
{
    QByteArray bytes;
    quint32 bits = 0;
    int bitCount = 0;
    for (const QChar c : text.toUpper()) {
        if (c == u'\n' || c == u'\r' || c == u' ' || c == u'-')
            continue;
        const char* entry = c.unicode() < 128 && c.unicode() != 0 ? std::strchr(ENCODE_TABLE, char(c.unicode())) : nullptr;
        if (!entry)
            return std::nullopt;
        bits |= quint32(entry - ENCODE_TABLE) << bitCount;
        bitCount += 5;
        if (bitCount >= 8) {
            bytes.append(char(bits & 0xFF));
            bits >>= 8;
            bitCount -= 8;
        }
    }
    return bytes;
}

}  // namespace foundation
