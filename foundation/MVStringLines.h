#pragma once

// Line and word counting over text, and line-ending normalisation.
//
// A line break is one LF, one CR, or one CR LF pair. Positions and counts are UTF-16 units, like every other
// length of a QString; for ASCII text they are character positions. Indexes must lie in 0 to the text's length
// (NSInvalidArgumentException otherwise).

#include "foundation/NSRange.h"

#include <QString>

namespace foundation {

// The kinds of line break. Other values may be passed: normalising then writes LF, counting finds nothing.
enum class LineEnding : int { LF = 0, CR = 1, CRLF = 2 };

// The kind of the text's last line break; LF for a text without breaks.
LineEnding lineEnding(const QString& text);
// The number of maximal runs of alphanumeric characters (NSCharacterSet::alphanumericCharacterSet()).
qsizetype wordCount(const QString& text);
// 0 for an empty text; otherwise 1 plus the number of line breaks of any kind.
qsizetype lineCount(const QString& text);
// 1 plus the number of breaks of that kind (a CR LF pair is a CRLF break, neither an LF nor a CR one).
qsizetype lineCountWithLineEnding(const QString& text, LineEnding kind);

// The index of the first character of `line` (counted from 1), counting only breaks of the kind of the text's
// first break. 0 for lines below 2 and for an empty text; the text's length when it has fewer lines.
qsizetype indexOfLine(const QString& text, qsizetype line);
// The same with the given kind; the text's length plus 1 when it has fewer lines.
qsizetype indexOfLine(const QString& text, qsizetype line, LineEnding kind);

// 1 plus the number of breaks, of the kind of the text's first break, that begin before `index`.
qsizetype lineCountAtIndex(const QString& text, qsizetype index);
// 1 plus the number of breaks of that kind that end before `index`; the first character is always looked at,
// so a text that starts with such a break is on line 2 already at index 0.
qsizetype lineCountAtIndex(const QString& text, qsizetype index, LineEnding kind);

// Line and column of `index`, as {location = line from 1, length = column}. The column counts from 1 and a tab
// counts `tabLength` columns. The first form detects the kind of break as indexOfLine(text, line) does.
NSRange lineAndCharacterPositionAtIndex(const QString& text, qsizetype index, qsizetype tabLength);
NSRange lineAndCharacterPositionAtIndex(const QString& text, qsizetype index, qsizetype tabLength, LineEnding kind);
// The column is the distance from the first character of the line, counted from 0, without tab expansion.
NSRange lineAndCharacterPositionAtIndex(const QString& text, qsizetype index, LineEnding kind);

// Every CR LF, lone CR and lone LF replaced by the break of `kind` (LF for a value that is not a kind).
QString stringByNormalizingLineEndings(const QString& text, LineEnding kind);

}  // namespace foundation
