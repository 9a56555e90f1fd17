#pragma once

#include "foundation/MVFormatter.h"

// Shows a number of seconds as "1 hr 2 min 5.5 sec": hours only from an hour on, minutes only when not zero,
// seconds always, rounded to a tenth, with the decimal when that tenth is not zero. Negative values read as 0.
// Display only.
class MVDurationFormatter : public MVFormatter
{
public:
    QString stringForObjectValue(const QVariant& object) const override;
};
