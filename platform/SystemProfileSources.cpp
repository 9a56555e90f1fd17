#include "platform/SystemProfileSources.h"

#include "platform/UserDefaultsStore.h"
#include "platform/X11Screens.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QSysInfo>
#include <QVariantMap>

#include <cmath>

namespace platform {

namespace {

QString readTextFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString readFirstLine(const QString& path)
{
    return readTextFile(path).section(QLatin1Char('\n'), 0, 0).trimmed();
}

// The value of the first "key : value" line of /proc/cpuinfo with that key.
QString cpuinfoValue(const QString& cpuinfo, const QString& key)
{
    const QStringList lines = cpuinfo.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0 && line.left(colon).trimmed() == key)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

int cpuinfoProcessorCount(const QString& cpuinfo)
{
    int count = 0;
    const QStringList lines = cpuinfo.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0 && line.left(colon).trimmed() == QLatin1String("processor"))
            ++count;
    }
    return count;
}

// Names of PCI devices from the pci.ids database when the system has one; "driver [vendor:device]" otherwise.
QString pciDeviceName(const QString& vendorId, const QString& deviceId, const QString& driver)
{
    const QString vendor = vendorId.startsWith(QLatin1String("0x")) ? vendorId.mid(2) : vendorId;
    const QString device = deviceId.startsWith(QLatin1String("0x")) ? deviceId.mid(2) : deviceId;
    for (const char* path : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QString vendorName;
        bool inVendor = false;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).chopped(1);
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            if (!line.startsWith(QLatin1Char('\t'))) {
                if (inVendor)
                    break;
                inVendor = line.startsWith(vendor + QLatin1String("  "), Qt::CaseInsensitive);
                if (inVendor)
                    vendorName = line.mid(vendor.size() + 2);
            } else if (inVendor && !line.startsWith(QLatin1String("\t\t"))
                       && line.mid(1).startsWith(device + QLatin1String("  "), Qt::CaseInsensitive)) {
                return vendorName + QLatin1Char(' ') + line.mid(1 + device.size() + 2);
            }
        }
        if (!vendorName.isEmpty())
            break;
    }
    return QStringLiteral("%1 [%2:%3]").arg(driver.isEmpty() ? QStringLiteral("GPU") : driver, vendor, device);
}

