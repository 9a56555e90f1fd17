#pragma once

// What the two camera recorders share: the package folder, the delegate (the recording session), the shared
// capture session and the prepared and recording flags. The session drives a camera recorder only through these
// operations plus prepareToRecordDeviceWithUID, which each recorder implements.
//
// Main thread, except the flags, which any thread may read.

#include "app/capture/core/XRSessionRecorders.h"

#include <QString>

#include <atomic>
#include <memory>

class XRCameraRecorder : public XRSessionCameraRecorder
{
public:
    using Delegate = std::shared_ptr<XRSessionRecorderDelegate>;

    XRCameraRecorder(QString movieFolderPath, Delegate delegate)
        : m_movieFolderPath(std::move(movieFolderPath)), m_delegate(std::move(delegate))
    {
    }

    void setCaptureSession(std::shared_ptr<XRCaptureSession> captureSession) override
    {
        m_captureSession = std::move(captureSession);
    }
    const std::shared_ptr<XRCaptureSession>& captureSession() const { return m_captureSession; }
    const QString& movieFolderPath() const { return m_movieFolderPath; }
    const Delegate& delegate() const { return m_delegate; }

    bool isPrepared() const override { return m_isPrepared.load(); }
    bool isRecording() const override { return m_isRecording.load(); }
    bool startRecordingAtHostTime(std::uint64_t, platform::Error*) override { return false; }
    void pauseAtHostTime(std::uint64_t) override {}
    void resumeAtHostTime(std::uint64_t) override {}
    void stopRecording() override {}
    std::uint64_t numberOfBytesRecorded() const override { return 0; }

protected:
    std::atomic<bool> m_isPrepared{false};
    std::atomic<bool> m_isRecording{false};

private:
    QString m_movieFolderPath;
    Delegate m_delegate;
    std::shared_ptr<XRCaptureSession> m_captureSession;
};
