#include "foundation/MVStringSet.h"

MVStringSet::~MVStringSet() = default;

std::shared_ptr<MVStringSet> MVStringSet::copy() const
{
    return nullptr;
}

bool MVStringSet::containsString(const QString&) const
{
    return false;
}

QStringList MVStringSet::allStrings() const
{
    return {};
}

qsizetype MVStringSet::count() const
{
    return 0;
}

bool MVStringSet::isCaseSensitive() const
{
    return false;
}
