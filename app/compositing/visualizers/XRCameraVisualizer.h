#pragma once

#include "app/compositing/visualizers/XRCanvas.h"
#include "app/compositing/sources/XRUncompositedFrame.h"
#include "app/store/options/XRCameraOptions.h"
#include "app/store/model/XRCapturedMovieCrop.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <mutex>

class XREmblemVisualizer;

// Draws the recorded camera picture as a picture-in-picture: sized between a minimum and a maximum by the user's
// size fraction, at one of nine positions, optionally cut to a rounded square or a circle, and faded out while an
// emblem occupies the same position. Thread-safe.
//
// Separating the person from the background needs an image-analysis model that this system does not have
// (supportsPersonSegmentation() is false); the picture is then drawn as recorded, whatever the option says.
class XRCameraVisualizer
{
public:
    explicit XRCameraVisualizer(const std::shared_ptr<XRCameraOptions>& options);

    static bool supportsPersonSegmentation() { return false; }

    std::shared_ptr<XRCameraOptions> options() const { return m_options; }
    bool needsCompositing(const XRUncompositedFrame& frame) const;
    // Draws onto the canvas, the frame cut to `crop` (its origin is the canvas's lower-left corner).
    void composite(XRCanvas& canvas, const XRCropRect& crop, const XRUncompositedFrame& frame,
                   const XREmblemVisualizer& emblem);

    double alphaAlsoConsideringEmblemForFrame(const XRUncompositedFrame& frame, const XREmblemVisualizer& emblem) const;
    static double alphaForCameraAtTime(double time, double movieDuration, const XREmblemVisualizer& emblem);
    QRectF imageRectForCameraSize(QSizeF cameraSize, const XRCropRect& crop) const;
    static QRectF frameForCamera(QSizeF cameraSize, QSizeF destinationSize, int position, double size,
                                 double padding);
    // The shape mask's corner radius and the centred square cut before it, for a picture of width × height.
    static double cornerRadiusForSide(double side);
    static QRectF premaskCropRect(int width, int height);

private:
    void generateCameraMask(int width, int height);

    std::shared_ptr<XRCameraOptions> m_options;
    std::mutex m_mutex;  // guards the fields below
    bool m_hasGeneratedCameraMask = false;
    bool m_applyCameraCroppingMask = false;
    bool m_applyPremaskCropRect = false;
    QRectF m_premaskCropRect;
    QImage m_mask;        // white shape on transparent, side × side
    QImage m_scaledMask;  // the mask at the size last drawn
    QImage m_scratch;     // the picture at the size last drawn
};
