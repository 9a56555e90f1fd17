#pragma once

// One audio device of the PulseAudio server: a sink (an output; its monitor source is its input side) or a
// source (an input). Device ids are our own and never 0: a sink's is its server index + 1, a source's the same
// with bit 31 set, so the two tables never collide. Volumes (virtual master, the stereo pair, one channel) all
// map to the server's one volume per device; an unreadable volume answers -1.0.
//
// Holds only the id and may be used from any thread; each call asks the server afresh.

#include "platform/Error.h"

#include <pulse/pulseaudio.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class AudioSystemDevice
{
public:
    static constexpr std::uint32_t kSourceIDBit = 0x8000'0000u;

    // What the server says of the device now.
    struct Info
    {
        bool isSink = false;
        std::uint32_t index = PA_INVALID_INDEX;
        QString name;         // the UID
        QString description;  // the name shown
        QString monitorSourceName;  // sinks: the source that records them
        pa_cvolume volume{};
        pa_cvolume monitorVolume{};
        bool muted = false;
        bool monitorMuted = false;
        pa_sample_spec sampleSpec{};
        std::uint32_t ownerModule = PA_INVALID_INDEX;
    };

    // Null when no sink or source has that name (sinks first), or the server does not answer.
    static std::shared_ptr<AudioSystemDevice> deviceWithUID(const QString& uid);
    // Null for 0.
    static std::shared_ptr<AudioSystemDevice> deviceWithID(std::uint32_t deviceID);
    static std::uint32_t idForSink(std::uint32_t index) { return index + 1; }
    static std::uint32_t idForSource(std::uint32_t index) { return (index + 1) | kSourceIDBit; }

    std::uint32_t deviceID() const { return mDeviceID; }
    bool isSink() const { return (mDeviceID & kSourceIDBit) == 0; }
    std::optional<Info> info(platform::Error* error = nullptr) const;

    QString name() const;
    QString UID() const;
    // The source a recording of this device reads: a sink's monitor, or the source itself.
    QString recordingSourceName() const;
    bool canBeDefaultOutput() const { return isSink(); }
    // `input` true = the input scope (a sink's monitor, a source), false = the output scope (a sink). `channel`
    // is 1-based; 0 is the device's overall volume.
    float volumeScalar(bool input, std::uint32_t channel) const;
    void setVirtualMasterVolume(float volume, bool input) const;
    float virtualMasterVolume(bool input) const;
    void setStereoChannelsVolume(float volume, bool input) const;
    void setMuted(bool muted, bool input) const;
    bool isMuted(bool input) const;
    // The server fixes a device's rate when it is made; these only log, except on our own loopback sink.
    void setInputSampleRate(double rate) const;
    void setOutputSampleRate(double rate) const;
    double inputSampleRate() const;
    double outputSampleRate() const;
    pa_sample_spec format() const;
    std::uint32_t channelCount(bool input) const;

    // Sets the whole volume of one scope. False with *error when the server refuses.
    bool setVolume(const pa_cvolume& volume, bool input, platform::Error* error = nullptr) const;

private:
    explicit AudioSystemDevice(std::uint32_t deviceID) : mDeviceID(deviceID) {}

    std::uint32_t mDeviceID;
};

// The device's volume in the platform's 0..1 scalar scale, from one server volume value.
float XRVolumeScalarFromPulse(pa_volume_t volume);
pa_volume_t XRPulseVolumeFromScalar(float scalar);
