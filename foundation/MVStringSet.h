#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// The read-only interface of a set of strings. By itself it is empty: no copy, no members, not case-sensitive.
class MVStringSet
{
public:
    virtual ~MVStringSet();

    virtual std::shared_ptr<MVStringSet> copy() const;
    virtual bool containsString(const QString& string) const;
    virtual QStringList allStrings() const;
    virtual qsizetype count() const;
    virtual bool isCaseSensitive() const;
};
