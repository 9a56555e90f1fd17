#pragma once

// Reading and writing single keys of a suite, another program's defaults domain named by its identifier, with
// the announcements that keep the processes sharing that domain up to date (see MVUserDefaults.h).
//
// A null suite, or the main bundle's identifier, means the defaults' own domain. Writing into another domain
// changes that one key under the domain file's lock, so a process writing other keys of the same domain at the
// same time keeps its keys.

#include "foundation/MVUserDefaults.h"
#include "platform/Error.h"
#include "platform/UserDefaultsStore.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace foundation {

// Fallback values for keys of `suite`; see MVUserDefaults::_registerDefaults.
void registerDefaultsInSuite(MVUserDefaults& defaults, const QVariantMap& registered, const QString& suite);
// The value in the suite's domain, else the value registered for the suite, else a null QVariant.
QVariant objectForKeyInSuite(const MVUserDefaults& defaults, const QString& key, const QString& suite);
// The number conversions of the store: 0, 0.0 or false when absent.
qint64 integerForKeyInSuite(const MVUserDefaults& defaults, const QString& key, const QString& suite);
float floatForKeyInSuite(const MVUserDefaults& defaults, const QString& key, const QString& suite);
double doubleForKeyInSuite(const MVUserDefaults& defaults, const QString& key, const QString& suite);
bool boolForKeyInSuite(const MVUserDefaults& defaults, const QString& key, const QString& suite);

// For the own domain, the defaults' setValue (which announces when it should). For another domain, sets the key
// there and announces NSUserDefaultsSuiteDidChangeNotification to the other processes, with the suite as object
// and the main bundle's identifier as sender. A null value removes the key. False, with nothing written or
// announced, when the domain cannot be written.
bool setObjectForKeyInSuite(platform::UserDefaultsStore& defaults, const QVariant& value, const QString& key,
                            const QString& suite, platform::Error* error = nullptr);
// For the own domain, the defaults' removeValue; for another domain, removes the key there, unannounced.
bool removeObjectForKeyInSuite(platform::UserDefaultsStore& defaults, const QString& key, const QString& suite,
                               platform::Error* error = nullptr);
bool setIntegerForKeyInSuite(platform::UserDefaultsStore& defaults, qint64 value, const QString& key,
                             const QString& suite, platform::Error* error = nullptr);
bool setFloatForKeyInSuite(platform::UserDefaultsStore& defaults, float value, const QString& key,
                           const QString& suite, platform::Error* error = nullptr);
bool setDoubleForKeyInSuite(platform::UserDefaultsStore& defaults, double value, const QString& key,
                            const QString& suite, platform::Error* error = nullptr);
bool setBoolForKeyInSuite(platform::UserDefaultsStore& defaults, bool value, const QString& key,
                          const QString& suite, platform::Error* error = nullptr);

}  // namespace foundation
