#pragma once

#include "foundation/MVCaseInsensitiveHash.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <mutex>
#include <unordered_map>

// A dictionary whose string keys match without regard to case (see MVCaseInsensitiveHash.h for what "equal"
// means). Values are any QVariant.
//
// Thread-safe: every read and write, copies included, holds the dictionary's own recursive lock, so one
// instance may be shared between threads.
class MVMutableCaseInsensitiveStringDictionary
{
public:
    // The Unicode hash suits any keys; the ASCII hash skips case folding but is right only for keys whose
    // letters are ASCII (other letters that differ in case then hash differently and are not found).
    enum class KeyHash { Unicode, ASCII };

    explicit MVMutableCaseInsensitiveStringDictionary(KeyHash keyHash = KeyHash::Unicode);
    MVMutableCaseInsensitiveStringDictionary(const MVMutableCaseInsensitiveStringDictionary&) = delete;
    MVMutableCaseInsensitiveStringDictionary& operator=(const MVMutableCaseInsensitiveStringDictionary&) = delete;

    KeyHash keyHash() const { return m_keyHash; }

    // A null key is ignored; a null (invalid) object raises NSInvalidArgumentException. Setting a value under a
    // key equal to a stored one replaces both the value and the stored spelling of the key: one entry remains.
    void setObject(const QVariant& object, const QString& key);
    // A null QVariant when there is no such key (or the key is null).
    QVariant objectForKey(const QString& key) const;
    void removeObjectForKey(const QString& key);
    void removeAllObjects();

    // New lists in the table's order; allKeys() and allValues() taken together under one lock correspond.
    QStringList allKeys() const;
    QVariantList allValues() const;

    // A new dictionary with the same keys, values and key hash.
    std::shared_ptr<MVMutableCaseInsensitiveStringDictionary> mutableCopy() const;

private:
    using Table = std::unordered_map<QString, QVariant, foundation::StringKeyHash, foundation::StringKeyEqual>;

    KeyHash m_keyHash;
    mutable std::recursive_mutex m_mutex;
    // Guarded by m_mutex.
    Table m_table;
};
