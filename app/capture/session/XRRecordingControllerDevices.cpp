#include "app/capture/session/XRCaptureDeviceServices.h"
#include "app/capture/session/XRRecordingController.h"

#include "platform/Log.h"

#include <mutex>

namespace {

std::mutex gDeviceServicesMutex;
XRCaptureDeviceServices& deviceServicesStorage()
{
    static XRCaptureDeviceServices services;
    return services;
}

std::vector<platform::CaptureDevice> devicesOf(const XRCaptureDeviceServices& services,
                                               platform::CaptureMediaType mediaType)
{
    if (services.devices)
        return services.devices(mediaType);
    if (mediaType == platform::CaptureMediaType::Video)
        return platform::videoCaptureDevices();
    return platform::audioCaptureDevices();
}

std::optional<QString> phoneCameraName(const XRCaptureDeviceServices& services)
{
    if (!services.connectedPhoneCameraName)
        return std::nullopt;
    std::optional<QString> name = services.connectedPhoneCameraName();
    if (name && name->isEmpty())
        return std::nullopt;
    return name;
}

bool sameName(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

bool findByUID(platform::CaptureMediaType mediaType, const QString& uid, QString* deviceName)
{
    for (const platform::CaptureDevice& device : devicesOf(captureDeviceServices(), mediaType)) {
        if (device.uniqueID == uid) {
            if (deviceName)
                *deviceName = device.localizedName;
            return true;
        }
    }
    return false;
}

// A microphone is known by the name of its active input, as the recording interface lists it.
QString microphoneName(const platform::CaptureDevice& device)
{
    const QString name =
        (device.activeInputSourceName.isEmpty() ? device.localizedName : device.activeInputSourceName).trimmed();
    // The interface offers the built-in input under this name.
    if (name == QStringLiteral("Built-in Input"))
        return QStringLiteral("Built-in Line Input");
    return name;
}

void showMissingDeviceAlert(XRMissingDeviceAlert alert)
{
    const XRCaptureDeviceServices services = captureDeviceServices();
    const bool asSheet = services.isMainWindowVisible && services.isMainWindowVisible();
    if (services.showAlert)
        services.showAlert(alert, asSheet);
    else
        MVLog(kMVLogLevelError, "%s %s", alert.messageText.toUtf8().constData(),
              alert.informativeText.toUtf8().constData());
}

}  // namespace

void setCaptureDeviceServices(XRCaptureDeviceServices services)
{
    std::lock_guard lock(gDeviceServicesMutex);
    deviceServicesStorage() = std::move(services);
}

XRCaptureDeviceServices captureDeviceServices()
{
    std::lock_guard lock(gDeviceServicesMutex);
    return deviceServicesStorage();
}

bool XRRecordingController::doesCameraExistWithDeviceUID(const QString& uid, QString* deviceName)
{
    if (uid == RemoteConnectedCameraDeviceID) {
        const std::optional<QString> phone = phoneCameraName(captureDeviceServices());
        if (deviceName)
            *deviceName = phone.value_or(QString());
        return phone.has_value();
    }
    return findByUID(platform::CaptureMediaType::Video, uid, deviceName);
}

bool XRRecordingController::doesMicrophoneExistWithDeviceUID(const QString& uid, QString* deviceName)
{
    return findByUID(platform::CaptureMediaType::Audio, uid, deviceName);
}

bool XRRecordingController::doesCameraExistWithName(const QString& name, QString* deviceUID)
{
    const XRCaptureDeviceServices services = captureDeviceServices();
    if (const std::optional<QString> phone = phoneCameraName(services); phone && sameName(*phone, name)) {
        if (deviceUID)
            *deviceUID = RemoteConnectedCameraDeviceID;
        return true;
    }
    for (const platform::CaptureDevice& device : devicesOf(services, platform::CaptureMediaType::Video)) {
        if (sameName(device.localizedName, name)) {
            if (deviceUID)
                *deviceUID = device.uniqueID;
            return true;
        }
    }
    return false;
}

bool XRRecordingController::doesMicrophoneExistWithName(const QString& name, QString* deviceUID)
{
    for (const platform::CaptureDevice& device : devicesOf(captureDeviceServices(), platform::CaptureMediaType::Audio)) {
        if (sameName(microphoneName(device), name)) {
            if (deviceUID)
                *deviceUID = device.uniqueID;
            return true;
        }
    }
    return false;
}

void XRRecordingController::showErrorForDisconnectedCameraNamed(const QString& name, const QString&)
{
    if (name.isEmpty()) {
        showMissingDeviceAlert({QStringLiteral("MissingCamera256"), QStringLiteral("Reconnect the camera to record from it."),
                                QStringLiteral("The camera you selected is not connected. Reconnect it, or select a "
                                               "different camera to record from.")});
        return;
    }
    showMissingDeviceAlert({QStringLiteral("MissingCamera256"), QStringLiteral("Reconnect %1 to record from it.").arg(name),
                            QStringLiteral("%1 is not connected. Reconnect it, or select a different camera to record "
                                           "from.")
                                .arg(name)});
}

void XRRecordingController::showErrorForDisconnectedMicrophoneNamed(const QString& name, const QString&)
{
    if (name.isEmpty()) {
        showMissingDeviceAlert({QStringLiteral("MissingMicrophone256"),
                                QStringLiteral("Reconnect the microphone to record from it."),
                                QStringLiteral("The microphone you selected is not connected. Reconnect it, or select "
                                               "a different microphone to record from.")});
        return;
    }
    showMissingDeviceAlert({QStringLiteral("MissingMicrophone256"),
                            QStringLiteral("Reconnect %1 to record from it.").arg(name),
                            QStringLiteral("%1 is not connected. Reconnect it, or select a different microphone to "
                                           "record from.")
                                .arg(name)});
}
