#pragma once

// Reading and writing single keys of a named persistent domain (another application's or a suite's), whether or
// not it is in the defaults' search list. A null domain name means the defaults' own lookup and setters.
//
// A write changes that one key under the domain file's lock, so two processes writing different keys of the
// same domain keep each other's keys. Nothing is announced to other processes.

#include "platform/Error.h"
#include "platform/UserDefaultsStore.h"

#include <QString>
#include <QVariant>

namespace foundation {

QVariant objectForKeyInPersistentDomain(const platform::UserDefaultsStore& defaults, const QString& key,
                                        const QString& domain);
// The store's number conversions: 0, 0.0 or false when missing.
qint64 integerForKeyInPersistentDomain(const platform::UserDefaultsStore& defaults, const QString& key,
                                       const QString& domain);
float floatForKeyInPersistentDomain(const platform::UserDefaultsStore& defaults, const QString& key,
                                    const QString& domain);
double doubleForKeyInPersistentDomain(const platform::UserDefaultsStore& defaults, const QString& key,
                                      const QString& domain);
bool boolForKeyInPersistentDomain(const platform::UserDefaultsStore& defaults, const QString& key,
                                  const QString& domain);

// Creates the domain when it does not exist. A null value removes the key. False, with the domain as it was,
// when it cannot be written (an unusable domain name, a folder that cannot be made, a value that is not a
// property-list type).
bool setObjectForKeyInPersistentDomain(platform::UserDefaultsStore& defaults, const QVariant& value,
                                       const QString& key, const QString& domain, platform::Error* error = nullptr);
bool removeObjectForKeyInPersistentDomain(platform::UserDefaultsStore& defaults, const QString& key,
                                          const QString& domain, platform::Error* error = nullptr);
bool setIntegerForKeyInPersistentDomain(platform::UserDefaultsStore& defaults, qint64 value, const QString& key,
                                        const QString& domain, platform::Error* error = nullptr);
bool setFloatForKeyInPersistentDomain(platform::UserDefaultsStore& defaults, float value, const QString& key,
                                      const QString& domain, platform::Error* error = nullptr);
bool setDoubleForKeyInPersistentDomain(platform::UserDefaultsStore& defaults, double value, const QString& key,
                                       const QString& domain, platform::Error* error = nullptr);
bool setBoolForKeyInPersistentDomain(platform::UserDefaultsStore& defaults, bool value, const QString& key,
                                     const QString& domain, platform::Error* error = nullptr);

}  // namespace foundation
