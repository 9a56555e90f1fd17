#pragma once

#include "foundation/MVFormatter.h"

// Shows a QSizeF as "<width> x <height>" with both truncated to whole numbers; any other value shows 0 x 0.
// Display only.
class MVDimensionsFormatter : public MVFormatter
{
public:
    QString stringForObjectValue(const QVariant& object) const override;
};
