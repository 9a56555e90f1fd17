#pragma once

#include "platform/SystemProfileSources.h"

#include <QString>
#include <QVariantList>

#include <cstdint>
#include <optional>

// The description of the machine that error reports, feedback reports and support e-mails carry: system version
// and build, language, machine name and model, processor, memory, graphics and screens. It reads the same
// sources as the updater's profile but writes its own text: full screen rectangles, another order, fractional
// speeds kept.
//
// Gathering happens in the constructor, synchronously, on any thread (the error reporter makes one off the main
// thread); without a QGuiApplication the screen text stays empty.
class MVFeedbackSystemProfile
{
public:
    MVFeedbackSystemProfile();
    explicit MVFeedbackSystemProfile(const platform::SystemProfileSources& sources);

    static MVFeedbackSystemProfile systemProfile() { return MVFeedbackSystemProfile(); }

    QString OSVersion() const { return mOSVersion; }
    QString OSBuild() const { return mOSBuild; }
    QString language() const { return mLanguage; }
    QString machineName() const { return mMachineName; }
    QString machineModel() const { return mMachineModel; }
    bool is64bit() const { return mIs64bit; }
    // The processor's brand, or the chip's name where the processor names none.
    QString CPUType() const { return mCPUType; }
    std::uint64_t CPUCount() const { return mCPUCount; }
    // MHz (a 1024th of a GHz).
    std::uint64_t CPUSpeed() const { return mCPUSpeed; }
    // MB.
    std::uint64_t RAM() const { return mRAM; }
    // The last graphics processor listed.
    QString GPUType() const { return mGPUType; }
    // MB, summed over every graphics processor.
    std::uint64_t VRAM() const { return mVRAM; }
    // "{{x, y}, {w, h}} (s.s)" per screen in global coordinates, joined by ", "; empty without screens.
    QString screens() const { return mScreens; }

    // One "name = value" line per member; a missing text is "(null)".
    QString stringValue() const;

    // A number and a unit, "3 GHz" or "2.3 GHz" or "2600.000 MHz": the whole part of the number, times 1024 when
    // the unit begins with "g" (in any case). Nothing when the number or the unit is missing.
    static std::optional<std::uint64_t> valueInMegaUnits(const QString& text);

private:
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
    QString mScreens;
};
