#include "app/store/model/XREvent.h"

bool XREvent::isMouseEventType(std::uint64_t type)
{
    return (type >= XREventTypeLeftMouseDown && type <= XREventTypeRightMouseDragged) ||
           type == XREventTypeScrollWheel ||
           (type >= XREventTypeOtherMouseDown && type <= XREventTypeOtherMouseDragged);
}

bool XREvent::isKeyEventType(std::uint64_t type)
{
    return type == XREventTypeKeyDown || type == XREventTypeKeyUp;
}

QString XREvent::description() const
{
    const QString address = QString::asprintf("%p", static_cast<const void*>(this));
    if (!isMouseEventType(type))
        return QStringLiteral("<XREvent: %1>").arg(address);
    return QString::asprintf("<XREvent: %s> (\n\tTimestamp: %f\n\tType: %lu\n\tModifers: %lu\n\tButton: %lu\n\tPoint: "
                             "{%g, %g}\n)",
                             qUtf8Printable(address), timestamp, static_cast<unsigned long>(type),
                             static_cast<unsigned long>(modifierFlags), static_cast<unsigned long>(buttonNumber),
                             absoluteLocation.x(), absoluteLocation.y());
}
