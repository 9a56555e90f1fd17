#pragma once

// Where the camera recorders hand their frames while the camera preview floats beside a recording: the preview
// window installs itself here (app/media-ui); without it frames go nowhere.
//
// Thread-safe: recorders call from their capture threads.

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

    static void setShared(std::shared_ptr<XRCameraPreviewSink> sink);
    static std::shared_ptr<XRCameraPreviewSink> shared();
};

// The host time of a camera picture: the capture stamp when the driver gave one on our clock; else the
// presentation time when it lies within 10 s of now (taken as host time); else now.
std::uint64_t XRCameraHostTimeForPicture(bool hasHostTime, std::int64_t timestampNs, std::uint64_t nowHostTime);
