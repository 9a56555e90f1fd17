#include "app/media/devices/AudioSystemDevice.h"

#include "app/media/devices/XRPulseContext.h"
#include "platform/Log.h"

#include <QByteArray>

#include <algorithm>

namespace {

void fillFromSink(AudioSystemDevice::Info& info, const pa_sink_info* sink)
{
    info.isSink = true;
    info.index = sink->index;
    info.name = QString::fromUtf8(sink->name);
    info.description = QString::fromUtf8(sink->description ? sink->description : sink->name);
    info.monitorSourceName = QString::fromUtf8(sink->monitor_source_name ? sink->monitor_source_name : "");
    info.volume = sink->volume;
    info.muted = sink->mute != 0;
    info.sampleSpec = sink->sample_spec;
    info.ownerModule = sink->owner_module;
}

void fillFromSource(AudioSystemDevice::Info& info, const pa_source_info* source)
{
    info.isSink = false;
    info.index = source->index;
    info.name = QString::fromUtf8(source->name);
    info.description = QString::fromUtf8(source->description ? source->description : source->name);
    info.volume = source->volume;
    info.muted = source->mute != 0;
    info.sampleSpec = source->sample_spec;
    info.ownerModule = source->owner_module;
}

struct Found
{
    std::optional<AudioSystemDevice::Info> info;
    pa_cvolume sourceVolume{};
    bool sourceMuted = false;
};

std::optional<AudioSystemDevice::Info> lookUpSink(XRPulseContext& pulse, const QByteArray* name, std::uint32_t index,
                                                  platform::Error* error)
{
    Found found;
    const bool ok = pulse.call(
        [&](pa_context* context) {
            const auto callback = [](pa_context*, const pa_sink_info* sink, int eol, void* userData) {
                if (eol == 0 && sink) {
                    auto* f = static_cast<Found*>(userData);
                    f->info.emplace();
                    fillFromSink(*f->info, sink);
                }
            };
            return name ? pa_context_get_sink_info_by_name(context, name->constData(), callback, &found)
                        : pa_context_get_sink_info_by_index(context, index, callback, &found);
        },
        error);
    if (!ok || !found.info)
        return std::nullopt;
    // The monitor's own volume and mute are the sink's input scope.
    const QByteArray monitor = found.info->monitorSourceName.toUtf8();
    pulse.call(
        [&](pa_context* context) {
            return pa_context_get_source_info_by_name(
                context, monitor.constData(),
                [](pa_context*, const pa_source_info* source, int eol, void* userData) {
                    if (eol == 0 && source) {
                        auto* f = static_cast<Found*>(userData);
                        f->sourceVolume = source->volume;
                        f->sourceMuted = source->mute != 0;
                    }
                },
                &found);
        },
        nullptr);
    found.info->monitorVolume = found.sourceVolume;
    found.info->monitorMuted = found.sourceMuted;
    return found.info;
}

std::optional<AudioSystemDevice::Info> lookUpSource(XRPulseContext& pulse, const QByteArray* name, std::uint32_t index,
                                                    platform::Error* error)
{
    Found found;
    const bool ok = pulse.call(
        [&](pa_context* context) {
            const auto callback = [](pa_context*, const pa_source_info* source, int eol, void* userData) {
                if (eol == 0 && source) {
                    auto* f = static_cast<Found*>(userData);
                    f->info.emplace();
                    fillFromSource(*f->info, source);
                }
            };
            return name ? pa_context_get_source_info_by_name(context, name->constData(), callback, &found)
                        : pa_context_get_source_info_by_index(context, index, callback, &found);
        },
        error);
    if (!ok || !found.info)
        return std::nullopt;
    found.info->monitorVolume = found.info->volume;
    found.info->monitorMuted = found.info->muted;
    return found.info;
}

}  // namespace

float XRVolumeScalarFromPulse(pa_volume_t volume)
{
    return static_cast<float>(std::clamp(double(volume) / double(PA_VOLUME_NORM), 0.0, 1.0));
}

pa_volume_t XRPulseVolumeFromScalar(float scalar)
{
    return static_cast<pa_volume_t>(std::clamp(double(scalar), 0.0, 1.0) * PA_VOLUME_NORM + 0.5);
}

std::shared_ptr<AudioSystemDevice> AudioSystemDevice::deviceWithUID(const QString& uid)
{
    if (uid.isEmpty())
        return nullptr;
    std::shared_ptr<XRPulseContext> pulse = XRPulseContext::shared();
    if (!pulse)
        return nullptr;
    const QByteArray name = uid.toUtf8();
    // A failed lookup by name is the server's "no such entity", not a broken connection.
    if (const auto sink = lookUpSink(*pulse, &name, 0, nullptr))
        return std::shared_ptr<AudioSystemDevice>(new AudioSystemDevice(idForSink(sink->index)));
    if (const auto source = lookUpSource(*pulse, &name, 0, nullptr))
        return std::shared_ptr<AudioSystemDevice>(new AudioSystemDevice(idForSource(source->index)));
    return nullptr;
}

std::shared_ptr<AudioSystemDevice> AudioSystemDevice::deviceWithID(std::uint32_t deviceID)
{
    if (deviceID == 0 || deviceID == kSourceIDBit)
        return nullptr;
    return std::shared_ptr<AudioSystemDevice>(new AudioSystemDevice(deviceID));
}

