#include "app/media/phone/XRRemoteCameraPreviewer.h"

#include "app/media/phone/RemoteCameraDeviceManager.h"
#include "app/media/phone/RemoteCameraMovieWriter.h"
#include "platform/Log.h"

#include <QImage>

namespace {

constexpr int kPreviewMaxSize = 640;

}  // namespace

XRRemoteCameraPreviewer::XRRemoteCameraPreviewer(RemoteCameraDeviceManager* manager)
    : m_manager(manager ? manager : &RemoteCameraDeviceManager::shared()),
      m_decoder(std::make_unique<RemoteCameraPictureDecoder>())
{
}

XRRemoteCameraPreviewer::~XRRemoteCameraPreviewer()
{
    stopRunning();
}

void XRRemoteCameraPreviewer::startRunning()
{
    if (m_device)
        stopRunning();
    m_observer = platform::NotificationCenter::defaultCenter().addObserver(
        RemoteCameraDeviceManagerDidConnectToRemoteCameraNotificationName, m_manager,
        [this](const platform::Notification&) { managerDidConnectToRemoteCamera(); });
    m_observing = true;
    m_previewRemote = true;
    m_device = m_manager->connectedDevice();
    if (m_device) {
        m_device->setDelegate(this);
        if (m_device->captureState() == 1)
            m_device->sendStartPreviewing();
    }
}

void XRRemoteCameraPreviewer::stopRunning()
{
    if (m_observing) {
        platform::NotificationCenter::defaultCenter().removeObserver(m_observer);
        m_observing = false;
    }
    m_previewRemote = false;
    if (m_device) {
        m_device->setDelegate(nullptr);
        m_device->sendStopPreviewing();
        m_device.reset();
        MVLog(kMVLogLevelInfo, "XRRemoteCameraPreviewer: stop running");
    }
}

void XRRemoteCameraPreviewer::managerDidConnectToRemoteCamera()
{
    if (m_device)
        m_device->setDelegate(nullptr);
    m_device = m_manager->connectedDevice();
    if (m_device)
        m_device->setDelegate(this);
    if (delegate())
        delegate()->remoteCameraDidConnect();
}

void XRRemoteCameraPreviewer::remoteCameraDidConnect(RemoteCameraDevice&)
{
    if (delegate())
        delegate()->remoteCameraDidConnect();
}

void XRRemoteCameraPreviewer::remoteCameraDidDisconnect(RemoteCameraDevice& device)
{
    device.setDelegate(nullptr);
    if (delegate())
        delegate()->remoteCameraDidDisconnect();
}

void XRRemoteCameraPreviewer::remoteCameraDidSynchronize(RemoteCameraDevice& device)
{
    if (m_previewRemote && device.captureState() == 1)
        device.sendStartPreviewing();
}

void XRRemoteCameraPreviewer::remoteCameraDidChangeProperties(RemoteCameraDevice& device)
{
    if (m_previewRemote && device.captureState() == 1)
        device.sendStartPreviewing();
}

void XRRemoteCameraPreviewer::remoteCameraDidSendSampleBuffer(RemoteCameraDevice&,
                                                              const std::shared_ptr<platform::SampleBuffer>& buffer)
{
    const std::shared_ptr<RemoteCameraSample> sample = buffer->payload<RemoteCameraSample>();
    if (!sample || !delegate())
        return;
    const QImage picture = m_decoder->decode(*sample, kPreviewMaxSize, kPreviewMaxSize);
    if (!picture.isNull())
        delegate()->cameraDidSendSampleBuffer(picture, sample->hostTimeNs);
}
