#pragma once

#include "platform/SystemProfileSources.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <optional>

// A short description of the machine (system, language, processor, memory, graphics, screens) that the updater
// sends with an update check, and the processor family the export engine's hardware test asks for.
//
// Gathering happens in the constructor, synchronously, from platform::SystemProfileSources: it reads /proc and
// /sys and asks Qt for the screens, so make a profile off the main thread only when no QGuiApplication is needed
// (without one the screen members stay empty). Every source can be replaced, which is how the tests give fixed
// machines.
class MVUpdateSystemProfile
{
public:
    // The machine's sources, shared with the feedback reports' profile.
    using Sources = platform::SystemProfileSources;
    using ScreenInfo = platform::SystemProfileSources::ScreenInfo;

    MVUpdateSystemProfile();
    explicit MVUpdateSystemProfile(const Sources& sources);

    static MVUpdateSystemProfile systemProfile() { return MVUpdateSystemProfile(); }

    QString OSVersion() const { return mOSVersion; }
    void setOSVersion(const QString& value) { mOSVersion = value; }
    QString OSBuild() const { return mOSBuild; }
    void setOSBuild(const QString& value) { mOSBuild = value; }
    QString language() const { return mLanguage; }
    void setLanguage(const QString& value) { mLanguage = value; }
    QString machineName() const { return mMachineName; }
    void setMachineName(const QString& value) { mMachineName = value; }
    QString machineModel() const { return mMachineModel; }
    void setMachineModel(const QString& value) { mMachineModel = value; }
    bool is64bit() const { return mIs64bit; }
    void setIs64bit(bool value) { mIs64bit = value; }
    QString CPUType() const { return mCPUType; }
    void setCPUType(const QString& value) { mCPUType = value; }
    std::uint64_t CPUCount() const { return mCPUCount; }
    void setCPUCount(std::uint64_t value) { mCPUCount = value; }
    // MHz.
    std::uint64_t CPUSpeed() const { return mCPUSpeed; }
    void setCPUSpeed(std::uint64_t value) { mCPUSpeed = value; }
    // MB.
    std::uint64_t RAM() const { return mRAM; }
    void setRAM(std::uint64_t value) { mRAM = value; }
    QString GPUType() const { return mGPUType; }
    void setGPUType(const QString& value) { mGPUType = value; }
    // MB, summed over every graphics processor.
    std::uint64_t VRAM() const { return mVRAM; }
    void setVRAM(std::uint64_t value) { mVRAM = value; }
    std::uint64_t numberOfDisplays() const { return mNumberOfDisplays; }
    void setNumberOfDisplays(std::uint64_t value) { mNumberOfDisplays = value; }
    QString resolutions() const { return mResolutions; }
    void setResolutions(const QString& value) { mResolutions = value; }

    bool isAppleSilicon() const { return false; }

    // One "name = value" line per member.
    QString stringValue() const;
    // The members with a value, each as its description string (numbers and the boolean as decimal digits).
    QVariantMap JSONDictionary() const;

    // The processor family of CPUType().
    QString CPUFamily() const;
    // The processor family of this machine's brand string.
    static QString systemCPUFamily();
    // The processor's brand string (the "model name" of /proc/cpuinfo), or an empty string when unreadable.
    static QString CPUBrandString();
    // "i7", "Xeon", "M2 Pro", … or "Unknown".
    static QString CPUFamilyFromBrandString(const QString& brand);

    // Integer and unit from a text such as "16 GB" or "2.3 GHz"; a unit beginning with "g" multiplies by 1024.
    // Nothing when either is missing.
    static std::optional<std::uint64_t> valueByUnitRule(const QString& text);

private:
    void gather(const Sources& sources);
    void readHardwareReport(const QVariantList& report);

    QString mOSVersion;
    QString mOSBuild;
    QString mLanguage;
    QString mMachineName;
    QString mMachineModel;
    bool mIs64bit = false;
    QString mCPUType;
    std::uint64_t mCPUCount = 0;
    std::uint64_t mCPUSpeed = 0;
    std::uint64_t mRAM = 0;
    QString mGPUType;
    std::uint64_t mVRAM = 0;
    std::uint64_t mNumberOfDisplays = 0;
    QString mResolutions;
};
