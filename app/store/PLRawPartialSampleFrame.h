#pragma once

#include "app/store/PLRawPartialFrame.h"
#include "app/store/XRVTFrameDecompressor.h"
#include "platform/DispatchGroup.h"
#include "platform/SampleBuffer.h"

#include <memory>
#include <mutex>

// A version-4 frame read back for compositing: its compressed sample, decoded when asked. The pass-through
// exporter copies the sample without decoding it.
//
// The samples of one recording depend on each other: the consumer starts their decoding in frame order. The
// decoder runs on the thread that calls startDecompression(); decompressedPixelBuffer() may wait on another.
class PLRawPartialSampleFrame final : public PLRawPartialFrame
{
public:
    PLRawPartialSampleFrame() = default;
    ~PLRawPartialSampleFrame() override;

    // Called by the reader; both are kept until decoding has finished.
    void setSampleBuffer(std::shared_ptr<platform::SampleBuffer> sampleBuffer,
                         std::shared_ptr<XRVTFrameDecompressor> decompressor);
    std::shared_ptr<platform::SampleBuffer> compressedSampleBuffer() const;

    // Once only, and only with a sample and a decompressor (broken invariants otherwise).
    void startDecompression() override;
    // Waits for the decoding; null when it failed, decompressionError() then telling why. A frame whose decoding
    // never started is a broken invariant.
    platform::PixelBufferRef decompressedPixelBuffer() override;
    std::optional<platform::Error> decompressionError() const override;

    std::uint64_t frameIndex() const override;
    void setFrameIndex(std::uint64_t index);
    double timestamp() const override;
    void setTimestamp(double timestamp);
    std::uint32_t flags() const override;
    void setFlags(std::uint32_t flags);
    QRectF globalCaptureRect() const override;
    void setGlobalCaptureRect(QRectF rect);
    XRCursor cursor() const override;
    void setCursor(XRCursor cursor);
    bool cursorIsInBuffer() const override;
    void setCursorIsInBuffer(bool inBuffer);

private:
    static constexpr std::int64_t kWaitSliceNs = 5'000'000'000;

    mutable std::mutex m_mutex;  // guards the fields below; never held while decoding
    std::uint64_t m_frameIndex = 0;
    double m_timestamp = 0.0;
    std::uint32_t m_flags = 0;
    QRectF m_globalCaptureRect;
    XRCursor m_cursor;
    bool m_cursorIsInBuffer = false;
    std::shared_ptr<platform::SampleBuffer> m_compressedSampleBuffer;
    std::shared_ptr<XRVTFrameDecompressor> m_decompressor;
    platform::PixelBufferRef m_decompressedPixelBuffer;
    std::optional<platform::Error> m_decompressionError;
    std::optional<platform::DispatchGroup> m_decompressionGroup;
    bool m_decompressionStarted = false;
    bool m_decompressionFinished = false;
};
