#include "app/capture/pacer/XRGrabRequest.h"

QString XRGrabRequest::description() const
{
    return QStringLiteral("<XRGrabRequest: 0x%1> (hostTime: %2)")
        .arg(quintptr(this), 0, 16)
        .arg(hostTimestamp);
}
