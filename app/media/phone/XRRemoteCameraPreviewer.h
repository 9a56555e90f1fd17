#pragma once

// Previews the connected phone's camera outside recordings: it asks a ready phone to preview, follows the
// manager to a newly connected phone, and decodes the phone's samples into small pictures for the preview.
//
// Main thread; pictures reach the delegate on the device's sample queue.

#include "app/media/camera/XRCameraPreviewer.h"
#include "app/media/phone/RemoteCameraDevice.h"
#include "platform/NotificationCenter.h"

#include <functional>
#include <memory>

class RemoteCameraDeviceManager;
class RemoteCameraPictureDecoder;

class XRRemoteCameraPreviewer final : public XRCameraPreviewer, private RemoteCameraDeviceDelegate
{
public:
    // The manager whose connected phone is previewed; default: the shared one.
    explicit XRRemoteCameraPreviewer(RemoteCameraDeviceManager* manager = nullptr);
    ~XRRemoteCameraPreviewer() override;

    void startRunning() override;
    void stopRunning() override;
    bool isPreviewing() const { return m_previewRemote; }
    const std::shared_ptr<RemoteCameraDevice>& device() const { return m_device; }

private:
    void managerDidConnectToRemoteCamera();
    void remoteCameraDidConnect(RemoteCameraDevice&) override;
    void remoteCameraDidDisconnect(RemoteCameraDevice&) override;
    void remoteCameraDidSynchronize(RemoteCameraDevice& device) override;
    void remoteCameraDidChangeProperties(RemoteCameraDevice& device) override;
    void remoteCameraDidSendSampleBuffer(RemoteCameraDevice&, const std::shared_ptr<platform::SampleBuffer>& buffer) override;

    RemoteCameraDeviceManager* m_manager;
    bool m_previewRemote = false;
    std::shared_ptr<RemoteCameraDevice> m_device;
    platform::ObserverToken m_observer;
    bool m_observing = false;
    std::unique_ptr<RemoteCameraPictureDecoder> m_decoder;  // the device's sample queue
};
