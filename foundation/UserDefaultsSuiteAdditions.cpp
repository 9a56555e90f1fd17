#include "foundation/UserDefaultsSuiteAdditions.h"

#include "platform/Bundle.h"

namespace foundation {

namespace {

bool isOwnDomain(const QString& suite)
{
    return suite.isNull() || suite == platform::mainBundleIdentifier();
}

QString suiteOrOwn(const MVUserDefaults& defaults, const QString& suite)
{
    return suite.isNull() ? defaults.appIdentifier() : suite;
}

}  // namespace

void registerDefaultsInSuite(MVUserDefaults& defaults, const QVariantMap& registered, const QString& suite)
{
    defaults._registerDefaults(registered, suiteOrOwn(defaults, suite));
}

QVariant objectForKeyInSuite(const MVUserDefaults& defaults, const QString& key, const QString& suite)
{
    return defaults._objectForKey(key, suiteOrOwn(defaults, suite));
}

qint64 integerForKeyInSuite(const MVUserDefaults& defaults, const QString& key, const QString& suite)
{
    return platform::UserDefaultsStore::integerValue(objectForKeyInSuite(defaults, key, suite));
}

float floatForKeyInSuite(const MVUserDefaults& defaults, const QString& key, const QString& suite)
{
    return static_cast<float>(doubleForKeyInSuite(defaults, key, suite));
}

double doubleForKeyInSuite(const MVUserDefaults& defaults, const QString& key, const QString& suite)
{
    return platform::UserDefaultsStore::doubleValue(objectForKeyInSuite(defaults, key, suite));
}

bool boolForKeyInSuite(const MVUserDefaults& defaults, const QString& key, const QString& suite)
{
    return platform::UserDefaultsStore::boolValue(objectForKeyInSuite(defaults, key, suite));
}

bool setObjectForKeyInSuite(platform::UserDefaultsStore& defaults, const QVariant& value, const QString& key,
                            const QString& suite, platform::Error* error)
{
    if (isOwnDomain(suite))
        return defaults.setValue(key, value, error);
    if (!defaults.setValueInDomain(key, value, suite, error))
        return false;
    MVUserDefaults::postSuiteDidChange(suite, platform::mainBundleIdentifier());
    return true;
}

bool removeObjectForKeyInSuite(platform::UserDefaultsStore& defaults, const QString& key, const QString& suite,
                               platform::Error* error)
{
    if (isOwnDomain(suite))
        return defaults.removeValue(key, error);
    return defaults.removeValueInDomain(key, suite, error);
}

bool setIntegerForKeyInSuite(platform::UserDefaultsStore& defaults, qint64 value, const QString& key,
                             const QString& suite, platform::Error* error)
{
    return setObjectForKeyInSuite(defaults, QVariant::fromValue(value), key, suite, error);
}

bool setFloatForKeyInSuite(platform::UserDefaultsStore& defaults, float value, const QString& key,
                           const QString& suite, platform::Error* error)
{
    return setObjectForKeyInSuite(defaults, QVariant::fromValue(static_cast<double>(value)), key, suite, error);
}

bool setDoubleForKeyInSuite(platform::UserDefaultsStore& defaults, double value, const QString& key,
                            const QString& suite, platform::Error* error)
{
    return setObjectForKeyInSuite(defaults, QVariant::fromValue(value), key, suite, error);
}

bool setBoolForKeyInSuite(platform::UserDefaultsStore& defaults, bool value, const QString& key,
                          const QString& suite, platform::Error* error)
{
    return setObjectForKeyInSuite(defaults, QVariant::fromValue(value), key, suite, error);
}

}  // namespace foundation
