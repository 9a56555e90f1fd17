#pragma once

// Regular-expression searches that start at a position of the text, and the text of a capture group.

#include "foundation/NSRange.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <optional>

namespace foundation {

// One match: the range of the whole match (index 0) and of each capture group, in the searched text's UTF-16
// units; {NSNotFound, 0} for a group that took no part in the match.
struct TextCheckingResult
{
    QList<NSRange> ranges;

    NSRange range() const { return ranges.value(0, NSRange{NSNotFound, 0}); }
    // An index past the last group raises NSInvalidArgumentException.
    NSRange rangeAtIndex(qsizetype index) const;
};

// The first match in the part of `text` from `start` to its end, which is searched as if it were the whole text
// (so ^ matches at `start`). A pattern that does not compile, or a start outside 0...text.size(), raises
// NSInvalidArgumentException.
std::optional<TextCheckingResult> firstMatchInString(const QRegularExpression& expression, const QString& text,
                                                     QRegularExpression::MatchOptions options, qsizetype start);
// The range of that match, or {NSNotFound, 0}.
NSRange rangeOfFirstMatchInString(const QRegularExpression& expression, const QString& text,
                                  QRegularExpression::MatchOptions options, qsizetype start);

// The text of capture group `index` (0 for the whole match) in `text`, the text that was searched; the empty text
// when the group took no part in the match.
QString substringAtIndex(const TextCheckingResult& result, qsizetype index, const QString& text);

}  // namespace foundation
