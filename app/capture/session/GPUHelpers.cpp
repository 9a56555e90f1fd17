#include "app/capture/session/GPUHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

QString readSysfsText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // sysfs files report a size of 0: read until the end instead of by size.
    return QString::fromUtf8(file.readAll()).trimmed();
}

// "0x10de" → "10de".
QString pciId(const QString& sysfsValue)
{
    QString id = sysfsValue.toLower();
    if (id.startsWith(QStringLiteral("0x")))
        id.remove(0, 2);
    return id;
}

// Vendor and device names from the PCI id database (lines "vvvv  Vendor" and, below it, "\tdddd  Device").
std::pair<QString, QString> namesFromDatabase(const QString& vendor, const QString& device)
{
    for (const QString& path : {QStringLiteral("/usr/share/misc/pci.ids"), QStringLiteral("/usr/share/hwdata/pci.ids")}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QTextStream in(&file);
        QString vendorName;
        while (!in.atEnd()) {
            const QString line = in.readLine();
            if (vendorName.isEmpty()) {
                if (line.startsWith(vendor + QStringLiteral("  ")))
                    vendorName = line.mid(vendor.size() + 2).trimmed();
                continue;
            }
            if (!line.startsWith(QLatin1Char('\t')) && !line.startsWith(QLatin1Char('#')) && !line.isEmpty())
                break;  // the next vendor: the device is not listed
            if (line.startsWith(QLatin1Char('\t') + device + QStringLiteral("  ")))
                return {vendorName, line.mid(device.size() + 3).trimmed()};
        }
        return {vendorName, QString()};
    }
    return {};
}

QString vendorNameById(const QString& vendor)
{
    if (vendor == QStringLiteral("10de"))
        return QStringLiteral("NVIDIA");
    if (vendor == QStringLiteral("8086"))
        return QStringLiteral("Intel");
    if (vendor == QStringLiteral("1002"))
        return QStringLiteral("AMD");
    return QStringLiteral("0x") + vendor;
}

QString cardName(const QString& cardFolder)
{
    const QString vendor = pciId(readSysfsText(cardFolder + QStringLiteral("/device/vendor")));
    const QString device = pciId(readSysfsText(cardFolder + QStringLiteral("/device/device")));
    const QString driver = QFileInfo(cardFolder + QStringLiteral("/device/driver")).symLinkTarget().section(QLatin1Char('/'), -1);
    if (vendor.isEmpty())
        return driver;  // not a PCI card (an SoC display engine): its driver names it
    const auto [vendorName, deviceName] = namesFromDatabase(vendor, device);
    if (!vendorName.isEmpty() && !deviceName.isEmpty())
        return vendorName + QLatin1Char(' ') + deviceName;
    QString name = vendorNameById(vendor) + QStringLiteral(" 0x") + device;
    if (!driver.isEmpty())
        name += QStringLiteral(" (") + driver + QLatin1Char(')');
    return name;
}

}  // namespace

QString GPUName(const QString& drmClassFolder)
{
    static const QRegularExpression cardEntry(QStringLiteral("^card(\\d+)$"));
    std::vector<std::pair<int, QString>> cards;
    const QStringList entries = QDir(drmClassFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& entry : entries) {
        const QRegularExpressionMatch match = cardEntry.match(entry);
        if (match.hasMatch())
            cards.emplace_back(match.captured(1).toInt(), entry);
    }
    std::sort(cards.begin(), cards.end());
    QString result;
    for (const auto& [number, entry] : cards) {
        if (const QString name = cardName(drmClassFolder + QLatin1Char('/') + entry); !name.isEmpty())
            result = name;
    }
    return result;
}

bool HasNVidiaGPU(const QString& drmClassFolder)
{
    return GPUName(drmClassFolder).contains(QStringLiteral("nvidia"), Qt::CaseInsensitive);
}
