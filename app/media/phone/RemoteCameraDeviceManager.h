#pragma once

// Finds phones that run the phone application and are plugged in by USB, through the USB hub (usbmuxd), keeps
// the table of attached phones, connects to the camera service of one of them, reconnects after a loss, and
// announces changes on the main thread. The newest attach replaces the current connection; a phone whose
// application does not listen yet is asked again every second while nothing else is connected.
//
// The hub's announcements arrive on its thread and only touch the table (under its lock) and the connection
// queue; connection attempts run one at a time on that queue; everything about the connected device happens on
// the main thread.

#include "app/media/phone/RemoteCameraDevice.h"

#include <QMetaType>
#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

inline const QString RemoteCameraDeviceManagerDidChangeDiscoveredDevicesNotificationName =
    QStringLiteral("RemoteCameraDeviceManagerDidChangeDiscoveredDevices");
inline const QString RemoteCameraDeviceManagerDidConnectToRemoteCameraNotificationName =
    QStringLiteral("RemoteCameraDeviceManagerDidConnectToRemoteCamera");
inline const QString RemoteCameraDeviceManagerDidDisconnectFromRemoteCameraNotificationName =
    QStringLiteral("RemoteCameraDeviceManagerDidDisconnectFromRemoteCamera");
// The user-info key of the device in the connect and disconnect notifications.
inline const QString RemoteCameraDeviceKey = QStringLiteral("RemoteCameraDevice");

// The hub's error domain and the one code that is worth another try: the phone refused the connection.
inline const QString USBMuxErrorDomain = QStringLiteral("USBMuxErrorDomain");
inline constexpr qint64 USBMuxErrorRetry = 3;

class RemoteCameraDeviceManager
{
public:
    static constexpr unsigned short kCameraPort = 22477;
    static constexpr std::int64_t kRetryDelayNs = 1'000'000'000;

    // The application's manager, made on first use.
    static RemoteCameraDeviceManager& shared();
    RemoteCameraDeviceManager();
    ~RemoteCameraDeviceManager();
    RemoteCameraDeviceManager(const RemoteCameraDeviceManager&) = delete;
    RemoteCameraDeviceManager& operator=(const RemoteCameraDeviceManager&) = delete;

    // Main thread. Listening lasts until stopListeningForDevices() or the manager's end.
    bool startListeningForDevices();
    void stopListeningForDevices();

    std::vector<std::shared_ptr<RemoteCameraDevice>> discoveredDevices() const;
    // Main thread.
    std::shared_ptr<RemoteCameraDevice> connectedDevice() const { return m_connectedDevice; }

    void enqueueConnectionToDevice(std::shared_ptr<RemoteCameraDevice> device);
    void retryConnectingToDevice(std::shared_ptr<RemoteCameraDevice> device);

    // The hub's announcements; public for the hub callback.
    void deviceAttached(std::uint32_t deviceID, const QVariantMap& properties);
    void deviceDetached(std::uint32_t deviceID);

private:
    struct State;
    void connectToDevice(const std::shared_ptr<RemoteCameraDevice>& device);
    void didConnectToDevice(const std::shared_ptr<RemoteCameraDevice>& device, std::shared_ptr<RemoteCameraChannel> channel);
    void didDisconnectFromDevice(RemoteCameraDevice& device);

    std::shared_ptr<State> m_state;
    std::shared_ptr<RemoteCameraDevice> m_connectedDevice;  // main thread
};

Q_DECLARE_METATYPE(std::shared_ptr<RemoteCameraDevice>)
