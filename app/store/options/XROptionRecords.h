#pragma once

// What the option records of a recording share: comparing a value set by key with the current one, posting a
// record's change notification, and keeping a record as the starting value of new recordings in the user
// defaults.

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"

#include "foundation/MVObservable.h"

#include <QString>
#include <QVariant>

#include <memory>

namespace XROptionRecords {

// `value` limited to [minimum, maximum]; a NaN (which a damaged archive can hold) gives the minimum, since it
// would otherwise pass every comparison and reach the audio gain or the gamma table.
double clamped(double value, double minimum, double maximum);

// Whether `value`, converted to the type of `current`, equals it. A value that does not convert is a change
// (the setter then refuses it with its own exception).
bool isSameValue(const QVariant& current, const QVariant& value);

// The shared behaviour of setValue() for the records that post: a value equal to the current one changes nothing
// and posts nothing; otherwise the property is set (announced to observers) and the notification goes to the
// default centre with the record as object and no user info.
void setValueAndPost(MVObservable& record, const QVariant& value, const QString& key, const QString& notificationName);

// Archives the record securely into the standard user defaults under `defaultsKey`; nothing is stored when the
// archive cannot be made.
template <class T>
void saveAsUserDefaults(const T& record, const QString& defaultsKey)
{
    platform::Error error;
    const QByteArray data = platform::KeyedArchiver::archivedData(std::make_shared<T>(record), &error);
    if (data.isEmpty())
        return;
    platform::UserDefaultsStore::standard().setValue(defaultsKey, data);
}

// The record kept under `defaultsKey`; the class's defaults when the key is missing or its data is not an
// archive of that class. User data never ends in an assertion.
template <class T>
std::shared_ptr<T> optionsFromUserDefaults(const QString& defaultsKey)
{
    const QVariant stored = platform::UserDefaultsStore::standard().valueForKey(defaultsKey);
    if (stored.metaType() == QMetaType::fromType<QByteArray>()) {
        platform::Error error;
        if (auto record = platform::KeyedUnarchiver::unarchivedObjectOfClass<T>(stored.toByteArray(), &error))
            return record;
    }
    return std::make_shared<T>();
}

}  // namespace XROptionRecords
