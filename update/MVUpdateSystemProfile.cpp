#include "update/MVUpdateSystemProfile.h"

#include "platform/UserDefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QLocale>
#include <QScreen>
#include <QSysInfo>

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
    if (!brand.isEmpty())
        hardware.insert(QStringLiteral("cpu_type"), brand);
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

QString textOf(const QString& value)
{
    return value.isNull() ? QStringLiteral("(null)") : value;
}

}  // namespace

MVUpdateSystemProfile::Sources MVUpdateSystemProfile::Sources::system()
{
    Sources sources;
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
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QSize size = screen->geometry().size();
            const double scale = screen->devicePixelRatio();
            screens.push_back({size.width(), size.height(), scale > 0 ? scale : 1.0});
        }
        return screens;
    };
    sources.hardwareReport = []() -> std::optional<QVariantList> { return linuxHardwareReport(); };
    return sources;
}

MVUpdateSystemProfile::MVUpdateSystemProfile() : MVUpdateSystemProfile(Sources::system()) {}

MVUpdateSystemProfile::MVUpdateSystemProfile(const Sources& sources)
{
    gather(sources);
}

void MVUpdateSystemProfile::gather(const Sources& sources)
{
    if (sources.operatingSystemVersionText) {
        QString text = sources.operatingSystemVersionText();
        text.remove(QStringLiteral("Version "));
        text.remove(QStringLiteral("(Build "));
        text.remove(QStringLiteral(")"));
        const QStringList parts = text.split(QLatin1Char(' '));
        mOSVersion = parts.value(0);
        if (parts.size() > 1)
            mOSBuild = parts.at(1);
    }

    if (sources.preferredLanguages) {
        const QStringList languages = sources.preferredLanguages();
        if (!languages.isEmpty())
            mLanguage = languages.first();
    }

    if (sources.cpu64bitCapable) {
        const std::optional<int> capable = sources.cpu64bitCapable();
        mIs64bit = capable && *capable == 1;
    }

    if (sources.screens) {
        const std::vector<ScreenInfo> screens = sources.screens();
        QString text;
        for (const ScreenInfo& screen : screens) {
            if (!text.isEmpty())
                text += QStringLiteral(", ");
            text += QStringLiteral("{%1, %2} (%3)")
                        .arg(screen.widthPoints)
                        .arg(screen.heightPoints)
                        .arg(screen.scaleFactor > 0 ? screen.scaleFactor : 1.0, 0, 'f', 1);
        }
        mResolutions = text;
        mNumberOfDisplays = screens.size();
    }

    // A report that cannot be made leaves what was gathered above.
    if (sources.hardwareReport) {
        if (const std::optional<QVariantList> report = sources.hardwareReport())
            readHardwareReport(*report);
    }
}

void MVUpdateSystemProfile::readHardwareReport(const QVariantList& report)
{
    for (const QVariant& entry : report) {
        const QVariantMap dataType = entry.toMap();
        const QString type = dataType.value(QStringLiteral("_dataType")).toString();
        const QVariantList items = dataType.value(QStringLiteral("_items")).toList();
        if (type == QLatin1String("SPHardwareDataType")) {
            for (const QVariant& itemValue : items) {
                const QVariantMap item = itemValue.toMap();
                mMachineName = item.value(QStringLiteral("machine_name")).toString();
                mMachineModel = item.value(QStringLiteral("machine_model")).toString();
                mCPUType = item.value(QStringLiteral("cpu_type")).toString();
                mCPUCount = item.value(QStringLiteral("number_processors")).toString().toULongLong();
                if (item.contains(QStringLiteral("current_processor_speed"))) {
                    if (const auto speed = valueByUnitRule(item.value(QStringLiteral("current_processor_speed")).toString()))
                        mCPUSpeed = *speed;
                }
                if (const auto ram = valueByUnitRule(item.value(QStringLiteral("physical_memory")).toString()))
                    mRAM = *ram;
            }
        } else if (type == QLatin1String("SPDisplaysDataType")) {
            for (const QVariant& itemValue : items) {
                const QVariantMap item = itemValue.toMap();
                if (item.value(QStringLiteral("sppci_device_type")).toString() != QLatin1String("spdisplays_gpu"))
                    continue;
                mGPUType = item.value(QStringLiteral("sppci_model")).toString();
                const QStringList vram = item.value(QStringLiteral("spdisplays_vram")).toString().split(QLatin1Char(' '));
                if (vram.size() == 2) {
                    std::uint64_t megabytes = vram.at(0).toULongLong();
                    if (vram.at(1) == QLatin1String("GB"))
                        megabytes *= 1024;
                    mVRAM += megabytes;
                }
            }
        }
    }
}

