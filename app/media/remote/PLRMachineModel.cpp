#include "app/media/remote/PLRMachineModel.h"

#include "platform/FileWriting.h"

#include <cmath>

QString PLRGetMachineModelIdentifierFromFile(const QString& path)
{
    QByteArray bytes;
    platform::Error error;
    if (!platform::readRegularFile(path, 4096, &bytes, &error))
        bytes.clear();
    const QString identifier = QString::fromUtf8(bytes).trimmed();
    return identifier.isEmpty() ? QStringLiteral("Unknown Computer") : identifier;
}

QString PLRGetMachineModelIdentifier()
{
    return PLRGetMachineModelIdentifierFromFile(QStringLiteral("/sys/class/dmi/id/product_name"));
}

PLRMachineType PLRMachineTypeFromIdentifier(const QString& identifier)
{
    struct Prefix {
        const char* text;
        PLRMachineType type;
    };
    static constexpr Prefix kPrefixes[] = {
        {"MacPro", PLRMachineTypeDesktop}, {"iMac", PLRMachineTypeDesktop},  {"MacMini", PLRMachineTypeDesktop},
        {"MacBook", PLRMachineTypeLaptop}, {"iPhone", PLRMachineTypeIPhone}, {"iPad", PLRMachineTypeIPad},
    };
    for (const Prefix& prefix : kPrefixes) {
        if (identifier.startsWith(QLatin1String(prefix.text), Qt::CaseSensitive))
            return prefix.type;
    }
    return PLRMachineTypeDesktop;
}

QString PLRMachineTypeImage(int type)
{
    switch (type) {
    case PLRMachineTypeDesktop:
        return QStringLiteral("RemoteDeviceIcon_Desktop_Template");
    case PLRMachineTypeLaptop:
        return QStringLiteral("RemoteDeviceIcon_Laptop_Template");
    case PLRMachineTypeIPhone:
        return QStringLiteral("RemoteDeviceIcon_iPhone_Template");
    case PLRMachineTypeIPad:
        return QStringLiteral("RemoteDeviceIcon_iPad_Template");
    default:
        return QString();
    }
}

QString PLRFormatRecordingTimestamp(double seconds)
{
    const qint64 whole = std::isfinite(seconds) && seconds > 0 ? qint64(std::floor(seconds)) : 0;
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600, 2, 10, QLatin1Char('0'))
        .arg((whole / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}
