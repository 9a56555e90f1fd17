#include "update/MVUpdateSystemProfile.h"


namespace {

QString textOf(const QString& value)
{
    return value.isNull() ? QStringLiteral("(null)") : value;
}

}  // namespace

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
            const platform::SystemProfileSources::Graphics graphics =
                platform::SystemProfileSources::graphicsOfDisplayItems(items);
            if (graphics.model)
                mGPUType = *graphics.model;
            mVRAM += graphics.memoryMegabytes;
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
    return platform::SystemProfileSources::processorBrandString();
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
