#pragma once

// A source of preview pictures outside recordings: a camera of this computer (XRAVCameraPreviewer) or the phone.
// The preview window owns one at a time and hears from it through the delegate.
//
// Main thread, except the delegate calls, which come on the previewer's own thread.

#include <QImage>
#include <QString>

#include <cstdint>

class XRCameraPreviewerDelegate
{
public:
    virtual ~XRCameraPreviewerDelegate() = default;
    virtual void cameraDidEncounterError(const QString& message) = 0;
    virtual void cameraDidSendSampleBuffer(const QImage& picture, std::uint64_t hostTime) = 0;
    // The phone came and went (the local camera never says).
    virtual void remoteCameraDidConnect() {}
    virtual void remoteCameraDidDisconnect() {}
};

class XRCameraPreviewer
{
public:
    virtual ~XRCameraPreviewer() = default;
    // Not retained; cleared before the delegate goes away.
    void setDelegate(XRCameraPreviewerDelegate* delegate) { m_delegate = delegate; }
    XRCameraPreviewerDelegate* delegate() const { return m_delegate; }
    virtual void startRunning() = 0;
    virtual void stopRunning() = 0;

private:
    XRCameraPreviewerDelegate* m_delegate = nullptr;
};
