#include "foundation/UserDefaultsPersistentDomainAdditions.h"

namespace foundation {

using platform::UserDefaultsStore;

QVariant objectForKeyInPersistentDomain(const UserDefaultsStore& defaults, const QString& key, const QString& domain)
{
    if (domain.isNull())
        return defaults.valueForKey(key);
    return defaults.valueInDomain(key, domain);
}

qint64 integerForKeyInPersistentDomain(const UserDefaultsStore& defaults, const QString& key, const QString& domain)
{
    return UserDefaultsStore::integerValue(objectForKeyInPersistentDomain(defaults, key, domain));
}

float floatForKeyInPersistentDomain(const UserDefaultsStore& defaults, const QString& key, const QString& domain)
{
    return static_cast<float>(doubleForKeyInPersistentDomain(defaults, key, domain));
}

double doubleForKeyInPersistentDomain(const UserDefaultsStore& defaults, const QString& key, const QString& domain)
{
    return UserDefaultsStore::doubleValue(objectForKeyInPersistentDomain(defaults, key, domain));
}

bool boolForKeyInPersistentDomain(const UserDefaultsStore& defaults, const QString& key, const QString& domain)
{
    return UserDefaultsStore::boolValue(objectForKeyInPersistentDomain(defaults, key, domain));
}

bool setObjectForKeyInPersistentDomain(UserDefaultsStore& defaults, const QVariant& value, const QString& key,
                                       const QString& domain, platform::Error* error)
{
    if (domain.isNull())
        return defaults.setValue(key, value, error);
    return defaults.setValueInDomain(key, value, domain, error);
}

bool removeObjectForKeyInPersistentDomain(UserDefaultsStore& defaults, const QString& key, const QString& domain,
                                          platform::Error* error)
{
    if (domain.isNull())
        return defaults.removeValue(key, error);
    return defaults.removeValueInDomain(key, domain, error);
}

bool setIntegerForKeyInPersistentDomain(UserDefaultsStore& defaults, qint64 value, const QString& key,
                                        const QString& domain, platform::Error* error)
{
    return setObjectForKeyInPersistentDomain(defaults, QVariant::fromValue(value), key, domain, error);
}

bool setFloatForKeyInPersistentDomain(UserDefaultsStore& defaults, float value, const QString& key,
                                      const QString& domain, platform::Error* error)
{
    return setObjectForKeyInPersistentDomain(defaults, QVariant::fromValue(static_cast<double>(value)), key, domain,
                                             error);
}

bool setDoubleForKeyInPersistentDomain(UserDefaultsStore& defaults, double value, const QString& key,
                                       const QString& domain, platform::Error* error)
{
    return setObjectForKeyInPersistentDomain(defaults, QVariant::fromValue(value), key, domain, error);
}

bool setBoolForKeyInPersistentDomain(UserDefaultsStore& defaults, bool value, const QString& key,
                                     const QString& domain, platform::Error* error)
{
    return setObjectForKeyInPersistentDomain(defaults, QVariant::fromValue(value), key, domain, error);
}

}  // namespace foundation
