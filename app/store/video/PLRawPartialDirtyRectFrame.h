#pragma once

#include "app/store/video/PLRawDirtyRectBuffer.h"
#include "app/store/video/PLRawPartialFrame.h"
#include "app/store/codec/XRTJDecompressor.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// A version-3 frame read back for compositing: its rectangles still JPEG-compressed, decoded only when asked and
// only those the consumer still needs, in parallel, into one pixel buffer from the reader's pool.
//
// Order of use: the reader fills it (setCompressedDirtyRectBuffers, flags, cursor); the consumer sets the needed
// rectangles and its own data, calls startDecompression() once, and later collects the results, which waits for
// the decoding. The decoding tasks hold the frame, so it cannot go away while they run. The information
// accessors may be used from any thread.
class PLRawPartialDirtyRectFrame final : public PLRawPartialFrame,
                                         public std::enable_shared_from_this<PLRawPartialDirtyRectFrame>
{
public:
    static std::shared_ptr<PLRawPartialDirtyRectFrame> create();
    ~PLRawPartialDirtyRectFrame() override;

    // Called by the reader. The decompressor is held until decoding has finished.
    void setCompressedDirtyRectBuffers(std::vector<PLRawDirtyRectBufferRef> buffers,
                                       std::shared_ptr<XRTJDecompressor> decompressor);
    // One rectangle per held buffer, in the held order.
    std::vector<QRectF> compressedDirtyRects() const;
    // The parts of this frame that later frames do not cover; set before startDecompression().
    void setNeededRectsForOverlay(std::vector<QRectF> rects);

    // Chooses the rectangles to decode and starts decoding them on the global queue; returns at once. A buffer
    // is chosen when it wholly contains at least one needed rectangle (all buffers when none were set).
    // Calling it twice is a broken invariant.
    void startDecompression() override;
    // The chosen buffers, once every one of them has been decoded. Before startDecompression() a broken
    // invariant.
    std::vector<PLRawDirtyRectBufferRef> decompressedDirtyRects();
    PLRawDirtyRectBufferRef decompressedDirtyRectAtIndex(std::uint64_t index);
    // The buffer the chosen rectangles were decoded into, after waiting for them; only their pixels are
    // meaningful. Null when the pool had no buffer (decompressionError() then says why).
    platform::PixelBufferRef decompressedPixelBuffer() override;
    std::optional<platform::Error> decompressionError() const override;
    bool decompressionStarted() const;
    bool decompressionFinished() const;

    std::uint64_t numberOfDirtyRects() const;

private:
    PLRawPartialDirtyRectFrame() = default;
    void decode(const PLRawDirtyRectBuffer& buffer);
    void finishDecompression();
    void waitForDecompression();

    mutable std::mutex m_mutex;  // guards every field below; never held while decoding
    std::condition_variable m_finishedCondition;
    std::shared_ptr<XRTJDecompressor> m_decompressor;
    bool m_decompressionStarted = false;
    bool m_decompressionFinished = false;
    std::uint64_t m_numberOfDirtyRects = 0;
    std::vector<PLRawDirtyRectBufferRef> m_dirtyRectBuffers;
    std::vector<QRectF> m_neededRects;
    platform::PixelBufferRef m_decompressedPixelBuffer;
    std::optional<platform::Error> m_decompressionError;
};
