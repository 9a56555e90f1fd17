#include "feedback/MVFeedbackSystemProfile.h"

#include "platform/KeyedArchiver.h"

#include <QRectF>
#include <QVariantMap>

#include <cmath>

namespace {

QString textOf(const QString& value)
{
    return value.isNull() ? QStringLiteral("(null)") : value;
}

}  // namespace

MVFeedbackSystemProfile::MVFeedbackSystemProfile() : MVFeedbackSystemProfile(platform::SystemProfileSources::system()) {}

MVFeedbackSystemProfile::MVFeedbackSystemProfile(const platform::SystemProfileSources& sources)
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
    mScreens = QStringLiteral("");
    if (sources.screens) {
        for (const platform::SystemProfileSources::ScreenInfo& screen : sources.screens()) {
            if (!mScreens.isEmpty())
                mScreens += QStringLiteral(", ");
            const QRectF frame(screen.originX, screen.originY, screen.widthPoints, screen.heightPoints);
            mScreens += QStringLiteral("%1 (%2)").arg(platform::KeyedArchiver::stringFromRect(frame))
                            .arg(screen.scaleFactor > 0 ? screen.scaleFactor : 1.0, 0, 'f', 1);
        }
    }
    // A report that cannot be made leaves every hardware member unset.
    if (sources.hardwareReport) {
        if (const std::optional<QVariantList> report = sources.hardwareReport())
            readHardwareReport(*report);
    }
}

void MVFeedbackSystemProfile::readHardwareReport(const QVariantList& report)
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
                mCPUType = item.contains(QStringLiteral("cpu_type")) ? item.value(QStringLiteral("cpu_type")).toString()
                                                                     : item.value(QStringLiteral("chip_type")).toString();
                mCPUCount = item.value(QStringLiteral("number_processors")).toString().toULongLong();
                if (const auto speed = valueInMegaUnits(item.value(QStringLiteral("current_processor_speed")).toString()))
                    mCPUSpeed = *speed;
                if (const auto ram = valueInMegaUnits(item.value(QStringLiteral("physical_memory")).toString()))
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

std::optional<std::uint64_t> MVFeedbackSystemProfile::valueInMegaUnits(const QString& text)
{
    const QString line = text.section(QLatin1Char('\n'), 0, 0);
    qsizetype position = 0;
    while (position < line.size() && line.at(position).isSpace())
        ++position;
    const qsizetype numberStart = position;
    while (position < line.size() && line.at(position).isDigit())
        ++position;
    const qsizetype wholeEnd = position;
    if (position < line.size() && line.at(position) == QLatin1Char('.')) {
        ++position;
        while (position < line.size() && line.at(position).isDigit())
            ++position;
    }
    if (wholeEnd == numberStart)
        return std::nullopt;
    bool ok = false;
    const double value = line.mid(numberStart, position - numberStart).toDouble(&ok);
    const QString unit = line.mid(position).trimmed();
    if (!ok || unit.isEmpty())
        return std::nullopt;
    const bool giga = unit.toLower().startsWith(QLatin1Char('g'));
    // Whole units of a 1024th; 2.3 GHz is 2355.2 of them.
    return std::uint64_t(std::floor(giga ? value * 1024.0 : value));
}

QString MVFeedbackSystemProfile::stringValue() const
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
        {"screens", textOf(mScreens)},
        {"language", textOf(mLanguage)},
    };
    QString text;
    for (const auto& [name, value] : members)
        text += QLatin1String(name) + QStringLiteral(" = ") + value + QLatin1Char('\n');
    return text;
}
