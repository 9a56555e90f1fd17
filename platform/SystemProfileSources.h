#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace platform {

// Where the machine descriptions of the updater and of the feedback reports read this machine. Each source can
// be replaced, which is how tests give fixed machines; system() reads /proc and /sys and asks Qt for the screens
// (without a QGuiApplication there are none). The host name is never among them: a report leaves the machine.
struct SystemProfileSources {
    struct ScreenInfo {
        int widthPoints = 0;
        int heightPoints = 0;
        double scaleFactor = 1.0;
        // The screen's origin in global coordinates (bottom left of the primary screen, y up).
        int originX = 0;
        int originY = 0;
    };

    // The system's version text in the form "Version 12 (Build 6.1.0-18-amd64)".
    std::function<QString()> operatingSystemVersionText;
    // The user's preferred languages, first preferred first.
    std::function<QStringList()> preferredLanguages;
    // 1 when the processor runs 64-bit code, 0 when not, nothing when that cannot be read.
    std::function<std::optional<int>()> cpu64bitCapable;
    std::function<std::vector<ScreenInfo>()> screens;
    // The hardware report: an array of data-type dictionaries ("_dataType", "_items") in the layout of the
    // system profiler's property-list output. "cpu_type" holds the processor's brand where the processor names
    // one; otherwise "chip_type" names the board or system on a chip. Nothing when the report cannot be made.
    std::function<std::optional<QVariantList>()> hardwareReport;

    // The sources of this machine.
    static SystemProfileSources system();

    // The processor's brand string (the "model name" of /proc/cpuinfo), or an empty string when unreadable.
    static QString processorBrandString();

    // What the hardware report's "SPDisplaysDataType" items say of the graphics processors: the model of the
    // last one (nothing without one), and their memories ("1536 MB", "2 GB") added up in megabytes.
    struct Graphics {
        std::optional<QString> model;
        std::uint64_t memoryMegabytes = 0;
    };
    static Graphics graphicsOfDisplayItems(const QVariantList& items);
};

}  // namespace platform
