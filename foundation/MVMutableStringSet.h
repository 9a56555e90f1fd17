#pragma once

#include "foundation/MVCaseInsensitiveHash.h"
#include "foundation/MVStringSet.h"

#include <mutex>
#include <unordered_set>

// A set of strings that is case-sensitive (exact equality) or matches without regard to case (see
// MVCaseInsensitiveHash.h).
//
// Thread-safe: every read and write, copies included, holds the set's own recursive lock.
class MVMutableStringSet : public MVStringSet
{
public:
    // Option bits: kCaseSensitive makes the set case-sensitive; otherwise kASCIIStrings chooses the ASCII hash
    // (right only for ASCII letters) and its absence the Unicode hash.
    static constexpr unsigned kCaseSensitive = 1;
    static constexpr unsigned kASCIIStrings = 2;

    // Options 3: a case-sensitive set.
    MVMutableStringSet();
    explicit MVMutableStringSet(unsigned options);
    MVMutableStringSet(const MVMutableStringSet&) = delete;
    MVMutableStringSet& operator=(const MVMutableStringSet&) = delete;

    // A null string is ignored; a member equal to the string is replaced by it.
    void addString(const QString& string);
    void addStrings(const QStringList& strings);
    void removeAllStrings();

    // A null string is never contained.
    bool containsString(const QString& string) const override;
    // A new list in the set's order.
    QStringList allStrings() const override;
    qsizetype count() const override;
    bool isCaseSensitive() const override { return m_isCaseSensitive; }

    // Both give a new mutable set with the same members, case sensitivity and hash.
    std::shared_ptr<MVStringSet> copy() const override;
    std::shared_ptr<MVMutableStringSet> mutableCopy() const;

private:
    using Set = std::unordered_set<QString, foundation::StringKeyHash, foundation::StringKeyEqual>;

    void addStringLocked(const QString& string);

    unsigned m_options;
    bool m_isCaseSensitive;
    mutable std::recursive_mutex m_mutex;
    // Guarded by m_mutex.
    Set m_set;
};
