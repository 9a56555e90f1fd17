#include "app/store/support/PLDimensionsFormatter.h"

#include <QSize>

QString PLDimensionsFormatter::stringForObjectValue(const QVariant& object) const
{
    if (object.typeId() != QMetaType::QSize)
        return QStringLiteral("0 x 0");
    const QSize size = object.toSize();
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}
