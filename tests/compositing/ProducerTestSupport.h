#pragma once

// A fake compositor for the producer tests: it passes the picture through, can fail at one frame number and can
// hold one frame back until a later one has finished.

#include "CompositingTestSupport.h"

#include "app/compositing/compositor/XRFrameCompositor.h"
#include "app/pixels/XRColorSpaces.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace compositingtest {

class FakeCompositor : public XRFrameCompositor
{
public:
    static std::shared_ptr<XRFrameCompositorOptions> options()
    {
        auto options = std::make_shared<XRFrameCompositorOptions>();
        options->setOutputColorProfileData(ICCProfileForRec709());
        return options;
    }
    FakeCompositor() : XRFrameCompositor({64, 32}, {64, 32}, options()) {}

    using XRFrameCompositor::compositeFrame;
    std::shared_ptr<XRCompositedFrame> compositeFrame(const std::shared_ptr<XRUncompositedFrame>& frame,
                                                      platform::Error* error) override
    {
        const std::uint64_t number = frame->frameNumber();
        ++calls;
        if (number == heldBack) {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return releaseHeldBack; });
        }
        if (number == heldBack + 1) {
            std::lock_guard lock(mutex);
            releaseHeldBack = true;
            released.notify_all();
        }
        if (number == failAt) {
            *error = platform::Error(QStringLiteral("FakeCompositor"), 7,
                                     {{platform::NSLocalizedDescriptionKey, QStringLiteral("No pixels.")}});
            return nullptr;
        }
        return std::make_shared<XRCompositedFrame>(frame->pixelBuffer(), frame->timestampInUserEventTime(),
                                                   frame->exportTime(), frame->duration(), frame->timeRange(),
                                                   frame->movieDuration());
    }
    bool isThreadSafe() const override { return true; }
    XRCropRect cropRectForFrame(double) const override { return {0, 0, 64, 32}; }

    std::atomic<int> calls{0};
    std::uint64_t failAt = ~std::uint64_t(0);
    std::uint64_t heldBack = ~std::uint64_t(0) - 2;
    std::mutex mutex;
    std::condition_variable released;
    bool releaseHeldBack = false;
};

}  // namespace compositingtest
