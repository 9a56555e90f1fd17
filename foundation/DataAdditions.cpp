#include "foundation/DataAdditions.h"

#include "platform/Exception.h"

#include <cstring>

namespace {

int hexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

void checkRange(const QByteArray& data, NSRange range)
{
    if (range.location < 0 || range.length < 0 || range.location > data.size()
        || range.length > data.size() - range.location)
        platform::raise(platform::NSRangeException, QStringLiteral("Range {%1, %2} is out of bounds; data length %3")
                                                        .arg(range.location)
                                                        .arg(range.length)
                                                        .arg(data.size()));
}

void checkBytes(const void* bytes, qsizetype length)
{
    if (length < 0)
        platform::raise(platform::NSRangeException, QStringLiteral("Negative length %1").arg(length));
    MV_PARAMETER_ASSERT(bytes != nullptr || length == 0);
}

}  // namespace

NSRange MVRangeOfBytesInBytes(const void* bytes, const void* pattern, qsizetype patternLength,
                              qsizetype rangeLocation, qsizetype rangeLength)
{
    if (patternLength <= 0 || patternLength > rangeLength)
        return {NSNotFound, 0};
    const auto* base = static_cast<const unsigned char*>(bytes);
    const auto* needle = static_cast<const unsigned char*>(pattern);
    const unsigned char* candidate = base + rangeLocation;
    const unsigned char* lastStart = base + rangeLocation + (rangeLength - patternLength);
    while (candidate <= lastStart) {
        candidate = static_cast<const unsigned char*>(
            std::memchr(candidate, needle[0], static_cast<std::size_t>(lastStart - candidate) + 1));
        if (candidate == nullptr)
            break;
        if (std::memcmp(candidate + 1, needle + 1, static_cast<std::size_t>(patternLength - 1)) == 0)
            return {candidate - base, patternLength};
        ++candidate;
    }
    return {NSNotFound, 0};
}

namespace foundation {

const QSet<QChar>& mv_hexadecimalCharacterSet()
{
    static const QSet<QChar> set = [] {
        QSet<QChar> characters;
        for (const QChar c : QStringLiteral("0123456789abcdefABCDEF"))
            characters.insert(c);
        return characters;
    }();
    return set;
}

QByteArray dataFromHexString(const QString& text)
{
    QByteArray digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        const int value = hexDigitValue(c.unicode());
        if (value >= 0)
            digits.append(char(value));
    }
    if (digits.isEmpty() || digits.size() % 2 != 0)
        return {};
    QByteArray data(digits.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((digits[2 * i] << 4) | digits[2 * i + 1]);
    return data;
}

QString hexString(const QByteArray& data)
{
    return QString::fromLatin1(data.toHex());
}

NSRange rangeOfData(const QByteArray& data, const QByteArray& pattern, NSRange range)
{
    return rangeOfBytes(data, pattern.constData(), pattern.size(), range);
}

NSRange rangeOfBytes(const QByteArray& data, const void* bytes, qsizetype length, NSRange range)
{
    checkRange(data, range);
    checkBytes(bytes, length);
    return MVRangeOfBytesInBytes(data.constData(), bytes, length, range.location, range.length);
}

void insertData(QByteArray& data, const QByteArray& inserted, qsizetype index)
{
    insertBytes(data, inserted.constData(), inserted.size(), index);
}

void insertBytes(QByteArray& data, const void* bytes, qsizetype length, qsizetype index)
{
    checkRange(data, {index, 0});
    checkBytes(bytes, length);
    if (length == 0)
        return;
    // Copied first: `bytes` may point into `data`, which the insertion reallocates.
    const QByteArray copy(static_cast<const char*>(bytes), length);
    data.insert(index, copy);
}

qsizetype replaceOccurrencesOfData(QByteArray& data, const QByteArray& pattern, const QByteArray& replacement,
                                   NSRange range)
{
    return replaceOccurrencesOfBytes(data, pattern.constData(), pattern.size(), replacement.constData(),
                                     replacement.size(), range);
}

qsizetype replaceOccurrencesOfBytes(QByteArray& data, const void* pattern, qsizetype patternLength,
                                    const void* replacement, qsizetype replacementLength, NSRange range)
{
    checkRange(data, range);
    checkBytes(pattern, patternLength);
    checkBytes(replacement, replacementLength);

    const char* source = data.constData();
    const qsizetype end = NSMaxRange(range);
    NSRange found = MVRangeOfBytesInBytes(source, pattern, patternLength, range.location, range.length);
    if (found.location == NSNotFound)
        return 0;

    // One pass into a new buffer: every occurrence is found in the original bytes, so a replacement never
    // takes part in a later match, and pattern or replacement bytes inside `data` stay valid throughout.
    QByteArray result;
    result.reserve(data.size() + (replacementLength > patternLength ? replacementLength - patternLength : 0));
    result.append(source, range.location);
    qsizetype position = range.location;
    qsizetype replaced = 0;
    while (found.location != NSNotFound) {
        result.append(source + position, found.location - position);
        result.append(static_cast<const char*>(replacement), replacementLength);
        position = found.location + patternLength;
        ++replaced;
        found = MVRangeOfBytesInBytes(source, pattern, patternLength, position, end - position);
    }
    result.append(source + position, data.size() - position);
    data = std::move(result);
    return replaced;
}

void replaceBytesInRanges(QByteArray& data, const NSRange* ranges, qsizetype numberOfRanges, const void* bytes,
                          qsizetype length)
{
    checkBytes(bytes, length);
    MV_PARAMETER_ASSERT(ranges != nullptr || numberOfRanges == 0);
    qsizetype previousEnd = 0;
    qsizetype removed = 0;
    for (qsizetype i = 0; i < numberOfRanges; ++i) {
        checkRange(data, ranges[i]);
        if (ranges[i].location < previousEnd)
            platform::raise(platform::NSRangeException,
                            QStringLiteral("Range {%1, %2} overlaps or precedes the range before it")
                                .arg(ranges[i].location)
                                .arg(ranges[i].length));
        previousEnd = NSMaxRange(ranges[i]);
        removed += ranges[i].length;
    }
    if (numberOfRanges == 0)
        return;

    // Built from the original bytes in one pass, which gives what replacing the last range first would.
    const char* source = data.constData();
    QByteArray result;
    result.reserve(data.size() - removed + numberOfRanges * length);
    qsizetype position = 0;
    for (qsizetype i = 0; i < numberOfRanges; ++i) {
        result.append(source + position, ranges[i].location - position);
        result.append(static_cast<const char*>(bytes), length);
        position = NSMaxRange(ranges[i]);
    }
    result.append(source + position, data.size() - position);
    data = std::move(result);
}

QByteArray componentsJoinedByData(const QList<QByteArray>& components, const QByteArray& separator)
{
    return components.join(separator);
}

}  // namespace foundation
