#pragma once

#include "app/compositing/visualizers/XRCameraVisualizer.h"
#include "app/compositing/compositor/XRCompositedFrame.h"
#include "app/compositing/visualizers/XREmblemVisualizer.h"
#include "app/compositing/compositor/XRFrameCompositorOptions.h"
#include "app/compositing/visualizers/XRKeyboardVisualizer.h"
#include "app/compositing/visualizers/XRMouseVisualizer.h"
#include "app/compositing/sources/XRUncompositedFrame.h"
#include "app/store/video/XRFrameStreamer.h"
#include "platform/Error.h"
#include "platform/PixelBuffer.h"

#include <QSizeF>

#include <functional>
#include <memory>
#include <mutex>

// Turns one recorded frame into one finished frame of a fixed output size: crop, gamma, the mouse, keystroke,
// camera and emblem overlays, scaling, colour matching into the output colour space, rendering into a pooled
// buffer of the output format. This base owns the options and the four visualizers; compositorWithInputSize()
// makes the one concrete kind, XRFrameCompositorCI.
//
// Thread-safe: frames composite on several threads while option changes arrive from another. A frame in
// progress keeps the options and visualizers it started with (a snapshot), and changeOptions() replaces them
// as a whole.
class XRFrameCompositor
{
public:
    using CompletionHandler =
        std::function<void(const std::shared_ptr<XRCompositedFrame>& frame, const platform::Error& error)>;

    // The options and visualizers one frame works with.
    struct Setup {
        std::shared_ptr<XRFrameCompositorOptions> options;
        std::shared_ptr<XRMouseVisualizer> mouse;
        std::shared_ptr<XRKeyboardVisualizer> keyboard;
        std::shared_ptr<XREmblemVisualizer> emblem;
        std::shared_ptr<XRCameraVisualizer> camera;
    };

    // A new XRFrameCompositorCI, or null with *error (required) set; the failure is logged at level 5.
    static std::shared_ptr<XRFrameCompositor> compositorWithInputSize(XRVideoDimensions inputSize,
                                                                      XRVideoDimensions outputSize,
                                                                      const std::shared_ptr<XRFrameCompositorOptions>& options,
                                                                      std::uint32_t preferredOutputPixelFormat,
                                                                      platform::Error* error);
    virtual ~XRFrameCompositor() = default;

    // Calls the block once with the finished frame, or null and an error.
    virtual void compositeFrame(const std::shared_ptr<XRUncompositedFrame>& frame, const CompletionHandler& completion);
    // The same, waiting for the result. Never from a thread the completion needs.
    virtual std::shared_ptr<XRCompositedFrame> compositeFrame(const std::shared_ptr<XRUncompositedFrame>& frame,
                                                              platform::Error* error) = 0;
    // Brings the keystroke captions to the frame's time and stores their snapshot in the frame. Call for frames
    // in time order before compositing them concurrently; a frame composited without it is prepared then.
    void prepareFrame(XRUncompositedFrame& frame);

    platform::PixelFormat preferredPixelFormat() const { return platform::PixelFormat::BGRA32; }
    virtual bool isThreadSafe() const { return false; }
    // YES when the compositor took the options; NO (the caller makes a new compositor) for another crop.
    virtual bool changeOptions(const std::shared_ptr<XRFrameCompositorOptions>& options);
    QSizeF outputSize() const;
    std::shared_ptr<const Setup> setup() const;
    std::shared_ptr<XRFrameCompositorOptions> options() const { return setup()->options; }

    // The crop rectangle of a frame at `timestamp`: the fixed one, the crop movement's at that time, or the
    // whole input.
    virtual XRCropRect cropRectForFrame(double timestamp) const = 0;

protected:
    XRFrameCompositor(XRVideoDimensions inputSize, XRVideoDimensions outputSize,
                      const std::shared_ptr<XRFrameCompositorOptions>& options);

    XRVideoDimensions m_inputSize;
    XRVideoDimensions m_outputSize;

private:
    mutable std::mutex m_setupMutex;  // guards m_setup (swapped whole)
    std::shared_ptr<const Setup> m_setup;
};
