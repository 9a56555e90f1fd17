#pragma once

// The audio system as a whole: the output devices (the server's sinks), the default output and switching it.
// One shared instance; thread-safe, each call asks the server afresh.

#include "app/media/devices/AudioSystemDevice.h"
#include "platform/Error.h"

#include <memory>
#include <optional>
#include <vector>

class AudioSystem
{
public:
    static AudioSystem& system();

    // Every sink, in the server's order; nullopt when the server does not answer.
    std::optional<std::vector<std::shared_ptr<AudioSystemDevice>>> outputDevices() const;
    std::shared_ptr<AudioSystemDevice> audioDeviceWithUID(const QString& uid) const;
    std::shared_ptr<AudioSystemDevice> defaultAudioOutputDevice() const;
    std::shared_ptr<AudioSystemDevice> defaultSystemAudioOutputDevice() const { return defaultAudioOutputDevice(); }
    // Streams the user pinned to a sink stay there; the others follow the new default.
    bool setDefaultAudioOutputDevice(const AudioSystemDevice& device, platform::Error* error) const;

private:
    AudioSystem() = default;
};

// The channel map of a microphone: the 1-based input channels recorded as left and right, kept per device UID
// in the user default "microphoneDeviceChannelMaps". A map stored 0-based (it holds a 0) is read 1-based and
// stored back. Empty for an empty UID or no stored map.
QVariantList XRGetChannelMapForAudioDevice(const QString& uid);
// Stores the map, or removes the UID's entry for an empty map.
void XRSetChannelMapForAudioDevice(const QString& uid, const QVariantList& map);
