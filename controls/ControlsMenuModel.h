#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace controls {

// One entry of the action menu below its face, in order.
struct ControlsMenuEntry
{
    enum class Kind { Separator, ShowScreenMarkup, ShowCameraPreview, VolumeTitle, VolumeSlider, OutputTitle, Device };
    Kind kind = Kind::Separator;
    QString title;
    bool enabled = true;
    bool checked = false;
    QString deviceUID;
    float volume = 0.0f;  // the slider's starting value
};

struct MonitorDeviceInfo
{
    QString name;
    float volume = 0.0f;  // the output side's virtual master volume, 0 to 1
};

struct OutputDeviceInfo
{
    QString uid;
    QString name;
};

// Our own loopback sink and another maker's: recording devices, never a place to listen.
inline const QString loopbackAudioDeviceUID = QStringLiteral("org.tessaro.Tessaro.loopback");
inline const QString soundflowerAudioDeviceUID = QStringLiteral("SoundflowerEngine:0");

// The menu for a status: markup and camera always; in state 3 also the monitor's volume and, when other outputs
// exist, the outputs to monitor through. `monitored` is the looked-up monitor device, or none.
std::vector<ControlsMenuEntry> controlsMenuEntries(std::int64_t state, bool isRecordingCamera,
                                                   const QString& monitoredUID,
                                                   const std::optional<MonitorDeviceInfo>& monitored,
                                                   const std::vector<OutputDeviceInfo>& outputs);

}  // namespace controls
