#include "app/store/options/XROptionRecords.h"

#include <algorithm>
#include <cmath>

namespace XROptionRecords {

double clamped(double value, double minimum, double maximum)
{
    if (std::isnan(value))
        return minimum;
    return std::clamp(value, minimum, maximum);
}

bool isSameValue(const QVariant& current, const QVariant& value)
{
    const bool currentIsNil = !current.isValid() || current.isNull();
    const bool valueIsNil = !value.isValid() || value.isNull();
    if (currentIsNil || valueIsNil)
        return currentIsNil == valueIsNil;
    if (value.metaType() == current.metaType())
        return value == current;
    QVariant converted = value;
    if (!converted.convert(current.metaType()))
        return false;
    return converted == current;
}

void setValueAndPost(MVObservable& record, const QVariant& value, const QString& key, const QString& notificationName)
{
    if (isSameValue(record.valueForKey(key), value))
        return;
    record.MVObservable::setValue(value, key);
    platform::NotificationCenter::defaultCenter().post(notificationName, static_cast<const void*>(&record));
}

}  // namespace XROptionRecords