// The hardware report of this machine in the system profiler's layout, from /proc and /sys.
QVariantList linuxHardwareReport()
{
    const QString cpuinfo = readTextFile(QStringLiteral("/proc/cpuinfo"));

    QVariantMap hardware;
    const QString product = readFirstLine(QStringLiteral("/sys/class/dmi/id/product_name"));
    const QString family = readFirstLine(QStringLiteral("/sys/class/dmi/id/product_family"));
    if (!family.isEmpty() || !product.isEmpty())
        hardware.insert(QStringLiteral("machine_name"), family.isEmpty() ? product : family);
    if (!product.isEmpty())
        hardware.insert(QStringLiteral("machine_model"), product);
    const QString brand = cpuinfoValue(cpuinfo, QStringLiteral("model name"));
    if (!brand.isEmpty()) {
        hardware.insert(QStringLiteral("cpu_type"), brand);
    } else {
        // Processors without a brand line (most ARM boards): the board's or chip's own name instead.
        QString chip = readTextFile(QStringLiteral("/proc/device-tree/model")).section(QChar(0), 0, 0).trimmed();
        if (chip.isEmpty())
            chip = cpuinfoValue(cpuinfo, QStringLiteral("Hardware"));
        if (!chip.isEmpty())
            hardware.insert(QStringLiteral("chip_type"), chip);
    }
    hardware.insert(QStringLiteral("number_processors"), cpuinfoProcessorCount(cpuinfo));
    const QString mhz = cpuinfoValue(cpuinfo, QStringLiteral("cpu MHz"));
    if (!mhz.isEmpty())
        hardware.insert(QStringLiteral("current_processor_speed"), mhz + QStringLiteral(" MHz"));
    // "MemTotal:       16299520 kB"
    const QString memTotal = cpuinfoValue(readTextFile(QStringLiteral("/proc/meminfo")), QStringLiteral("MemTotal"));
    bool ok = false;
    const qulonglong memKiB = memTotal.section(QLatin1Char(' '), 0, 0).toULongLong(&ok);
    if (ok)
        hardware.insert(QStringLiteral("physical_memory"), QStringLiteral("%1 MB").arg(memKiB / 1024));

    QVariantList gpus;
    const QDir drm(QStringLiteral("/sys/class/drm"));
    const QStringList cards = drm.entryList({QStringLiteral("card*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& card : cards) {
        if (card.contains(QLatin1Char('-')))  // connectors such as card0-HDMI-A-1
            continue;
        const QString device = drm.filePath(card) + QStringLiteral("/device/");
        const QString vendorId = readFirstLine(device + QStringLiteral("vendor"));
        if (vendorId.isEmpty())
            continue;
        const QString driver = QFileInfo(QFile::symLinkTarget(device + QStringLiteral("driver"))).fileName();
        QVariantMap gpu;
        gpu.insert(QStringLiteral("sppci_device_type"), QStringLiteral("spdisplays_gpu"));
        gpu.insert(QStringLiteral("sppci_model"),
                   pciDeviceName(vendorId, readFirstLine(device + QStringLiteral("device")), driver));
        const qulonglong vramBytes = readFirstLine(device + QStringLiteral("mem_info_vram_total")).toULongLong(&ok);
        if (ok)
            gpu.insert(QStringLiteral("spdisplays_vram"), QStringLiteral("%1 MB").arg(vramBytes / (1024 * 1024)));
        gpus.append(gpu);
    }

    return {
        QVariantMap{{QStringLiteral("_dataType"), QStringLiteral("SPHardwareDataType")},
                    {QStringLiteral("_items"), QVariantList{hardware}}},
        QVariantMap{{QStringLiteral("_dataType"), QStringLiteral("SPDisplaysDataType")},
                    {QStringLiteral("_items"), gpus}},
    };
}

}  // namespace

SystemProfileSources SystemProfileSources::system()
{
    SystemProfileSources sources;
    sources.operatingSystemVersionText = [] {
        return QStringLiteral("Version %1 (Build %2)").arg(QSysInfo::productVersion(), QSysInfo::kernelVersion());
    };
    sources.preferredLanguages = [] {
        const QStringList languages =
            platform::UserDefaultsStore::standard().valueForKey(QStringLiteral("AppleLanguages")).toStringList();
        return languages.isEmpty() ? QLocale::system().uiLanguages() : languages;
    };
    sources.cpu64bitCapable = []() -> std::optional<int> {
        const QString flags = cpuinfoValue(readTextFile(QStringLiteral("/proc/cpuinfo")), QStringLiteral("flags"));
        if (!flags.isEmpty())
            return flags.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(QLatin1String("lm")) ? 1 : 0;
        // Processors without x86 flags: the build's own word size tells.
        if (QSysInfo::currentCpuArchitecture().isEmpty())
            return std::nullopt;
        return QSysInfo::WordSize == 64 ? 1 : 0;
    };
    sources.screens = [] {
        std::vector<ScreenInfo> screens;
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return screens;
        const QScreen* primary = QGuiApplication::primaryScreen();
        const QRect primaryGeometry = primary ? primary->geometry() : QRect();
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect geometry = screen->geometry();
            const double scale = screen->devicePixelRatio();
            const QRectF global = X11Screens::globalRectFromX11(QRectF(geometry), primaryGeometry);
            screens.push_back({geometry.width(), geometry.height(), scale > 0 ? scale : 1.0,
                               int(std::lround(global.x())), int(std::lround(global.y()))});
        }
        return screens;
    };
    sources.hardwareReport = []() -> std::optional<QVariantList> { return linuxHardwareReport(); };
    return sources;
}

QString SystemProfileSources::processorBrandString()
{
    return cpuinfoValue(readTextFile(QStringLiteral("/proc/cpuinfo")), QStringLiteral("model name"));
}

SystemProfileSources::Graphics SystemProfileSources::graphicsOfDisplayItems(const QVariantList& items)
{
    Graphics graphics;
    for (const QVariant& itemValue : items) {
        const QVariantMap item = itemValue.toMap();
        if (item.value(QStringLiteral("sppci_device_type")).toString() != QLatin1String("spdisplays_gpu"))
            continue;
        graphics.model = item.value(QStringLiteral("sppci_model")).toString();
        const QStringList vram = item.value(QStringLiteral("spdisplays_vram")).toString().split(QLatin1Char(' '));
        if (vram.size() == 2) {
            std::uint64_t megabytes = vram.at(0).toULongLong();
            if (vram.at(1) == QLatin1String("GB"))
                megabytes *= 1024;
            graphics.memoryMegabytes += megabytes;
        }
    }
    return graphics;
}

}  // namespace platform
