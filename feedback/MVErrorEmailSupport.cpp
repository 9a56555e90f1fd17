#include "feedback/MVErrorEmailSupport.h"

#include <QUrl>

namespace {

QString encoded(const QString& text)
{
    // With nothing excluded or included, QUrl keeps exactly the unreserved set and encodes every other byte.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

}  // namespace

QString MVErrorEmailSupport::mailtoURL(const QString& recipient, const QString& subject, const QString& body)
{
    return QStringLiteral("mailto:") + encoded(recipient) + QStringLiteral("?subject=") + encoded(subject)
           + QStringLiteral("&body=") + encoded(body);
}
