#include "foundation/MVCaseInsensitiveStringArray.h"

#include "foundation/NSRange.h"

#include "platform/Assert.h"
#include "platform/Exception.h"

MVCaseInsensitiveStringArray::MVCaseInsensitiveStringArray(const QVariantList& strings)
{
    m_strings.reserve(strings.size());
    for (const QVariant& string : strings) {
        if (string.metaType() != QMetaType::fromType<QString>()) [[unlikely]]
            platform::assertionFailure(__func__, __FILE__, __LINE__, "[string isKindOfClass:[NSString class]]");
        m_strings.append(string.toString());
    }
}

MVCaseInsensitiveStringArray::MVCaseInsensitiveStringArray(const QStringList& strings) : m_strings(strings) {}

QString MVCaseInsensitiveStringArray::objectAtIndex(qsizetype index) const
{
    if (index < 0 || index >= m_strings.size())
        platform::raise(platform::NSRangeException,
                        QStringLiteral("Index %1 is out of bounds (0-%2)").arg(index).arg(m_strings.size()));
    return m_strings.at(index);
}

bool MVCaseInsensitiveStringArray::containsString(const QString& string) const
{
    return indexOfString(string) != NSNotFound;
}

qsizetype MVCaseInsensitiveStringArray::indexOfString(const QString& string) const
{
    for (qsizetype i = 0; i < m_strings.size(); ++i) {
        if (QString::compare(m_strings.at(i), string, Qt::CaseInsensitive) == 0)
            return i;
    }
    return NSNotFound;
}
