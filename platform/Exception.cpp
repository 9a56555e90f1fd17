#include "platform/Exception.h"

namespace platform {

Exception::Exception(QString name, QString reason, QVariantMap userInfo)
    : m_name(std::move(name)), m_reason(std::move(reason)), m_userInfo(std::move(userInfo))
{
    m_what = (m_name + QStringLiteral(": ") + m_reason).toStdString();
}

void raise(const QString& name, const QString& reason, const QVariantMap& userInfo)
{
    throw Exception(name, reason, userInfo);
}

}  // namespace platform
