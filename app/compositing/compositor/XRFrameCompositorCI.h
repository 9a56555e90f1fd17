#pragma once

#include "app/compositing/compositor/PLCCIContext.h"
#include "app/compositing/compositor/XRColorMatcher.h"
#include "app/compositing/compositor/XRFrameCompositor.h"
#include "platform/PixelBufferPool.h"

#include <memory>
#include <mutex>

// The compositor every composited movie uses. Each frame is built on the processor in one pass over its own
// buffers: the crop is a view of the recorded picture, copied into a working buffer while its colours are
// matched into the output space and the gamma is applied; the overlays are drawn onto it; it is scaled into the
// output (with black bars when the aspect ratios differ by 5 pixels or more); the emblem that keeps its size is
// drawn after scaling; and the render context writes the output format. Without scaling into a 'BGRA' output the
// working buffer is the output buffer itself.
//
// Thread-safe: up to four frames at once.
class XRFrameCompositorCI final : public XRFrameCompositor
{
public:
    static constexpr double kBufferMaximumAgeSeconds = 0.2;
    static constexpr int kStretchTolerancePixels = 5;

    static std::shared_ptr<XRFrameCompositorCI> create(XRVideoDimensions inputSize, XRVideoDimensions outputSize,
                                                       const std::shared_ptr<XRFrameCompositorOptions>& options,
                                                       std::uint32_t preferredOutputPixelFormat,
                                                       platform::Error* error);

    std::shared_ptr<XRCompositedFrame> compositeFrame(const std::shared_ptr<XRUncompositedFrame>& frame,
                                                      platform::Error* error) override;
    using XRFrameCompositor::compositeFrame;
    bool isThreadSafe() const override { return true; }
    bool changeOptions(const std::shared_ptr<XRFrameCompositorOptions>& options) override;
    XRCropRect cropRectForFrame(double timestamp) const override;

    void* metalDevice() const { return nullptr; }
    void* metalCommandQueue() const { return nullptr; }
    platform::PixelFormat outputPixelFormat() const { return m_outputPixelFormat; }
    XRCropRect workingCropRect() const { return m_workingCropRect; }
    bool needsResizing() const { return m_needsResizing; }
    bool needsCropping() const { return m_needsCropping; }
    bool shouldAdjustGamma() const;
    float gammaAdjustment() const;
    XRColorSpaceRef outputColorSpace() const;
    XRColorSpaceRef inputColorSpace() const;

    // Where a crop of cw × ch lands in the output: the whole output when the fitted rectangle is within 5 pixels
    // of it in both directions (stretched), else the fitted rectangle (origin at the lower left).
    static QRectF scaledDestinationRect(int cropWidth, int cropHeight, int outputWidth, int outputHeight);
    // The gamma to apply: a value ≤ 0 or NaN (an archive without the key reads 0.0) counts as 1.0.
    static double effectiveGamma(double userGamma);

private:
    struct RenderSetup {
        std::shared_ptr<PLCCIContext> context;
        XRColorSpaceRef outputSpace;
        XRColorSpaceRef inputSpace;
        std::shared_ptr<const XRColorMatcher> matcher;
        bool shouldAdjustGamma = false;
        float gamma = 1.0f;
    };

    XRFrameCompositorCI(XRVideoDimensions inputSize, XRVideoDimensions outputSize,
                        const std::shared_ptr<XRFrameCompositorOptions>& options);
    static XRColorSpaceRef outputSpaceFor(const XRFrameCompositorOptions& options);
    static XRColorSpaceRef inputSpaceFor(const XRFrameCompositorOptions& options, const XRColorSpaceRef& output);
    std::shared_ptr<const RenderSetup> renderSetup() const;
    platform::PixelBufferRef makeBuffer(const std::shared_ptr<platform::PixelBufferPool>& pool, int width,
                                        int height, platform::PixelFormat format, std::int32_t* status) const;

    std::shared_ptr<platform::PixelBufferPool> m_outputPool;
    std::shared_ptr<platform::PixelBufferPool> m_workingPool;  // BGRA, crop size
    std::shared_ptr<platform::PixelBufferPool> m_stagingPool;  // BGRA, output size, for scaled non-BGRA outputs
    XRCropRect m_workingCropRect;
    std::shared_ptr<XRCapturedMovieCrop> m_crop;
    std::shared_ptr<XRCropMovement> m_cropMovement;
    platform::PixelFormat m_outputPixelFormat = platform::PixelFormat::BGRA32;
    bool m_needsResizing = false;
    bool m_needsCropping = false;

    mutable std::mutex m_renderMutex;  // guards m_render (swapped whole)
    std::shared_ptr<const RenderSetup> m_render;
    std::mutex m_afterScalingMutex;    // the overlays after scaling, one frame at a time
};
