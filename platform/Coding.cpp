#include "platform/Coding.h"

#include <QHash>

#include <mutex>

namespace platform::coding {

namespace {

struct Entry
{
    QStringList hierarchy;
    Factory factory;
};

struct Registry
{
    std::mutex mutex;
    QHash<QString, Entry> entries;  // guarded by mutex
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

const QHash<QString, QStringList>& plainHierarchies()
{
    static const QHash<QString, QStringList> hierarchies{
        {kNSObjectClass, {kNSObjectClass}},
        {kNSStringClass, {kNSStringClass, kNSObjectClass}},
        {kNSMutableStringClass, {kNSMutableStringClass, kNSStringClass, kNSObjectClass}},
        {kNSNumberClass, {kNSNumberClass, QStringLiteral("NSValue"), kNSObjectClass}},
        {kNSDataClass, {kNSDataClass, kNSObjectClass}},
        {kNSMutableDataClass, {kNSMutableDataClass, kNSDataClass, kNSObjectClass}},
        {kNSDateClass, {kNSDateClass, kNSObjectClass}},
        {kNSURLClass, {kNSURLClass, kNSObjectClass}},
        {kNSArrayClass, {kNSArrayClass, kNSObjectClass}},
        {kNSMutableArrayClass, {kNSMutableArrayClass, kNSArrayClass, kNSObjectClass}},
        {kNSDictionaryClass, {kNSDictionaryClass, kNSObjectClass}},
        {kNSMutableDictionaryClass, {kNSMutableDictionaryClass, kNSDictionaryClass, kNSObjectClass}},
        {kNSSetClass, {kNSSetClass, kNSObjectClass}},
        {kNSMutableSetClass, {kNSMutableSetClass, kNSSetClass, kNSObjectClass}},
    };
    return hierarchies;
}

}  // namespace

void registerClass(const QStringList& hierarchy, Factory factory)
{
    if (hierarchy.isEmpty() || plainHierarchies().contains(hierarchy.first()))
        return;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.entries.insert(hierarchy.first(), Entry{hierarchy, std::move(factory)});
}

QStringList classHierarchy(const QString& className)
{
    if (const auto it = plainHierarchies().constFind(className); it != plainHierarchies().cend())
        return *it;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.entries.value(className).hierarchy;
}

Factory factory(const QString& className)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.entries.value(className).factory;
}

}  // namespace platform::coding
