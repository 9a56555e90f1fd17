#pragma once

// The camera preview as the engine sees it: the preview window installs itself here (app/media-ui). The camera
// recorders hand it their frames while it floats beside a recording, and the recording controller stops its own
// previewer when a recording starts and starts it again after. Without it frames go nowhere.
//
// isDisplayedInFloatingWindow and displayPicture are thread-safe (recorders call from their capture threads); the
// previewer calls come on the main thread.

#include <QImage>

#include <cstdint>
#include <memory>

class XRCameraPreviewSink
{
public:
    virtual ~XRCameraPreviewSink() = default;
    // Cheap: asked for every frame before the picture is made.
    virtual bool isDisplayedInFloatingWindow() const = 0;
    virtual void displayPicture(const QImage& picture, std::uint64_t hostTime) = 0;
    // The camera belongs to the recording from its start to its end.
    virtual void stopRunning() = 0;
    virtual void startRunningObservingDefault() = 0;

    static void setShared(std::shared_ptr<XRCameraPreviewSink> sink);
    static std::shared_ptr<XRCameraPreviewSink> shared();
};

// The host time of a camera picture: the capture stamp when the driver gave one on our clock; else the
// presentation time when it lies within 10 s of now (taken as host time); else now.
std::uint64_t XRCameraHostTimeForPicture(bool hasHostTime, std::int64_t timestampNs, std::uint64_t nowHostTime);
