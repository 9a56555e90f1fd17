#include "app/media/loopback/XRSystemAudio.h"

#include "app/media/devices/AudioSystemDevice.h"
#include "platform/Bundle.h"

QString XRSystemAudio::loopbackAudioDeviceUID()
{
    return platform::kApplicationBundleIdentifier + QStringLiteral(".loopback");
}

bool XRSystemAudio::hasAnExtensionAvailable()
{
    const std::shared_ptr<AudioSystemDevice> device = AudioSystemDevice::deviceWithUID(loopbackAudioDeviceUID());
    return device && device->isSink();
}
