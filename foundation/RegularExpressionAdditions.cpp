#include "foundation/RegularExpressionAdditions.h"

#include "platform/Exception.h"

#include <QStringView>

namespace foundation {

NSRange TextCheckingResult::rangeAtIndex(qsizetype index) const
{
    MV_PARAMETER_ASSERT(index >= 0 && index < ranges.size());
    return ranges.at(index);
}

std::optional<TextCheckingResult> firstMatchInString(const QRegularExpression& expression, const QString& text,
                                                     QRegularExpression::MatchOptions options, qsizetype start)
{
    MV_PARAMETER_ASSERT(expression.isValid());
    MV_PARAMETER_ASSERT(start >= 0 && start <= text.size());
    const QRegularExpressionMatch match =
        expression.match(QStringView(text).mid(start), 0, QRegularExpression::NormalMatch, options);
    if (!match.hasMatch())
        return std::nullopt;
    TextCheckingResult result;
    for (int group = 0; group <= match.lastCapturedIndex(); ++group) {
        const qsizetype location = match.capturedStart(group);
        result.ranges.append(location < 0 ? NSRange{NSNotFound, 0}
                                          : NSRange{start + location, match.capturedLength(group)});
    }
    for (int group = match.lastCapturedIndex() + 1; group <= expression.captureCount(); ++group)
        result.ranges.append(NSRange{NSNotFound, 0});
    return result;
}

NSRange rangeOfFirstMatchInString(const QRegularExpression& expression, const QString& text,
                                  QRegularExpression::MatchOptions options, qsizetype start)
{
    const std::optional<TextCheckingResult> result = firstMatchInString(expression, text, options, start);
    return result ? result->range() : NSRange{NSNotFound, 0};
}

QString substringAtIndex(const TextCheckingResult& result, qsizetype index, const QString& text)
{
    const NSRange range = result.rangeAtIndex(index);
    if (range.location == NSNotFound)
        return QStringLiteral("");
    return text.mid(range.location, range.length);
}

}  // namespace foundation
