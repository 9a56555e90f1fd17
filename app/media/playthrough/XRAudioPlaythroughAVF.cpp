#include "app/media/playthrough/XRAudioPlaythroughAVF.h"

#include "app/media/devices/AudioSystemDevice.h"
#include "app/media/devices/XRPulseContext.h"
#include "platform/Bundle.h"
#include "platform/Log.h"

#include <thread>
#include <vector>

namespace {

platform::Error setupError(const QString& reason, const platform::Error& underlying = {})
{
    QVariantMap info{{platform::NSLocalizedDescriptionKey, QStringLiteral("Audio playthrough could not be setup.")},
                     {platform::NSLocalizedFailureReasonErrorKey, reason}};
    if (underlying)
        info.insert(platform::NSUnderlyingErrorKey, QVariant::fromValue(underlying));
    return platform::Error(platform::kApplicationErrorDomain, XRAudioPlaythroughAVF::kErrorSetup, info);
}

std::vector<std::uint32_t> ourLoopbackModules(XRPulseContext& pulse)
{
    std::vector<std::uint32_t> modules;
    pulse.call(
        [&](pa_context* context) {
            return pa_context_get_module_info_list(
                context,
                [](pa_context*, const pa_module_info* module, int eol, void* userData) {
                    if (eol != 0 || !module || !module->name || !module->argument)
                        return;
                    if (QByteArray(module->name) == "module-loopback"
                        && QByteArray(module->argument).contains("Tessaro_playthrough"))
                        static_cast<std::vector<std::uint32_t>*>(userData)->push_back(module->index);
                },
                &modules);
        },
        nullptr);
    return modules;
}

}  // namespace

std::unique_ptr<XRAudioPlaythroughAVF> XRAudioPlaythroughAVF::create(const QString& inputUID, const QString& outputUID,
                                                                     platform::Error* error)
{
    const auto input = AudioSystemDevice::deviceWithUID(inputUID);
    if (!input)
        return platform::fail(error, setupError(QStringLiteral("The input device (%1) could not be found.").arg(inputUID))),
               nullptr;
    const auto output = AudioSystemDevice::deviceWithUID(outputUID);
    if (!output || !output->isSink())
        return platform::fail(error, setupError(QStringLiteral("The session rejected the output."))), nullptr;
    MVLog(kMVLogLevelInfo, "[XRAudioPlaythrough] from %s to %s", qPrintable(input->name()), qPrintable(output->name()));
    return std::unique_ptr<XRAudioPlaythroughAVF>(new XRAudioPlaythroughAVF(inputUID, outputUID));
}

XRAudioPlaythroughAVF::~XRAudioPlaythroughAVF()
{
    stop();
}

void XRAudioPlaythroughAVF::unloadStrayPlaythroughs()
{
    std::shared_ptr<XRPulseContext> pulse = XRPulseContext::shared();
    if (!pulse)
        return;
    for (const std::uint32_t index : ourLoopbackModules(*pulse)) {
        MVLog(kMVLogLevelWarning, "[XRAudioPlaythrough] unloading a playthrough left behind (module %u)", index);
        pulse->callWithSuccess(
            [index](pa_context* context, pa_context_success_cb_t done, void* userData) {
                return pa_context_unload_module(context, index, done, userData);
            },
            nullptr);
    }
}

bool XRAudioPlaythroughAVF::start(platform::Error* error)
{
    if (isRunning())
        return true;
    std::shared_ptr<XRPulseContext> pulse = XRPulseContext::shared(error);
    if (!pulse)
        return false;
    const auto input = AudioSystemDevice::deviceWithUID(m_devices->inputUID);
    const QString source = input ? input->recordingSourceName() : QString();
    if (source.isEmpty())
        return platform::fail(error, setupError(QStringLiteral("The input device (%1) could not be found.").arg(m_devices->inputUID)));
    if (m_mimicks)
        initializeInputToMimickOutputVolume();
    const QByteArray arguments = QStringLiteral("source=%1 sink=%2 source_dont_move=true "
                                                "latency_msec=30 sink_input_properties=media.name=Tessaro_playthrough "
                                                "source_output_properties=media.name=Tessaro_playthrough")
                                     .arg(source, audioPreviewDeviceUID())
                                     .toUtf8();
    std::uint32_t index = PA_INVALID_INDEX;
    platform::Error serverError;
    const bool ok = pulse->call(
        [&](pa_context* context) {
            return pa_context_load_module(
                context, "module-loopback", arguments.constData(),
                [](pa_context*, std::uint32_t idx, void* userData) { *static_cast<std::uint32_t*>(userData) = idx; },
                &index);
        },
        &serverError);
    if (!ok || index == PA_INVALID_INDEX) {
        if (serverError.code() == EACCES)
            return platform::fail(error, platform::Error(platform::kApplicationErrorDomain, kErrorNotAuthorized,
                                                         {{platform::NSLocalizedDescriptionKey,
                                                           QStringLiteral("Tessaro is not authorized to use \"%1\".")
                                                               .arg(input->name())},
                                                          {platform::NSLocalizedFailureReasonErrorKey,
                                                           QStringLiteral("You must allow Tessaro to use the device to "
                                                                          "be able to record from it.")}}));
        return platform::fail(error, setupError(QStringLiteral("The session rejected the input."),
                                                serverError ? serverError : pulse->lastError(QStringLiteral("Loading the playthrough"))));
    }
    m_moduleIndex = index;
    if (m_mimicks) {
        const std::uint32_t loopbackSinkIndex = input->isSink() ? ((input->deviceID() & ~AudioSystemDevice::kSourceIDBit) - 1)
                                                                : PA_INVALID_INDEX;
        std::weak_ptr<Devices> devices = m_devices;
        m_subscription = pulse->subscribe([devices, loopbackSinkIndex](pa_subscription_event_type_t type,
                                                                       std::uint32_t idx) {
            if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK
                && (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_CHANGE && idx == loopbackSinkIndex) {
                // Synchronous server calls cannot run on the server's own thread.
                std::thread([devices] {
                    if (const auto held = devices.lock())
                        mimickVolume(*held);
                }).detach();
            }
        });
    }
    return true;
}

