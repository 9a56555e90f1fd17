#include "update/MVUpdatePost.h"

#include <QRegularExpression>
#include <QTimeZone>

QVariantMap MVUpdatePost::identifier() const
{
    QVariantMap identifier;
    if (!mDateString.isNull())
        identifier.insert(QStringLiteral("date"), mDateString);
    if (!mTitle.isNull())
        identifier.insert(QStringLiteral("title"), mTitle);
    return identifier;
}

namespace update {

QDateTime dateFromFeedText(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return {};
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    static const QTimeZone zone(QByteArrayLiteral("America/Los_Angeles"));
    return QDateTime(date, time, zone);
}

}  // namespace update
