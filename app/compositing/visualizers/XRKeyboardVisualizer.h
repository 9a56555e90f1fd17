#pragma once

#include "app/compositing/visualizers/XRCanvas.h"
#include "app/compositing/sources/XRUncompositedFrame.h"
#include "app/compositing/visualizers/XRVisualizerStyleOptions.h"
#include "app/store/model/XRCapturedMovieCrop.h"
#include "app/store/options/XRKeyboardOptions.h"

#include <memory>

// What a keystroke visualizer draws on one frame, as of that frame's time. Each kind of visualizer keeps its own
// kind of state; frames carry it from the moment it was taken to the moment they are drawn.
class XRKeyboardFrameState
{
public:
    virtual ~XRKeyboardFrameState() = default;
};

// Draws the recorded keystrokes onto each frame, before scaling; the kind (classic captions or key caps) is the
// one of the keyboard style the options name, else of the default style.
//
// Keystrokes animate over time, so the state must advance with frames in time order, while up to four frames
// composite at once: setupCompositingForFrame() brings the state to one frame's time and answers a snapshot (the
// producer calls it in frame order, on its one-wide queue), and composite() draws a snapshot on any thread.
class XRKeyboardVisualizer
{
public:
    // A missing default style or an unknown visualizer id is a broken invariant.
    static std::shared_ptr<XRKeyboardVisualizer> visualizerWithOptions(
        const std::shared_ptr<XRKeyboardOptions>& options);

    virtual ~XRKeyboardVisualizer() = default;
    virtual std::shared_ptr<XRKeyboardOptions> options() const = 0;
    virtual std::shared_ptr<XRVisualizerStyleOptions> styleOptions() const = 0;
    bool needsCompositing(const XRUncompositedFrame&) const { return options()->showKeyboardEvents(); }

    // Thread-safe; frames must come in time order (an earlier time starts over with nothing shown). Never null.
    virtual std::shared_ptr<const XRKeyboardFrameState> setupCompositingForFrame(const XRUncompositedFrame& frame,
                                                                                 const XRCropRect& crop) = 0;
    // Draws `state` (from setupCompositingForFrame of this visualizer) onto the canvas, the frame cut to `crop`.
    virtual void composite(XRCanvas& canvas, const XRCropRect& crop, const XRUncompositedFrame& frame,
                           const XRKeyboardFrameState& state) = 0;
};

// The position codes of the keystroke boxes and their placement, 10 points from the frame's edges: the origin of
// a box of `size` in a frame of `frameSize` (points, origin at the lower left). Other codes give (0, 0).
QPointF XRKeyboardBoxOrigin(int position, QSizeF size, QSizeF frameSize);
