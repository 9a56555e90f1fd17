#pragma once

#include "app/store/model/XRCompressedFrame.h"
#include "app/store/model/XRRawVideoFrame.h"
#include "platform/Error.h"

#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>

// A compressor of recorded frames, behind one asynchronous interface, so the screen recorder drives every codec
// alike. The JPEG dirty-rectangle compressor of version-3 files completes each frame on the calling thread and
// may be entered from several threads at once; a video-codec compressor of version-4 files completes on its own
// threads and takes frames one at a time, in order.
class XRFrameCompressor
{
public:
    // Called once per frame, on the calling thread or later on another, with the compressed frame or null.
    using CompletionHandler = std::function<void(XRCompressedFrameRef compressedFrame)>;
    using FailureHandler = std::function<void(const platform::Error& error)>;

    virtual ~XRFrameCompressor();
    XRFrameCompressor(const XRFrameCompressor&) = delete;
    XRFrameCompressor& operator=(const XRFrameCompressor&) = delete;

    // Every frame gets its completion exactly once, failures included (with null), so whoever waits for it
    // never waits for ever. `includeVideo` false stores the frame's record without its pixels.
    virtual void compressFrame(const std::shared_ptr<XRRawVideoFrame>& frame, bool includeVideo,
                               CompletionHandler completionHandler) = 0;
    // Whether compressFrame may run on several threads at once; otherwise frames must come one at a time, in
    // frame order.
    virtual bool compressesConcurrently() const = 0;
    // Finishes what is in flight; the base has nothing in flight.
    virtual void completeFrames();
    // True once after the compressor could not code part of a frame: later frames built on it would be wrong, so
    // the next one must be whole. The base never asks.
    virtual bool takeKeyFrameRequest() { return false; }
    // A failure that ends the recording's video (not one a key frame mends) goes to the handler once, on
    // whichever thread noticed it. The base never fails that way and keeps no handler.
    virtual void setFailureHandler(FailureHandler handler);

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
