#pragma once

#include "foundation/MVCaseInsensitiveHash.h"

#include <QString>
#include <QStringList>

#include <unordered_set>

// An immutable set of strings that match without regard to case (Unicode hash), which also keeps the list it
// was made from, in order and with duplicates. Safe to share between threads once made.
class MVCaseInsensitiveStringSet
{
public:
    // A string equal to an earlier one ignoring case is not added again.
    explicit MVCaseInsensitiveStringSet(const QStringList& strings);

    // A null string raises NSInvalidArgumentException.
    bool containsString(const QString& string) const;
    const QStringList& allStrings() const { return m_allStrings; }

private:
    std::unordered_set<QString, foundation::StringKeyHash, foundation::StringKeyEqual> m_set;
    QStringList m_allStrings;
};
