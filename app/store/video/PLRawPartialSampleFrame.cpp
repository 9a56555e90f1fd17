#include "app/store/video/PLRawPartialSampleFrame.h"

#include "platform/Assert.h"
#include "platform/Log.h"

PLRawPartialSampleFrame::~PLRawPartialSampleFrame()
{
    // A picture asked of a decoding queue completes on its worker, which refers to this frame until then.
    std::optional<platform::DispatchGroup> group;
    {
        std::lock_guard lock(m_mutex);
        if (m_ticket && m_decompressionStarted)
            group = m_decompressionGroup;
    }
    if (group)
        group->wait();
    MV_ASSERT(m_decompressionStarted == m_decompressionFinished);
}

void PLRawPartialSampleFrame::decodeAhead(const std::shared_ptr<XRVTDecodingQueue>& queue)
{
    std::lock_guard lock(m_mutex);
    MV_ASSERT(!m_decompressionStarted && !m_ticket);
    MV_ASSERT(m_compressedSampleBuffer && "_compressedSampleBuffer");
    m_decodingQueue = queue;
    m_ticket = queue->decode(m_compressedSampleBuffer);
}

void PLRawPartialSampleFrame::setSampleBuffer(std::shared_ptr<platform::SampleBuffer> sampleBuffer,
                                              std::shared_ptr<XRVTFrameDecompressor> decompressor)
{
    std::lock_guard lock(m_mutex);
    m_compressedSampleBuffer = std::move(sampleBuffer);
    m_decompressor = std::move(decompressor);
}

std::shared_ptr<platform::SampleBuffer> PLRawPartialSampleFrame::compressedSampleBuffer() const
{
    std::lock_guard lock(m_mutex);
    return m_compressedSampleBuffer;
}

void PLRawPartialSampleFrame::startDecompression()
{
    std::shared_ptr<platform::SampleBuffer> sample;
    std::shared_ptr<XRVTFrameDecompressor> decompressor;
    std::shared_ptr<XRVTDecodingQueue> queue;
    XRVTDecodingQueue::TicketRef ticket;
    platform::DispatchGroup group;
    {
        std::lock_guard lock(m_mutex);
        MV_ASSERT(!m_decompressionStarted);
        MV_ASSERT(m_compressedSampleBuffer && "_compressedSampleBuffer");
        MV_ASSERT((m_decompressor || m_ticket) && "_decompressor");
        m_decompressionStarted = true;
        sample = m_compressedSampleBuffer;
        decompressor = m_decompressor;
        queue = m_decodingQueue;
        ticket = m_ticket;
        m_decompressionGroup = group;
    }
    group.enter();
    const auto completion = [this, group](platform::PixelBufferRef pixelBuffer,
                                          const std::optional<platform::Error>& error) {
        if (error)
            MVLog(kMVLogLevelError, "PLRawPartialSampleFrame: Could not decompress CMSampleBuffer: %s",
                  qUtf8Printable(error->description()));
        else
            MV_ASSERT(pixelBuffer != nullptr && "pb != nil");
        {
            std::lock_guard lock(m_mutex);
            if (error)
                m_decompressionError = error;
            else
                m_decompressedPixelBuffer = std::move(pixelBuffer);
            m_compressedSampleBuffer.reset();
            m_decompressor.reset();
            m_decompressionFinished = true;
        }
        group.leave();
    };
    // Decoded ahead, the picture comes from the queue's worker; otherwise the decompressor decodes it now.
    if (ticket)
        queue->requestPicture(ticket, completion);
    else
        decompressor->decompress(sample, true, completion);
}

void PLRawPartialSampleFrame::decompressWithoutImage()
{
    std::shared_ptr<platform::SampleBuffer> sample;
    std::shared_ptr<XRVTFrameDecompressor> decompressor;
    {
        std::lock_guard lock(m_mutex);
        MV_ASSERT(!m_decompressionStarted);
        MV_ASSERT(m_compressedSampleBuffer && "_compressedSampleBuffer");
        MV_ASSERT(m_decompressor && "_decompressor");
        m_decompressionStarted = true;
        sample = std::move(m_compressedSampleBuffer);
        decompressor = std::move(m_decompressor);
    }
    // A failure is logged by the decompressor; the frames after it report their own.
    const bool decoded = decompressor->decompressWithoutImage(sample);
    std::lock_guard lock(m_mutex);
    if (!decoded)
        m_decompressionError = platform::Error(XRVTFrameDecompressor::kVideoToolboxErrorDomain,
                                               XRVTDecompressionSession::kVTVideoDecoderBadDataErr);
    m_decompressionGroup = platform::DispatchGroup();
    m_decompressionFinished = true;
}

platform::PixelBufferRef PLRawPartialSampleFrame::decompressedPixelBuffer()
{
    std::optional<platform::DispatchGroup> group;
    {
        std::lock_guard lock(m_mutex);
        group = m_decompressionGroup;
    }
    MV_ASSERT(group && "_decompressionGroup");
    while (!group->wait(kWaitSliceNs))
        MVLog(kMVLogLevelWarning, "PLRawPartialSampleFrame.decompressedPixelBuffer blocked for 5 seconds");
    std::lock_guard lock(m_mutex);
    return m_decompressedPixelBuffer;
}

std::optional<platform::Error> PLRawPartialSampleFrame::decompressionError() const
{
    std::lock_guard lock(m_mutex);
    return m_decompressionError;
}
