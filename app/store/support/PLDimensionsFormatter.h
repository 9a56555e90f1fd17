#pragma once

#include "foundation/MVFormatter.h"

// Shows a recording's dimensions record, a QSize of two 32-bit integers, as "<width> x <height>"; any other
// value shows 0 x 0. Display only.
class PLDimensionsFormatter : public MVFormatter
{
public:
    QString stringForObjectValue(const QVariant& object) const override;
};
