#include "foundation/MVMutableStringSet.h"

namespace {

foundation::StringKeyHash hashFor(unsigned options)
{
    if (options & MVMutableStringSet::kCaseSensitive)
        return {foundation::StringHash::Exact};
    return {(options & MVMutableStringSet::kASCIIStrings) ? foundation::StringHash::ASCII
                                                          : foundation::StringHash::Unicode};
}

}  // namespace

MVMutableStringSet::MVMutableStringSet() : MVMutableStringSet(kCaseSensitive | kASCIIStrings) {}

MVMutableStringSet::MVMutableStringSet(unsigned options)
    : m_options(options),
      m_isCaseSensitive((options & kCaseSensitive) != 0),
      m_set(0, hashFor(options), foundation::StringKeyEqual{m_isCaseSensitive})
{
}

void MVMutableStringSet::addStringLocked(const QString& string)
{
    if (string.isNull())
        return;
    if (auto node = m_set.extract(string)) {
        node.value() = string;
        m_set.insert(std::move(node));
    } else {
        m_set.insert(string);
    }
}

void MVMutableStringSet::addString(const QString& string)
{
    std::lock_guard lock(m_mutex);
    addStringLocked(string);
}

void MVMutableStringSet::addStrings(const QStringList& strings)
{
    std::lock_guard lock(m_mutex);
    for (const QString& string : strings)
        addStringLocked(string);
}

void MVMutableStringSet::removeAllStrings()
{
    std::lock_guard lock(m_mutex);
    m_set.clear();
}

bool MVMutableStringSet::containsString(const QString& string) const
{
    if (string.isNull())
        return false;
    std::lock_guard lock(m_mutex);
    return m_set.find(string) != m_set.end();
}

QStringList MVMutableStringSet::allStrings() const
{
    std::lock_guard lock(m_mutex);
    QStringList strings;
    strings.reserve(qsizetype(m_set.size()));
    for (const QString& string : m_set)
        strings.append(string);
    return strings;
}

qsizetype MVMutableStringSet::count() const
{
    std::lock_guard lock(m_mutex);
    return qsizetype(m_set.size());
}

std::shared_ptr<MVStringSet> MVMutableStringSet::copy() const
{
    return mutableCopy();
}

std::shared_ptr<MVMutableStringSet> MVMutableStringSet::mutableCopy() const
{
    auto copy = std::make_shared<MVMutableStringSet>(m_options);
    std::lock_guard lock(m_mutex);
    copy->m_set = m_set;
    return copy;
}
