#pragma once

#include "app/store/video/PLRawPartialFrame.h"
#include "app/store/codec/XRVTDecodingQueue.h"
#include "app/store/codec/XRVTFrameDecompressor.h"
#include "platform/DispatchGroup.h"
#include "platform/SampleBuffer.h"

#include <memory>
#include <mutex>

// A version-4 frame read back for compositing: its compressed sample, decoded when asked. The pass-through
// exporter copies the sample without decoding it.
//
// The samples of one recording depend on each other: the consumer starts their decoding in frame order. The
// decoder runs on the thread that calls startDecompression(); decompressedPixelBuffer() may wait on another.
// A frame decoded ahead (decodeAhead()) goes to a decoding queue when it is read, and startDecompression() only
// asks the queue for its picture, which its worker converts.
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
    // Instead of startDecompression(), for a frame only on the way to a later one: the sample moves the decoder on,
    // and no image is made (the colour conversion costs several decodings). Such a frame is never shown.
    void decompressWithoutImage();
    // Instead of the decompressor, once, before startDecompression(): the sample goes to `queue` now. A frame
    // dropped without startDecompression() costs no conversion.
    void decodeAhead(const std::shared_ptr<XRVTDecodingQueue>& queue);
    // Waits for the decoding; null when it failed, decompressionError() then telling why. A frame whose decoding
    // never started is a broken invariant.
    platform::PixelBufferRef decompressedPixelBuffer() override;
    std::optional<platform::Error> decompressionError() const override;

private:
    static constexpr std::int64_t kWaitSliceNs = 5'000'000'000;

    mutable std::mutex m_mutex;  // guards the fields below; never held while decoding
    std::shared_ptr<platform::SampleBuffer> m_compressedSampleBuffer;
    std::shared_ptr<XRVTFrameDecompressor> m_decompressor;
    platform::PixelBufferRef m_decompressedPixelBuffer;
    std::optional<platform::Error> m_decompressionError;
    std::optional<platform::DispatchGroup> m_decompressionGroup;
    std::shared_ptr<XRVTDecodingQueue> m_decodingQueue;
    XRVTDecodingQueue::TicketRef m_ticket;
    bool m_decompressionStarted = false;
    bool m_decompressionFinished = false;
};
