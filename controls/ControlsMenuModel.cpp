#include "controls/ControlsMenuModel.h"

#include <QCoreApplication>

namespace controls {
namespace {

ControlsMenuEntry entry(ControlsMenuEntry::Kind kind, const QString& title = {})
{
    ControlsMenuEntry made;
    made.kind = kind;
    made.title = title;
    return made;
}

}  // namespace

std::vector<ControlsMenuEntry> controlsMenuEntries(std::int64_t state, bool isRecordingCamera,
                                                   const QString& monitoredUID,
                                                   const std::optional<MonitorDeviceInfo>& monitored,
                                                   const std::vector<OutputDeviceInfo>& outputs)
{
    using Kind = ControlsMenuEntry::Kind;
    std::vector<ControlsMenuEntry> deviceItems;
    if (state == 3 && monitored) {
        for (const OutputDeviceInfo& output : outputs) {
            if (output.uid == loopbackAudioDeviceUID || output.uid == soundflowerAudioDeviceUID)
                continue;
            ControlsMenuEntry item = entry(Kind::Device, output.name);
            item.deviceUID = output.uid;
            item.checked = output.uid == monitoredUID;
            deviceItems.push_back(item);
        }
    }
    std::vector<ControlsMenuEntry> entries;
    entries.push_back(entry(Kind::Separator));
    entries.push_back(entry(Kind::ShowScreenMarkup, QCoreApplication::translate("Controls", "Show Screen Markup")));
    ControlsMenuEntry camera = entry(Kind::ShowCameraPreview, QCoreApplication::translate("Controls", "Show Camera Preview"));
    camera.enabled = isRecordingCamera;
    entries.push_back(camera);
    entries.push_back(entry(Kind::Separator));
    if (state != 3)
        return entries;
    entries.push_back(entry(Kind::Separator));
    if (monitored) {
        ControlsMenuEntry title = entry(Kind::VolumeTitle, QCoreApplication::translate("Controls", "%1 Volume:").arg(monitored->name));
        title.enabled = false;
        entries.push_back(title);
        ControlsMenuEntry slider = entry(Kind::VolumeSlider, QStringLiteral("Volume Slider"));
        slider.volume = monitored->volume;
        entries.push_back(slider);
        if (!deviceItems.empty()) {
            ControlsMenuEntry output = entry(Kind::OutputTitle, QCoreApplication::translate("Controls", "Output Device:"));
            output.enabled = false;
            entries.push_back(output);
            entries.insert(entries.end(), deviceItems.begin(), deviceItems.end());
        }
    }
    return entries;
}

}  // namespace controls
