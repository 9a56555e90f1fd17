#include "app/media/phone/RemoteCameraDeviceManager.h"

#include "platform/DispatchQueue.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <usbmuxd.h>

#include <cerrno>
#include <cstring>

// What the hub's thread, the connection queue and the main thread share. Held by shared_ptr so that work queued
// before the manager's end finds out it is gone.
struct RemoteCameraDeviceManager::State
{
    RemoteCameraDeviceManager* manager = nullptr;  // cleared at the manager's end, on the main thread
    platform::DispatchQueue connectionQueue{QStringLiteral("RemoteCameraDeviceManager connections")};
    mutable std::mutex tableMutex;
    std::map<std::uint32_t, std::shared_ptr<RemoteCameraDevice>> discoveredDevices;  // guarded by tableMutex
    // Bumped to cancel every queued connection attempt.
    std::atomic<std::uint64_t> generation{0};
    usbmuxd_subscription_context_t subscription = nullptr;
};

namespace {

void hubEvent(const usbmuxd_event_t* event, void* userData)
{
    auto* manager = static_cast<RemoteCameraDeviceManager*>(userData);
    const usbmuxd_device_info_t& device = event->device;
    if (event->event == UE_DEVICE_ADD) {
        const QVariantMap properties{
            {QStringLiteral("DeviceID"), qint64(device.handle)},
            {QStringLiteral("ProductID"), qint64(device.product_id)},
            {QStringLiteral("SerialNumber"), QString::fromLatin1(device.udid, int(strnlen(device.udid, sizeof device.udid)))},
            {QStringLiteral("ConnectionType"), device.conn_type == CONNECTION_TYPE_USB ? QStringLiteral("USB") : QStringLiteral("Network")}};
        // Only phones on the cable carry the camera service on their port.
        if (device.conn_type == CONNECTION_TYPE_USB)
            manager->deviceAttached(device.handle, properties);
    } else if (event->event == UE_DEVICE_REMOVE) {
        manager->deviceDetached(device.handle);
    }
}

}  // namespace

RemoteCameraDeviceManager& RemoteCameraDeviceManager::shared()
{
    static RemoteCameraDeviceManager* manager = new RemoteCameraDeviceManager();
    return *manager;
}

RemoteCameraDeviceManager::RemoteCameraDeviceManager() : m_state(std::make_shared<State>())
{
    m_state->manager = this;
}

RemoteCameraDeviceManager::~RemoteCameraDeviceManager()
{
    stopListeningForDevices();
    m_state->connectionQueue.sync([] {});
    m_state->manager = nullptr;
    if (m_connectedDevice) {
        m_connectedDevice->setDisconnectHandler(nullptr);
        m_connectedDevice->disconnect();
    }
}

bool RemoteCameraDeviceManager::startListeningForDevices()
{
    if (m_state->subscription)
        return true;
    const int rc = usbmuxd_events_subscribe(&m_state->subscription, hubEvent, this);
    if (rc != 0) {
        MVLog(kMVLogLevelWarning, "RemoteCameraDeviceManager cannot listen to the USB hub: %s", std::strerror(-rc));
        m_state->subscription = nullptr;
        return false;
    }
    return true;
}

void RemoteCameraDeviceManager::stopListeningForDevices()
{
    if (m_state->subscription) {
        usbmuxd_events_unsubscribe(m_state->subscription);
        m_state->subscription = nullptr;
    }
    ++m_state->generation;
    m_state->connectionQueue.async([state = m_state] {
        platform::DispatchQueue::main().async([state] {
            if (state->manager && state->manager->m_connectedDevice)
                state->manager->m_connectedDevice->disconnect();
        });
    });
}

std::vector<std::shared_ptr<RemoteCameraDevice>> RemoteCameraDeviceManager::discoveredDevices() const
{
    std::lock_guard<std::mutex> lock(m_state->tableMutex);
    std::vector<std::shared_ptr<RemoteCameraDevice>> devices;
    for (const auto& [id, device] : m_state->discoveredDevices)
        devices.push_back(device);
    return devices;
}

void RemoteCameraDeviceManager::deviceAttached(std::uint32_t deviceID, const QVariantMap& properties)
{
    std::shared_ptr<RemoteCameraDevice> device = RemoteCameraDevice::create(deviceID, properties);
    {
        std::lock_guard<std::mutex> lock(m_state->tableMutex);
        m_state->discoveredDevices[deviceID] = device;
    }
    enqueueConnectionToDevice(std::move(device));
}

void RemoteCameraDeviceManager::deviceDetached(std::uint32_t deviceID)
{
    MVLog(kMVLogLevelInfo, "RemoteCameraDeviceManager device detached: %u", deviceID);
    {
        std::lock_guard<std::mutex> lock(m_state->tableMutex);
        m_state->discoveredDevices.erase(deviceID);
    }
    platform::DispatchQueue::main().async([state = m_state] {
        if (state->manager)
            platform::NotificationCenter::defaultCenter().post(
                RemoteCameraDeviceManagerDidChangeDiscoveredDevicesNotificationName, state->manager);
    });
}

