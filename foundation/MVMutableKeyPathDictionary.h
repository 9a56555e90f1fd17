#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class MVMutableCaseInsensitiveStringDictionary;

// A dictionary addressed by key paths (lists of keys): setting under (a, b, c) creates the levels a and a.b as
// needed. Levels below the root are plain QVariantMaps held as values; a level may also be a
// std::shared_ptr<MVMutableCaseInsensitiveStringDictionary> stored as a value (then it matches ignoring case).
//
// A path through a value that is not a dictionary raises NSInvalidArgumentException. Not thread-safe.
class MVMutableKeyPathDictionary
{
public:
    MVMutableKeyPathDictionary();
    virtual ~MVMutableKeyPathDictionary();

    // Walks the path from the root, creating an empty dictionary under every missing key but the last, and sets
    // the object under the last key. An empty path does nothing; a null object raises NSInvalidArgumentException.
    void setObject(const QVariant& object, const QStringList& keyPath);
    // A null QVariant as soon as a level is missing; an empty path gives the root dictionary (a QVariantMap, or
    // the case-insensitive root as a std::shared_ptr<MVMutableCaseInsensitiveStringDictionary>).
    QVariant objectForKeyPath(const QStringList& keyPath) const;
    // The same walk as setObject() (missing levels are created), then the last key is removed.
    void removeObjectForKeyPath(const QStringList& keyPath);

    // The variadic forms: dictionary.setObjectForKeys(value, "Video", "codec").
    template<typename... Keys>
    void setObjectForKeys(const QVariant& object, const Keys&... keys)
    {
        setObject(object, QStringList{QString(keys)...});
    }
    template<typename... Keys>
    QVariant objectForKeys(const Keys&... keys) const
    {
        return objectForKeyPath(QStringList{QString(keys)...});
    }
    template<typename... Keys>
    void removeObjectForKeys(const Keys&... keys)
    {
        removeObjectForKeyPath(QStringList{QString(keys)...});
    }

    // The keys of the root level.
    QStringList allKeys() const;

protected:
    // `root` is an empty QVariantMap or a std::shared_ptr<MVMutableCaseInsensitiveStringDictionary>.
    explicit MVMutableKeyPathDictionary(QVariant root);

private:
    QVariant m_root;
};
