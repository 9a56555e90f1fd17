#include "foundation/MVFormatter.h"

MVFormatter::~MVFormatter() = default;

bool MVFormatter::getObjectValue(QVariant*, const QString&, QString*) const
{
    return false;
}