void RemoteCameraDeviceManager::enqueueConnectionToDevice(std::shared_ptr<RemoteCameraDevice> device)
{
    const std::uint64_t generation = m_state->generation.load();
    m_state->connectionQueue.async([state = m_state, device, generation] {
        if (state->generation.load() != generation || !state->manager)
            return;
        // The newest attach replaces the connection; the old one ends on the main thread, before the new one.
        platform::DispatchQueue::main().async([state] {
            if (state->manager && state->manager->m_connectedDevice)
                state->manager->m_connectedDevice->disconnect();
        });
        if (device->usbDeviceID())
            state->manager->connectToDevice(device);
    });
}

void RemoteCameraDeviceManager::connectToDevice(const std::shared_ptr<RemoteCameraDevice>& device)
{
    // On the connection queue: the hub's connect blocks until the phone answers.
    const int fd = usbmuxd_connect(*device->usbDeviceID(), kCameraPort);
    if (fd >= 0) {
        MVLog(kMVLogLevelInfo, "Connected to device over USB hub");
        std::shared_ptr<RemoteCameraChannel> channel = RemoteCameraChannel::create(fd);
        platform::DispatchQueue::main().async([state = m_state, device, channel] {
            if (state->manager)
                state->manager->didConnectToDevice(device, channel);
            else
                channel->close();
        });
        return;
    }
    const platform::Error error(USBMuxErrorDomain, fd == -ECONNREFUSED ? USBMuxErrorRetry : qint64(-fd),
                                {{platform::NSLocalizedDescriptionKey, QString::fromUtf8(std::strerror(-fd))}});
    if (error.code() == USBMuxErrorRetry) {
        retryConnectingToDevice(device);
        return;
    }
    MVLog(kMVLogLevelInfo, "Failed to connect to device #%u: %s", *device->usbDeviceID(),
          error.description().toUtf8().constData());
}

void RemoteCameraDeviceManager::retryConnectingToDevice(std::shared_ptr<RemoteCameraDevice> device)
{
    platform::DispatchQueue::main().asyncAfter(platform::DispatchTime::afterNs(kRetryDelayNs), [state = m_state, device] {
        if (!state->manager || state->manager->m_connectedDevice)
            return;
        // The phone is chosen when the retry fires, not when it was asked for: a phone whose connection ended
        // before the hub reported its unplug is gone from the table by now, and one still plugged in is tried.
        std::shared_ptr<RemoteCameraDevice> chosen;
        if (device->usbDeviceID()) {
            std::lock_guard<std::mutex> lock(state->tableMutex);
            const auto listed = state->discoveredDevices.find(*device->usbDeviceID());
            if (listed != state->discoveredDevices.end() && listed->second == device)
                chosen = device;
            else if (!state->discoveredDevices.empty())
                chosen = state->discoveredDevices.begin()->second;
        } else {
            chosen = device;
        }
        if (chosen)
            state->manager->enqueueConnectionToDevice(std::move(chosen));
    });
}

void RemoteCameraDeviceManager::didConnectToDevice(const std::shared_ptr<RemoteCameraDevice>& device,
                                                   std::shared_ptr<RemoteCameraChannel> channel)
{
    if (m_connectedDevice && m_connectedDevice != device)
        m_connectedDevice->disconnect();
    m_connectedDevice = device;
    device->setDisconnectHandler([state = m_state](RemoteCameraDevice& gone) {
        if (state->manager)
            state->manager->didDisconnectFromDevice(gone);
    });
    device->setConnectedChannel(std::move(channel));
    device->didConnect();
    platform::NotificationCenter::defaultCenter().post(RemoteCameraDeviceManagerDidConnectToRemoteCameraNotificationName,
                                                        this, {{RemoteCameraDeviceKey, QVariant::fromValue(device)}});
}

void RemoteCameraDeviceManager::didDisconnectFromDevice(RemoteCameraDevice& device)
{
    if (m_connectedDevice.get() != &device)
        return;
    const std::shared_ptr<RemoteCameraDevice> gone = std::move(m_connectedDevice);
    m_connectedDevice.reset();
    std::shared_ptr<RemoteCameraDevice> next;
    {
        std::lock_guard<std::mutex> lock(m_state->tableMutex);
        for (const auto& [id, candidate] : m_state->discoveredDevices)
            if (candidate == gone)
                next = candidate;
        if (!next && !m_state->discoveredDevices.empty())
            next = m_state->discoveredDevices.begin()->second;
    }
    if (next)
        retryConnectingToDevice(next);
    platform::NotificationCenter::defaultCenter().post(RemoteCameraDeviceManagerDidDisconnectFromRemoteCameraNotificationName,
                                                        this, {{RemoteCameraDeviceKey, QVariant::fromValue(gone)}});
}
