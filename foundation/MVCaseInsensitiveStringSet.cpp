#include "foundation/MVCaseInsensitiveStringSet.h"

#include "platform/Exception.h"

MVCaseInsensitiveStringSet::MVCaseInsensitiveStringSet(const QStringList& strings)
    : m_set(0, foundation::StringKeyHash{foundation::StringHash::Unicode}, foundation::StringKeyEqual{false}),
      m_allStrings(strings)
{
    for (const QString& string : strings)
        m_set.insert(string);
}

bool MVCaseInsensitiveStringSet::containsString(const QString& string) const
{
    MV_PARAMETER_ASSERT(!string.isNull());
    return m_set.find(string) != m_set.end();
}
