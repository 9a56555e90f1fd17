#pragma once

#include "app/store/pools/XRBufferPool.h"
#include "app/store/codec/XRFrameCompressor.h"
#include "foundation/MVBinaryStream.h"

#include <QRectF>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Builds version-3 frame records: the record header (rectangle count, timestamp, capture rectangle) and one
// entry per dirty rectangle (its place in the frame, a has-data byte, the data length and the coded pixels).
// The coding of one rectangle is left to the subclass (compressRect).
//
// Thread-safe: compressFrame runs on several compression threads at once, each frame in its own pooled buffer.
class XRDirtyRectFrameCompressor : public XRFrameCompressor
{
public:
    static constexpr std::size_t kRecordBufferSize = 1024;
    static constexpr std::size_t kRecordHeaderSize = 28;
    static constexpr std::size_t kEntryHeaderSize = 13;

    // The record of the frame's rectangles, in a buffer from the pool, made on the calling thread. Null when the
    // frame had rectangles and every one failed to code. A rectangle that fails is left out of the record and
    // logged, and the compressor asks for a key frame (takeKeyFrameRequest), since later frames would otherwise
    // build on a partial image.
    XRCompressedFrameRef compressFrame(const XRRawVideoFrame& frame, bool includeVideo);
    // The same, completed before it returns.
    void compressFrame(const std::shared_ptr<XRRawVideoFrame>& frame, bool includeVideo,
                       CompletionHandler completionHandler) override;
    bool compressesConcurrently() const override { return true; }

    // True once after a rectangle failed to code: the frame pacer makes its next frame a key frame.
    bool takeKeyFrameRequest() override { return m_keyFrameRequested.exchange(false); }

    // Codes the pixels of `rect` (in the buffer's pixels, rows from the top) of a 32-bit buffer and appends them
    // to the stream: returns the number of bytes appended, 0 for failure. The base codes nothing.
    virtual std::uint64_t compressRect(const QRectF& rect, const std::uint8_t* baseAddress, int bufferWidth,
                                       int bufferHeight, std::size_t bytesPerRow, platform::PixelFormat pixelFormat,
                                       MVBinaryStream& into);

    // The same for a rectangle that is the whole frame. The pixels are the caller's: they may be drawn over as
    // soon as the call returns, so a subclass that wants them for the next whole frame copies what it keeps.
    // The base codes it as any rectangle.
    virtual std::uint64_t compressWholeFrame(const QRectF& rect, const std::uint8_t* baseAddress, int bufferWidth,
                                             int bufferHeight, std::size_t bytesPerRow,
                                             platform::PixelFormat pixelFormat, MVBinaryStream& into);

    // Writes one entry: `frameRect` is where the rectangle lies in the frame, `bufferRect` where its pixels lie
    // in the buffer (which may be null without image data). On failure nothing of the entry remains in the
    // stream. With `wholeFrame`, the rectangle is the whole frame.
    bool writeDirtyRect(const QRectF& frameRect, const QRectF& bufferRect, const platform::PixelBuffer* pixelBuffer,
                        bool includeVideo, MVBinaryStream& stream, bool wholeFrame = false);

    // Rounds toward zero, keeping NaN and out-of-range values defined (0, or the nearest end of the range).
    static std::int64_t truncatedValue(double value);

protected:
    XRDirtyRectFrameCompressor(const QVariantMap& options, std::uint32_t width, std::uint32_t height,
                               double targetFrameRate);

private:
    std::shared_ptr<XRBufferPool> m_bufferPool;
    std::atomic<bool> m_keyFrameRequested{false};
};
