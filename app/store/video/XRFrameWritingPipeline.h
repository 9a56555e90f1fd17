#pragma once

#include "app/store/model/XRCompressedFrame.h"
#include "app/store/model/XRRawVideoFrame.h"

#include <cstdint>
#include <functional>
#include <memory>

// Sits between the frame pacer and the video file writer: compresses frames in the background, several at once
// when the compressor allows, and hands the compressed frames to the writer strictly in the order in which they
// were added, one at a time. It knows neither the compressor nor the file, only the callables it is given, and
// keeps running totals of the waiting work for the screen recorder, which holds back when they grow: the
// pipeline itself sets no limit on frames in flight.
//
// Thread-safe. Releasing the pipeline does not wait for work in flight; the queued tasks keep what they use.
class XRFrameWritingPipeline
{
public:
    using CompressionBlock = std::function<XRCompressedFrameRef(const std::shared_ptr<XRRawVideoFrame>& frame)>;
    using CompletionBlock = std::function<void(XRCompressedFrameRef compressedFrame)>;
    // Must call its completion exactly once per frame, failures included (with null): the writer waits for it.
    using AsyncCompressionBlock =
        std::function<void(const std::shared_ptr<XRRawVideoFrame>& frame, CompletionBlock completion)>;
    using WritingBlock = std::function<void(const XRCompressedFrameRef& compressedFrame)>;

    static constexpr const char* kCompressQueueLabel = "XRFrameWritingPipeline.compress";
    static constexpr const char* kWriteQueueLabel = "XRFrameWritingPipeline.write";

    // initWithCompressionBlock:writingBlock: for a compressor that compresses on the calling thread; frames
    // compress concurrently on the global queue.
    static std::unique_ptr<XRFrameWritingPipeline> createWithCompressionBlock(CompressionBlock compression,
                                                                              WritingBlock writing);
    // initWithAsyncCompressionBlock:writingBlock: for a compressor that may finish on its own threads; frames
    // enter it one at a time, in order, or with `concurrently` several at once on the global queue.
    static std::unique_ptr<XRFrameWritingPipeline> createWithAsyncCompressionBlock(AsyncCompressionBlock compression,
                                                                                   WritingBlock writing,
                                                                                   bool concurrently = false);
    ~XRFrameWritingPipeline();
    XRFrameWritingPipeline(const XRFrameWritingPipeline&) = delete;
    // A compressor that codes a frame without changed rectangles on the calling thread (a record header and
    // nothing else). Such a frame that finds nothing in flight ahead of it is compressed and written by
    // addFrame itself: a screen that does not change wakes no compression or writing thread. Set before the
    // first frame.
    void setUnchangedFrameCompressionBlock(CompressionBlock compression);
    XRFrameWritingPipeline& operator=(const XRFrameWritingPipeline&) = delete;

    // Called from the frame pacer's thread, one call at a time; returns at once after queuing, or after writing
    // an unchanged frame that nothing was ahead of (see setUnchangedFrameCompressionBlock).
    void addFrame(std::shared_ptr<XRRawVideoFrame> frame);
    // Returns when every frame added before the call has been compressed and written (or dropped because
    // compression gave nothing).
    void waitUntilFinished();

    // Frames added whose writing has not finished.
    std::int64_t framesInPipeline() const;
    // Pixels waiting for compression (pixelArea of each frame).
    std::int64_t compressTimeCost() const;
    // Bytes of pixel buffers waiting for compression (bytes per row × height).
    std::int64_t compressMemoryCost() const;
    // Bytes of compressed frames waiting to be written.
    std::int64_t writeCost() const;

    // The work of compressing a frame: the sum of its within-buffer dirty rectangles' areas (truncated after each
    // addition), or its pixel buffer's width × height when it has no dirty rectangles.
    static std::int64_t pixelArea(const XRRawVideoFrame& frame);

private:
    struct State;
    struct FrameTask;
    XRFrameWritingPipeline();
    bool writeOnCallingThread(const std::shared_ptr<XRRawVideoFrame>& frame);

    std::shared_ptr<State> m_state;
};
