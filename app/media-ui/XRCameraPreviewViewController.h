#pragma once

// The camera preview: the newest picture of the chosen camera on black, or a message in its place. It runs a
// previewer of its own outside recordings (this computer's camera, or the phone's), follows the
// "chosenCameraDevice" default when asked to, and can float in a small window above other windows, where the
// camera recorders hand it their frames during a recording.
//
// One per process (shared()). Main thread, except displaySampleBuffer() and isDisplayedInFloatingWindow(),
// which any thread may call.

#include "app/media/camera/XRCameraPreviewer.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"

#include <QImage>
#include <QSize>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QPushButton;

class XRCameraPreviewViewController : public QWidget, private XRCameraPreviewerDelegate
{
public:
    struct Services
    {
        // Previewers for this computer's camera and for the phone; defaults: XRAVCameraPreviewer and
        // XRRemoteCameraPreviewer.
        std::function<std::unique_ptr<XRCameraPreviewer>()> makeLocalPreviewer;
        std::function<std::unique_ptr<XRCameraPreviewer>()> makeRemotePreviewer;
    };
    static void setServices(Services services);

    // Made on first use, kept for the life of the process, and installed as the engine's camera preview.
    static XRCameraPreviewViewController& shared();
    ~XRCameraPreviewViewController() override;

    void startRunningObservingDefault();
    void startRunningForDevice(const QString& uid);
    void stopRunning();
    bool isRunning() const { return m_previewer != nullptr; }
    bool isObservingDefault() const { return m_observingDefault; }
    XRCameraPreviewer* previewer() const { return m_previewer.get(); }

    void displayInFloatingWindow();
    void closeFloatingWindow();
    bool isDisplayedInFloatingWindow() const { return m_floating.load(); }
    void willDisplayInPopover();
    QWidget* floatingWindow() const { return m_floatingWindow; }
    QPushButton* closeButton() const { return m_closeButton; }

    void displaySampleBuffer(const QImage& picture, std::uint64_t hostTime);
    void showError(const QString& message);
    void hideError();
    void clear();
    void resizeWindowToFit();
    QString errorText() const;
    QImage currentPicture() const;
    QSize videoDimensions() const;
    bool hasResizedWindowToFit() const { return m_hasResizedWindowToFit.load(); }

    // The content size of the floating window for a picture of that size: at most 320 × 180 landscape,
    // 140 × 240 portrait, 200 × 200 square, aspect kept, never larger than the picture.
    static QSize fittedSize(QSize video);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    XRCameraPreviewViewController();
    void startRunningForDeviceInternal(const QString& uid);
    void stopObservingDefault();
    void schedulePaint();

    void cameraDidEncounterError(const QString& message) override;
    void cameraDidSendSampleBuffer(const QImage& picture, std::uint64_t hostTime) override;
    void remoteCameraDidConnect() override;
    void remoteCameraDidDisconnect() override;

    std::unique_ptr<XRCameraPreviewer> m_previewer;
    bool m_observingDefault = false;
    platform::ObserverToken m_defaultObserver;
    QWidget* m_floatingWindow = nullptr;
    QPushButton* m_closeButton = nullptr;
    QString m_errorText;

    mutable std::mutex m_pictureMutex;
    // Guarded by m_pictureMutex.
    QImage m_picture;
    QSize m_videoDimensions;
    std::atomic<bool> m_paintPending{false};
    std::atomic<bool> m_hasResizedWindowToFit{false};
    std::atomic<bool> m_floating{false};
};
