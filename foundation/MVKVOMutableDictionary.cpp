#include "foundation/MVKVOMutableDictionary.h"

#include "platform/Assert.h"

namespace {

// A null QString is the nil key; every other key is a string by its type.
bool isString(const QString& key)
{
    return !key.isNull();
}

}  // namespace

MVKVOMutableDictionary::MVKVOMutableDictionary(const QVariantList& objects, const QStringList& keys)
{
    MV_PARAMETER_ASSERT(objects.size() == keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        MV_PARAMETER_ASSERT(!keys[i].isNull() && objects[i].isValid());
        m_dictionary.insert(keys[i], objects[i]);
    }
}

const MVObservableClass& MVKVOMutableDictionary::staticObservableClass()
{
    static const MVObservableClass cls(QStringLiteral("MVKVOMutableDictionary"), &MVObservable::staticObservableClass());
    return cls;
}

void MVKVOMutableDictionary::setObject(const QVariant& object, const QString& key)
{
    if (!isString(key)) [[unlikely]]
        platform::assertionFailure(__func__, __FILE__, __LINE__, "[(NSObject *)key isKindOfClass:[NSString class]]");
    MV_PARAMETER_ASSERT(object.isValid());
    willChangeValueForKey(key);
    m_dictionary.insert(key, object);
    didChangeValueForKey(key);
}

void MVKVOMutableDictionary::removeObjectForKey(const QString& key)
{
    if (!isString(key)) [[unlikely]]
        platform::assertionFailure(__func__, __FILE__, __LINE__, "[key isKindOfClass:[NSString class]]");
    willChangeValueForKey(key);
    m_dictionary.remove(key);
    didChangeValueForKey(key);
}

QVariant MVKVOMutableDictionary::valueForKey(const QString& key) const
{
    return m_dictionary.value(key);
}

void MVKVOMutableDictionary::setValue(const QVariant& value, const QString& key)
{
    if (value.isValid())
        setObject(value, key);
    else
        removeObjectForKey(key);
}
