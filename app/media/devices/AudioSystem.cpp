#include "app/media/devices/AudioSystem.h"

#include "app/media/devices/XRPulseContext.h"
#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"

namespace {

const QString kChannelMapsKey = QStringLiteral("microphoneDeviceChannelMaps");

}  // namespace

AudioSystem& AudioSystem::system()
{
    static AudioSystem shared;
    return shared;
}

std::optional<std::vector<std::shared_ptr<AudioSystemDevice>>> AudioSystem::outputDevices() const
{
    std::shared_ptr<XRPulseContext> pulse = XRPulseContext::shared();
    if (!pulse)
        return std::nullopt;
    std::vector<std::uint32_t> indexes;
    const bool ok = pulse->call(
        [&](pa_context* context) {
            return pa_context_get_sink_info_list(
                context,
                [](pa_context*, const pa_sink_info* sink, int eol, void* userData) {
                    if (eol == 0 && sink)
                        static_cast<std::vector<std::uint32_t>*>(userData)->push_back(sink->index);
                },
                &indexes);
        },
        nullptr);
    if (!ok)
        return std::nullopt;
    std::vector<std::shared_ptr<AudioSystemDevice>> devices;
    for (const std::uint32_t index : indexes)
        devices.push_back(AudioSystemDevice::deviceWithID(AudioSystemDevice::idForSink(index)));
    return devices;
}

std::shared_ptr<AudioSystemDevice> AudioSystem::audioDeviceWithUID(const QString& uid) const
{
    return AudioSystemDevice::deviceWithUID(uid);
}

std::shared_ptr<AudioSystemDevice> AudioSystem::defaultAudioOutputDevice() const
{
    std::shared_ptr<XRPulseContext> pulse = XRPulseContext::shared();
    if (!pulse)
        return nullptr;
    QString name;
    pulse->call(
        [&](pa_context* context) {
            return pa_context_get_server_info(
                context,
                [](pa_context*, const pa_server_info* info, void* userData) {
                    if (info && info->default_sink_name)
                        *static_cast<QString*>(userData) = QString::fromUtf8(info->default_sink_name);
                },
                &name);
        },
        nullptr);
    return name.isEmpty() ? nullptr : AudioSystemDevice::deviceWithUID(name);
}

bool AudioSystem::setDefaultAudioOutputDevice(const AudioSystemDevice& device, platform::Error* error) const
{
    const auto fail = [error](qint64 status) {
        return platform::fail(
            error, platform::Error(QStringLiteral("CoreAudioErrorDomain"), status,
                                   {{platform::NSLocalizedDescriptionKey,
                                     QStringLiteral("The default audio output device on the system could not be "
                                                    "changed.")},
                                    {platform::NSLocalizedRecoverySuggestionErrorKey,
                                     QStringLiteral("An error occurred. Error code: %1").arg(status)}}));
    };
    std::shared_ptr<XRPulseContext> pulse = XRPulseContext::shared();
    const QString uid = device.UID();
    if (!pulse || uid.isEmpty() || !device.isSink())
        return fail(PA_ERR_NOENTITY);
    const QByteArray name = uid.toUtf8();
    platform::Error serverError;
    if (!pulse->callWithSuccess(
            [&](pa_context* context, pa_context_success_cb_t done, void* userData) {
                return pa_context_set_default_sink(context, name.constData(), done, userData);
            },
            &serverError))
        return fail(serverError.code());
    return true;
}

QVariantList XRGetChannelMapForAudioDevice(const QString& uid)
{
    if (uid.isEmpty())
        return {};
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::standard();
    const QVariantMap maps = defaults.valueForKey(kChannelMapsKey).toMap();
    QVariantList map = maps.value(uid).toList();
    if (map.isEmpty())
        return {};
    bool zeroBased = false;
    for (const QVariant& entry : map)
        zeroBased |= entry.toLongLong() == 0;
    if (zeroBased) {
        for (QVariant& entry : map)
            entry = entry.toLongLong() + 1;
        XRSetChannelMapForAudioDevice(uid, map);
    }
    return map;
}

void XRSetChannelMapForAudioDevice(const QString& uid, const QVariantList& map)
{
    if (uid.isEmpty())
        return;
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::standard();
    QVariantMap maps = defaults.valueForKey(kChannelMapsKey).toMap();
    if (map.isEmpty())
        maps.remove(uid);
    else
        maps.insert(uid, map);
    defaults.setValue(kChannelMapsKey, maps);
}
