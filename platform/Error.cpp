#include "platform/Error.h"

#include <cstring>

namespace platform {

Error::Error(QString domain, qint64 code, QVariantMap userInfo)
    : m_domain(std::move(domain)), m_code(code), m_userInfo(std::move(userInfo))
{
}

Error Error::posix(int errnoValue, const QString& description)
{
    QVariantMap info;
    if (!description.isEmpty())
        info.insert(NSLocalizedDescriptionKey, description);
    info.insert(NSLocalizedFailureReasonErrorKey,
                QStringLiteral("Error (%1) %2").arg(errnoValue).arg(QString::fromLocal8Bit(std::strerror(errnoValue))));
    return Error(NSPOSIXErrorDomain, errnoValue, info);
}

QString Error::localizedDescription() const
{
    const QString text = m_userInfo.value(NSLocalizedDescriptionKey).toString();
    if (!text.isEmpty())
        return text;
    return QStringLiteral("The operation couldn\u2019t be completed. (%1 error %2.)").arg(m_domain).arg(m_code);
}

QString Error::localizedFailureReason() const
{
    return m_userInfo.value(NSLocalizedFailureReasonErrorKey).toString();
}

QString Error::localizedRecoverySuggestion() const
{
    return m_userInfo.value(NSLocalizedRecoverySuggestionErrorKey).toString();
}

std::optional<Error> Error::underlyingError() const
{
    const QVariant value = m_userInfo.value(NSUnderlyingErrorKey);
    if (value.canConvert<Error>() && value.metaType() == QMetaType::fromType<Error>())
        return value.value<Error>();
    return std::nullopt;
}

bool Error::operator==(const Error& other) const
{
    return m_domain == other.m_domain && m_code == other.m_code && m_userInfo == other.m_userInfo;
}

QString Error::description() const
{
    QStringList parts;
    for (auto it = m_userInfo.cbegin(); it != m_userInfo.cend(); ++it) {
        if (it.value().metaType() == QMetaType::fromType<Error>())
            parts << QStringLiteral("%1=(%2)").arg(it.key(), it.value().value<Error>().description());
        else
            parts << QStringLiteral("%1=%2").arg(it.key(), it.value().toString());
    }
    return QStringLiteral("Error Domain=%1 Code=%2 {%3}").arg(m_domain).arg(m_code).arg(parts.join(QStringLiteral(", ")));
}

}  // namespace platform
