#pragma once

#include "app/compositing/visualizers/XRCanvas.h"
#include "app/compositing/sources/XRUncompositedFrame.h"
#include "app/compositing/visualizers/XRVisualizerStyleOptions.h"
#include "app/store/model/XRCapturedMovieCrop.h"
#include "app/store/options/XRMouseOptions.h"

#include <memory>

// Draws the recorded cursor and click feedback onto each frame, before scaling. The kind is chosen by the style
// the mouse options name (the default style when they name none or an unknown one). Thread-safe: up to four
// compositing threads call composite() at once.
class XRMouseVisualizer
{
public:
    // The visualizer of the style in effect. A missing default style or an unknown visualizer id is a broken
    // invariant.
    static std::shared_ptr<XRMouseVisualizer> visualizerWithOptions(const std::shared_ptr<XRMouseOptions>& options);

    virtual ~XRMouseVisualizer() = default;
    virtual std::shared_ptr<XRMouseOptions> options() const = 0;
    virtual std::shared_ptr<XRVisualizerStyleOptions> styleOptions() const = 0;
    virtual bool needsCompositing(const XRUncompositedFrame& frame) const = 0;
    // Draws onto `canvas`, the frame cut to `crop` (pixels of the full frame, origin at the lower left; the
    // canvas's lower-left corner is the crop's origin).
    virtual void composite(XRCanvas& canvas, const XRCropRect& crop, const XRUncompositedFrame& frame) = 0;
};
