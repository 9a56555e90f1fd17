#pragma once

// Hexadecimal conversion, byte searching and in-place byte replacement for data (QByteArray).
//
// Ranges are byte ranges of the data; a range that does not lie inside the data, a negative length or an index
// past the end raises NSRangeException, and a missing pointer with a non-zero length raises
// NSInvalidArgumentException. A failed search answers {NSNotFound, 0}.

#include "foundation/NSRange.h"

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QSet>
#include <QString>

namespace foundation {

// "0123456789abcdefABCDEF", made once. Thread-safe.
const QSet<QChar>& mv_hexadecimalCharacterSet();

// Every character that is not a hexadecimal digit is dropped first (so "0a:FF" reads as 0A FF). An empty result
// means failure: nothing was left, or an odd number of digits was.
QByteArray dataFromHexString(const QString& text);
// Two lower-case digits per byte, no separators; the empty text for empty data.
QString hexString(const QByteArray& data);

// The first occurrence of the pattern that lies wholly inside `range`; not found for an empty pattern or one
// longer than the range.
NSRange rangeOfData(const QByteArray& data, const QByteArray& pattern, NSRange range);
NSRange rangeOfBytes(const QByteArray& data, const void* bytes, qsizetype length, NSRange range);

// Inserts the bytes before `index` (0 to the data's size).
void insertData(QByteArray& data, const QByteArray& inserted, qsizetype index);
void insertBytes(QByteArray& data, const void* bytes, qsizetype length, qsizetype index);

// Replaces every occurrence of the pattern inside `range`, found left to right and never overlapping, and
// answers how many were replaced. Bytes before the range never move; the bytes after it move by the change in
// size. The pattern and replacement may point into `data` itself.
qsizetype replaceOccurrencesOfData(QByteArray& data, const QByteArray& pattern, const QByteArray& replacement,
                                   NSRange range);
qsizetype replaceOccurrencesOfBytes(QByteArray& data, const void* pattern, qsizetype patternLength,
                                    const void* replacement, qsizetype replacementLength, NSRange range);

// Replaces each of the ranges (ascending, not overlapping, inside the data) with the same bytes. Ranges that
// break those rules raise NSRangeException before anything changes.
void replaceBytesInRanges(QByteArray& data, const NSRange* ranges, qsizetype numberOfRanges, const void* bytes,
                          qsizetype length);

// The components in order with the separator between each two.
QByteArray componentsJoinedByData(const QList<QByteArray>& components, const QByteArray& separator);

}  // namespace foundation

// The byte search over a plain buffer: the first occurrence of the pattern inside
// [rangeLocation, rangeLocation + rangeLength) of `bytes`. The caller vouches that the range lies in the buffer.
NSRange MVRangeOfBytesInBytes(const void* bytes, const void* pattern, qsizetype patternLength,
                              qsizetype rangeLocation, qsizetype rangeLength);
