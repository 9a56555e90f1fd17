#pragma once

#include "app/store/video/XRCompressedFrame.h"
#include "app/store/video/XRRawVideoFrame.h"

#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>

// A compressor of recorded frames: the JPEG dirty-rectangle compressor of version-3 files compresses on the
// calling thread (the synchronous form), a video-codec compressor of version-4 files finishes on its own
// threads (the asynchronous form). Each subclass implements the form its files need.
class XRFrameCompressor
{
public:
    // Called once per frame, later and on any thread, with the compressed frame or null.
    using CompletionHandler = std::function<void(XRCompressedFrameRef compressedFrame)>;

    virtual ~XRFrameCompressor();
    XRFrameCompressor(const XRFrameCompressor&) = delete;
    XRFrameCompressor& operator=(const XRFrameCompressor&) = delete;

    // Synchronous form; the base gives no frame. `includeVideo` false stores the rectangles' places only.
    virtual XRCompressedFrameRef compressFrame(const XRRawVideoFrame& frame, bool includeVideo);
    // Asynchronous form; reaching the base is a broken invariant.
    virtual void compressFrame(const std::shared_ptr<XRRawVideoFrame>& frame, bool includeVideo,
                               CompletionHandler completionHandler);
    // Finishes what is in flight; the base has nothing in flight.
    virtual void completeFrames();

    const QVariantMap& options() const { return m_options; }
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    double targetFrameRate() const { return m_targetFrameRate; }

protected:
    // initWithOptions:width:height:targetFrameRate: the options are the recording's video codec options.
    XRFrameCompressor(const QVariantMap& options, std::uint32_t width, std::uint32_t height, double targetFrameRate);

private:
    const QVariantMap m_options;
    const std::uint32_t m_width = 0;
    const std::uint32_t m_height = 0;
    const double m_targetFrameRate = 0.0;
};
