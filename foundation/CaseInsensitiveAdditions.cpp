#include "foundation/CaseInsensitiveAdditions.h"

#include "foundation/NSRange.h"

#include "platform/Assert.h"

#include <QUrlQuery>

namespace {

bool isString(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<QString>();
}

char16_t folded(QChar c)
{
    return c.toCaseFolded().unicode();
}

}  // namespace

namespace foundation {

MVCaseInsensitiveStringArray caseInsensitiveCopy(const QVariantList& array)
{
    return MVCaseInsensitiveStringArray(array);
}

bool caseInsensitiveContainsString(const QVariantList& array, const QString& string)
{
    for (const QVariant& arrayString : array) {
        if (!isString(arrayString)) [[unlikely]]
            platform::assertionFailure(__func__, __FILE__, __LINE__, "[arrayString isKindOfClass:[NSString class]]");
        if (QString::compare(arrayString.toString(), string, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

qsizetype indexOfCaseInsensitiveString(const QVariantList& array, const QString& string)
{
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (isString(array.at(i)) && QString::compare(array.at(i).toString(), string, Qt::CaseInsensitive) == 0)
            return i;
    }
    return NSNotFound;
}

// Greedy matching that remembers only the last "*": on a mismatch the star takes one more character. Never
// recursive, so a hostile pattern or text cannot make it explode.
bool caseInsensitiveLikeMatch(const QString& text, const QString& pattern)
{
    qsizetype t = 0;
    qsizetype p = 0;
    qsizetype starPattern = -1;
    qsizetype starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern.at(p) == u'*') {
            starPattern = p++;
            starText = t;
        } else if (p < pattern.size() && (pattern.at(p) == u'?' || folded(pattern.at(p)) == folded(text.at(t)))) {
            ++p;
            ++t;
        } else if (starPattern >= 0) {
            p = starPattern + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern.at(p) == u'*')
        ++p;
    return p == pattern.size();
}

std::optional<URLQueryItem> queryItemWithName(const QUrl& url, const QString& name)
{
    if (!url.hasQuery())
        return std::nullopt;
    const QUrlQuery query(url);
    for (const auto& [itemName, itemValue] : query.queryItems(QUrl::FullyDecoded)) {
        if (caseInsensitiveLikeMatch(itemName, name))
            return URLQueryItem{itemName, itemValue};
    }
    return std::nullopt;
}

}  // namespace foundation
