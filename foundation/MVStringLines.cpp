#include "foundation/MVStringLines.h"

#include "foundation/NSCharacterSet.h"
#include "platform/Exception.h"

#include <algorithm>

namespace foundation {

namespace {

struct LineBreak
{
    qsizetype start = 0;
    qsizetype length = 0;  // 2 for CR LF
    LineEnding kind = LineEnding::LF;
    qsizetype end() const { return start + length; }
};

// Calls `visit` for each line break in order until it returns false.
template<typename Visit>
void forEachBreak(const QString& text, Visit visit)
{
    const qsizetype n = text.size();
    for (qsizetype p = 0; p < n; ++p) {
        const QChar c = text.at(p);
        LineBreak found;
        if (c == u'\r') {
            const bool pair = p + 1 < n && text.at(p + 1) == u'\n';
            found = {p, pair ? 2 : 1, pair ? LineEnding::CRLF : LineEnding::CR};
        } else if (c == u'\n') {
            found = {p, 1, LineEnding::LF};
        } else {
            continue;
        }
        if (!visit(found))
            return;
        p = found.end() - 1;
    }
}

// The kind of the first break, if the text has one.
bool firstBreakKind(const QString& text, LineEnding* kind)
{
    bool found = false;
    forEachBreak(text, [&](const LineBreak& b) {
        *kind = b.kind;
        found = true;
        return false;
    });
    return found;
}

// The start of `line`, counting breaks of `kind`; -1 when the text has fewer lines.
qsizetype startOfLine(const QString& text, qsizetype line, LineEnding kind)
{
    qsizetype seen = 1;
    qsizetype start = -1;
    forEachBreak(text, [&](const LineBreak& b) {
        if (b.kind == kind && ++seen == line) {
            start = b.end();
            return false;
        }
        return true;
    });
    return start;
}

void checkIndex(const QString& text, qsizetype index)
{
    MV_PARAMETER_ASSERT(index >= 0 && index <= text.size());
}

qsizetype columnWithTabs(const QString& text, qsizetype lineStart, qsizetype index, qsizetype tabLength)
{
    qsizetype column = 1;
    for (qsizetype p = std::max<qsizetype>(lineStart, 0); p < index; ++p)
        column += text.at(p) == u'\t' ? tabLength : 1;
    return column;
}

}  // namespace

LineEnding lineEnding(const QString& text)
{
    LineEnding last = LineEnding::LF;
    forEachBreak(text, [&](const LineBreak& b) {
        last = b.kind;
        return true;
    });
    return last;
}

qsizetype wordCount(const QString& text)
{
    const NSCharacterSet alphanumeric = NSCharacterSet::alphanumericCharacterSet();
    qsizetype words = 0;
    bool inWord = false;
    const qsizetype n = text.size();
    for (qsizetype p = 0; p < n; ++p) {
        char32_t c = text.at(p).unicode();
        if (QChar::isHighSurrogate(c) && p + 1 < n && text.at(p + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(p), text.at(p + 1));
            ++p;
        }
        const bool member = alphanumeric.longCharacterIsMember(c);
        words += member && !inWord;
        inWord = member;
    }
    return words;
}

qsizetype lineCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    qsizetype lines = 1;
    forEachBreak(text, [&](const LineBreak&) {
        ++lines;
        return true;
    });
    return lines;
}

qsizetype lineCountWithLineEnding(const QString& text, LineEnding kind)
{
    qsizetype lines = 1;
    forEachBreak(text, [&](const LineBreak& b) {
        lines += b.kind == kind;
        return true;
    });
    return lines;
}

qsizetype indexOfLine(const QString& text, qsizetype line)
{
    if (line < 2 || text.isEmpty())
        return 0;
    LineEnding kind;
    if (!firstBreakKind(text, &kind))
        return text.size();
    const qsizetype start = startOfLine(text, line, kind);
    return start < 0 ? text.size() : start;
}

qsizetype indexOfLine(const QString& text, qsizetype line, LineEnding kind)
{
    if (line < 2 || text.isEmpty())
        return 0;
    const qsizetype start = startOfLine(text, line, kind);
    return start < 0 ? text.size() + 1 : start;
}

qsizetype lineCountAtIndex(const QString& text, qsizetype index)
{
    checkIndex(text, index);
    LineEnding kind;
    if (index == 0 || !firstBreakKind(text, &kind))
        return 1;
    qsizetype lines = 1;
    forEachBreak(text, [&](const LineBreak& b) {
        if (b.start >= index)
            return false;
        lines += b.kind == kind;
        return true;
    });
    return lines;
}

qsizetype lineCountAtIndex(const QString& text, qsizetype index, LineEnding kind)
{
    checkIndex(text, index);
    const qsizetype limit = std::max<qsizetype>(index, 1);
    qsizetype lines = 1;
    forEachBreak(text, [&](const LineBreak& b) {
        if (b.end() > limit)
            return false;
        lines += b.kind == kind;
        return true;
    });
    return lines;
}

NSRange lineAndCharacterPositionAtIndex(const QString& text, qsizetype index, qsizetype tabLength)
{
    const qsizetype line = lineCountAtIndex(text, index);
    return {line, columnWithTabs(text, indexOfLine(text, line), index, tabLength)};
}

NSRange lineAndCharacterPositionAtIndex(const QString& text, qsizetype index, qsizetype tabLength, LineEnding kind)
{
    const qsizetype line = lineCountAtIndex(text, index, kind);
    return {line, columnWithTabs(text, indexOfLine(text, line, kind), index, tabLength)};
}

NSRange lineAndCharacterPositionAtIndex(const QString& text, qsizetype index, LineEnding kind)
{
    const qsizetype line = lineCountAtIndex(text, index, kind);
    // A break that ends at the very first character puts index 0 on line 2, whose start lies past the index;
    // the column is then 0 rather than a negative distance.
    return {line, std::max<qsizetype>(index - indexOfLine(text, line, kind), 0)};
}

QString stringByNormalizingLineEndings(const QString& text, LineEnding kind)
{
    const QString lineBreak = kind == LineEnding::CR     ? QStringLiteral("\r")
                              : kind == LineEnding::CRLF ? QStringLiteral("\r\n")
                                                         : QStringLiteral("\n");
    QString normalized;
    normalized.reserve(text.size());
    qsizetype copied = 0;
    forEachBreak(text, [&](const LineBreak& b) {
        normalized += QStringView(text).mid(copied, b.start - copied);
        normalized += lineBreak;
        copied = b.end();
        return true;
    });
    normalized += QStringView(text).mid(copied);
    return normalized;
}

}  // namespace foundation