void XRAudioPlaythroughAVF::stop()
{
    m_subscription.reset();
    if (!isRunning())
        return;
    std::shared_ptr<XRPulseContext> pulse = XRPulseContext::shared();
    const std::uint32_t index = m_moduleIndex;
    m_moduleIndex = UINT32_MAX;
    if (pulse)
        pulse->callWithSuccess(
            [index](pa_context* context, pa_context_success_cb_t done, void* userData) {
                return pa_context_unload_module(context, index, done, userData);
            },
            nullptr);
}

QString XRAudioPlaythroughAVF::audioPreviewDeviceUID() const
{
    return m_devices->output();
}

std::uint32_t XRAudioPlaythroughAVF::sinkInputIndex() const
{
    std::shared_ptr<XRPulseContext> pulse = XRPulseContext::shared();
    struct Search
    {
        std::uint32_t module;
        std::uint32_t found = PA_INVALID_INDEX;
    } search{m_moduleIndex};
    if (pulse)
        pulse->call(
            [&](pa_context* context) {
                return pa_context_get_sink_input_info_list(
                    context,
                    [](pa_context*, const pa_sink_input_info* input, int eol, void* userData) {
                        auto* s = static_cast<Search*>(userData);
                        if (eol == 0 && input && input->owner_module == s->module)
                            s->found = input->index;
                    },
                    &search);
            },
            nullptr);
    return search.found;
}

void XRAudioPlaythroughAVF::changeOutputDeviceUID(const QString& uid)
{
    {
        std::lock_guard<std::mutex> lock(m_devices->mutex);
        m_devices->outputUID = uid;
    }
    if (!isRunning())
        return;
    std::shared_ptr<XRPulseContext> pulse = XRPulseContext::shared();
    const std::uint32_t input = sinkInputIndex();
    const QByteArray sink = uid.toUtf8();
    if (!pulse || input == PA_INVALID_INDEX)
        return;
    platform::Error error;
    if (!pulse->callWithSuccess(
            [&](pa_context* context, pa_context_success_cb_t done, void* userData) {
                return pa_context_move_sink_input_by_name(context, input, sink.constData(), done, userData);
            },
            &error))
        MVLog(kMVLogLevelError, "[XRAudioPlaythrough] could not move to %s: %s", qPrintable(uid),
              qPrintable(error.description()));
    if (m_mimicks)
        mimickVolume();
}

void XRAudioPlaythroughAVF::initializeInputToMimickOutputVolume()
{
    std::shared_ptr<XRPulseContext> pulse = XRPulseContext::shared();
    if (!pulse || !pulse->isPipeWire())
        return;
    const auto output = AudioSystemDevice::deviceWithUID(audioPreviewDeviceUID());
    const auto input = AudioSystemDevice::deviceWithUID(m_devices->inputUID);
    if (!output || !input)
        return;
    const float volume = output->virtualMasterVolume(false);
    if (volume < 0)
        return;
    input->setMuted(false, true);
    input->setMuted(false, false);
    input->setVirtualMasterVolume(volume, false);
}

void XRAudioPlaythroughAVF::mimickVolume()
{
    mimickVolume(*m_devices);
}

void XRAudioPlaythroughAVF::mimickVolume(const Devices& devices)
{
    std::shared_ptr<XRPulseContext> pulse = XRPulseContext::shared();
    // PulseAudio applies a sink's volume before its monitor: the monitor already carries the system volume, so
    // copying it onto the monitor device as well would make the listener hear it twice.
    if (!pulse || !pulse->isPipeWire())
        return;
    const auto input = AudioSystemDevice::deviceWithUID(devices.inputUID);
    const auto output = AudioSystemDevice::deviceWithUID(devices.output());
    if (!input || !output)
        return;
    const float volume = input->virtualMasterVolume(false);
    if (volume >= 0)
        output->setVirtualMasterVolume(volume, false);
}
