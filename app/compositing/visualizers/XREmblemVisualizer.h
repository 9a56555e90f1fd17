#pragma once

#include "app/compositing/visualizers/XRCanvas.h"
#include "app/compositing/sources/XRUncompositedFrame.h"
#include "app/store/options/XREmblemOptions.h"

#include <QImage>
#include <QRectF>

#include <memory>
#include <mutex>

// Draws the user's emblem image at one of nine positions, one point of the image per pixel of the picture it is
// drawn into, for the whole movie or with one-second fades only at its start and/or end. Thread-safe.
class XREmblemVisualizer
{
public:
    explicit XREmblemVisualizer(const std::shared_ptr<XREmblemOptions>& options);

    std::shared_ptr<XREmblemOptions> options() const { return m_options; }
    bool needsCompositing(const XRUncompositedFrame& frame) const;
    bool showsEmblem() const;
    bool mustCompositeBeforeScaling() const { return m_options->emblemScalesWithMovie(); }
    // 0 to 1, by the duration code.
    double alphaForEmblemAtTime(double time, double movieDuration) const;
    bool isShowingEmblemAtTime(double time, double movieDuration) const;
    // The emblem's rectangle in a picture of width × height (origin at the lower left).
    QRectF frameForEmblemWithDestinationDimensions(int width, int height) const;
    // Draws the emblem onto a canvas of `width` × `height`.
    void composite(XRCanvas& canvas, int width, int height, const XRUncompositedFrame& frame);

private:
    std::shared_ptr<XREmblemOptions> m_options;
    unsigned m_widthPoints = 0;
    unsigned m_heightPoints = 0;
    std::mutex m_mutex;  // guards the image below, made on first use
    QImage m_image;
};