std::optional<std::uint64_t> MVUpdateSystemProfile::valueByUnitRule(const QString& text)
{
    const QString line = text.section(QLatin1Char('\n'), 0, 0);
    qsizetype position = 0;
    while (position < line.size() && line.at(position).isSpace())
        ++position;
    const qsizetype digitsStart = position;
    while (position < line.size() && line.at(position).isDigit())
        ++position;
    if (position == digitsStart)
        return std::nullopt;
    bool ok = false;
    std::uint64_t value = line.mid(digitsStart, position - digitsStart).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    const QString unit = line.mid(position).trimmed();
    if (unit.isEmpty())
        return std::nullopt;
    if (unit.toLower().startsWith(QLatin1Char('g')))
        value *= 1024;
    return value;
}

QString MVUpdateSystemProfile::stringValue() const
{
    const auto number = [](std::uint64_t value) { return QString::number(value); };
    const std::pair<const char*, QString> members[] = {
        {"OSVersion", textOf(mOSVersion)},
        {"OSBuild", textOf(mOSBuild)},
        {"machineName", textOf(mMachineName)},
        {"machineModel", textOf(mMachineModel)},
        {"is64bit", mIs64bit ? QStringLiteral("1") : QStringLiteral("0")},
        {"CPUType", textOf(mCPUType)},
        {"CPUCount", number(mCPUCount)},
        {"CPUSpeed", number(mCPUSpeed)},
        {"RAM", number(mRAM)},
        {"GPUType", textOf(mGPUType)},
        {"VRAM", number(mVRAM)},
        {"numberOfDisplays", number(mNumberOfDisplays)},
        {"resolutions", textOf(mResolutions)},
        {"language", textOf(mLanguage)},
    };
    QString text;
    for (const auto& [name, value] : members)
        text += QStringLiteral("%1 = %2\n").arg(QLatin1String(name), value);
    return text;
}

QVariantMap MVUpdateSystemProfile::JSONDictionary() const
{
    QVariantMap dictionary;
    const auto putText = [&dictionary](const char* name, const QString& value) {
        if (!value.isNull())
            dictionary.insert(QLatin1String(name), value);
    };
    const auto putNumber = [&dictionary](const char* name, std::uint64_t value) {
        dictionary.insert(QLatin1String(name), QString::number(value));
    };
    putText("OSVersion", mOSVersion);
    putText("OSBuild", mOSBuild);
    putText("machineName", mMachineName);
    putText("machineModel", mMachineModel);
    putText("is64bit", mIs64bit ? QStringLiteral("1") : QStringLiteral("0"));
    putText("CPUType", mCPUType);
    putNumber("CPUCount", mCPUCount);
    putNumber("CPUSpeed", mCPUSpeed);
    putNumber("RAM", mRAM);
    putText("GPUType", mGPUType);
    putNumber("VRAM", mVRAM);
    putNumber("numberOfDisplays", mNumberOfDisplays);
    putText("resolutions", mResolutions);
    putText("language", mLanguage);
    return dictionary;
}

QString MVUpdateSystemProfile::CPUFamily() const
{
    return CPUFamilyFromBrandString(mCPUType);
}

QString MVUpdateSystemProfile::systemCPUFamily()
{
    return CPUFamilyFromBrandString(CPUBrandString());
}

QString MVUpdateSystemProfile::CPUBrandString()
{
    return cpuinfoValue(readTextFile(QStringLiteral("/proc/cpuinfo")), QStringLiteral("model name"));
}

QString MVUpdateSystemProfile::CPUFamilyFromBrandString(const QString& brand)
{
    if (brand.contains(QLatin1String("Intel"))) {
        for (const char* family : {"Core Duo", "Core 2 Duo", "i3", "i5", "i7", "i9", "Xeon"}) {
            if (brand.contains(QLatin1String(family)))
                return QLatin1String(family);
        }
    } else if (brand.startsWith(QLatin1String("Apple "))) {
        return brand.mid(6);
    }
    return QStringLiteral("Unknown");
}