std::optional<AudioSystemDevice::Info> AudioSystemDevice::info(platform::Error* error) const
{
    std::shared_ptr<XRPulseContext> pulse = XRPulseContext::shared(error);
    if (!pulse)
        return std::nullopt;
    const std::uint32_t index = (mDeviceID & ~kSourceIDBit) - 1;
    return isSink() ? lookUpSink(*pulse, nullptr, index, error) : lookUpSource(*pulse, nullptr, index, error);
}

QString AudioSystemDevice::name() const
{
    const auto i = info();
    return i ? i->description : QString();
}

QString AudioSystemDevice::UID() const
{
    const auto i = info();
    return i ? i->name : QString();
}

QString AudioSystemDevice::recordingSourceName() const
{
    const auto i = info();
    if (!i)
        return {};
    return i->isSink ? i->monitorSourceName : i->name;
}

float AudioSystemDevice::volumeScalar(bool input, std::uint32_t channel) const
{
    const auto i = info();
    if (!i || (!input && !i->isSink))
        return -1.0f;
    const pa_cvolume& volume = input ? i->monitorVolume : i->volume;
    if (!pa_cvolume_valid(&volume))
        return -1.0f;
    if (channel == 0)
        return XRVolumeScalarFromPulse(pa_cvolume_max(&volume));
    if (channel > volume.channels)
        return -1.0f;
    return XRVolumeScalarFromPulse(volume.values[channel - 1]);
}

float AudioSystemDevice::virtualMasterVolume(bool input) const
{
    return volumeScalar(input, 0);
}

bool AudioSystemDevice::setVolume(const pa_cvolume& volume, bool input, platform::Error* error) const
{
    const auto i = info(error);
    if (!i)
        return false;
    std::shared_ptr<XRPulseContext> pulse = XRPulseContext::shared(error);
    if (!pulse)
        return false;
    const QByteArray source = i->monitorSourceName.toUtf8();
    return pulse->callWithSuccess(
        [&](pa_context* context, pa_context_success_cb_t done, void* userData) {
            if (i->isSink && !input)
                return pa_context_set_sink_volume_by_index(context, i->index, &volume, done, userData);
            if (i->isSink)
                return pa_context_set_source_volume_by_name(context, source.constData(), &volume, done, userData);
            return pa_context_set_source_volume_by_index(context, i->index, &volume, done, userData);
        },
        error);
}

void AudioSystemDevice::setVirtualMasterVolume(float volume, bool input) const
{
    const auto i = info();
    if (!i || (!input && !i->isSink))
        return;
    pa_cvolume value;
    pa_cvolume_set(&value, i->sampleSpec.channels, XRPulseVolumeFromScalar(volume));
    setVolume(value, input);
}

void AudioSystemDevice::setStereoChannelsVolume(float volume, bool input) const
{
    const auto i = info();
    if (!i || (!input && !i->isSink))
        return;
    // The preferred stereo pair is the first two channels.
    pa_cvolume value = input ? i->monitorVolume : i->volume;
    if (!pa_cvolume_valid(&value))
        return;
    for (std::uint8_t c = 0; c < value.channels && c < 2; ++c)
        value.values[c] = XRPulseVolumeFromScalar(volume);
    setVolume(value, input);
}

void AudioSystemDevice::setMuted(bool muted, bool input) const
{
    const auto i = info();
    std::shared_ptr<XRPulseContext> pulse = XRPulseContext::shared();
    if (!i || !pulse || (!input && !i->isSink))
        return;
    const QByteArray source = i->monitorSourceName.toUtf8();
    pulse->callWithSuccess(
        [&](pa_context* context, pa_context_success_cb_t done, void* userData) {
            if (i->isSink && !input)
                return pa_context_set_sink_mute_by_index(context, i->index, muted, done, userData);
            if (i->isSink)
                return pa_context_set_source_mute_by_name(context, source.constData(), muted, done, userData);
            return pa_context_set_source_mute_by_index(context, i->index, muted, done, userData);
        },
        nullptr);
}

bool AudioSystemDevice::isMuted(bool input) const
{
    const auto i = info();
    if (!i)
        return false;
    return input ? i->monitorMuted : (i->isSink && i->muted);
}

void AudioSystemDevice::setInputSampleRate(double rate) const
{
    MVLog(kMVLogLevelInfo, "[AudioSystemDevice] the server keeps device %u at its own rate (asked for %.0f Hz)",
          mDeviceID, rate);
}

void AudioSystemDevice::setOutputSampleRate(double rate) const
{
    setInputSampleRate(rate);
}

double AudioSystemDevice::inputSampleRate() const
{
    const auto i = info();
    return i ? double(i->sampleSpec.rate) : 0.0;
}

double AudioSystemDevice::outputSampleRate() const
{
    const auto i = info();
    return i && i->isSink ? double(i->sampleSpec.rate) : 0.0;
}

pa_sample_spec AudioSystemDevice::format() const
{
    const auto i = info();
    return i ? i->sampleSpec : pa_sample_spec{};
}

std::uint32_t AudioSystemDevice::channelCount(bool) const
{
    const auto i = info();
    return i ? i->sampleSpec.channels : 0;
}
