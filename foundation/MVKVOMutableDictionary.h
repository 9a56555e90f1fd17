#pragma once

#include "foundation/MVObservable.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// A mutable dictionary whose entries are observable by key: setting or removing the entry of "a" announces a
// change of "a" to its observers (and to nobody else). valueForKey() and setValue() reach the entries, so a
// binding can use the dictionary as it would a record. One thread at a time.
class MVKVOMutableDictionary : public MVObservable
{
public:
    MVKVOMutableDictionary() = default;
    // The two lists must be equally long (NSInvalidArgumentException otherwise); a later equal key wins.
    MVKVOMutableDictionary(const QVariantList& objects, const QStringList& keys);

    static const MVObservableClass& staticObservableClass();
    const MVObservableClass& observableClass() const override { return staticObservableClass(); }

    qsizetype count() const { return m_dictionary.size(); }
    // A null QVariant when the key has no entry.
    QVariant objectForKey(const QString& key) const { return m_dictionary.value(key); }
    QStringList keyEnumerator() const { return m_dictionary.keys(); }
    const QVariantMap& dictionary() const { return m_dictionary; }

    // A null key ends the process through the assertion handler; a null object raises
    // NSInvalidArgumentException.
    void setObject(const QVariant& object, const QString& key);
    void removeObjectForKey(const QString& key);

    // Entries, not properties: a missing key reads as nil, and setting nil removes the entry.
    QVariant valueForKey(const QString& key) const override;
    void setValue(const QVariant& value, const QString& key) override;

private:
    QVariantMap m_dictionary;
};
