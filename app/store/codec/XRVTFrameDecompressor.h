#pragma once

#include "app/store/codec/XRFrameDecompressor.h"
#include "app/store/codec/XRVTDecompressionSession.h"
#include "platform/Error.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The decoder of version-4 recordings: compressed samples (platform::SampleBuffer whose payload is an
// XRVTSample) in, BGRA pixel buffers out. The decompression session is made from the first sample's format
// description and kept for the later samples; a sample of another format (only a damaged file has one) is
// reported as a decoding error, never ends the process.
//
// Thread-safe. Decoding runs on the calling thread, so completions run there too.
class XRVTFrameDecompressor : public XRFrameDecompressor
{
public:
    static inline const QString kVideoToolboxErrorDomain = QStringLiteral("com.apple.VideoToolbox");
    static inline const QString kMoreKey = QStringLiteral("more");

    using CompletionHandler =
        std::function<void(platform::PixelBufferRef pixelBuffer, const std::optional<platform::Error>& error)>;

    // initWithCodec:options:width:height:error: (the codec is not used). Never fails.
    static std::unique_ptr<XRVTFrameDecompressor> create(std::uint32_t codec, const QVariantMap& options,
                                                         std::uint32_t width, std::uint32_t height,
                                                         platform::Error* error);
    ~XRVTFrameDecompressor() override;

    // Exactly one call of the completion, with a pixel buffer or an error.
    void decompress(const std::shared_ptr<platform::SampleBuffer>& sample, bool asynchronously,
                    const CompletionHandler& completionHandler);
    void decompress(const std::shared_ptr<platform::SampleBuffer>& sample, const CompletionHandler& completionHandler);
    // Synchronous; null on failure (the error is logged, not returned).
    platform::PixelBufferRef decompress(const std::shared_ptr<platform::SampleBuffer>& sample) override;
    using XRFrameDecompressor::decompress;
    // For a reader on its way to a later frame: the sample moves the decoder on, but its image is not made
    // until imageOfLastSample() asks for it. False when it could not be decoded (logged).
    bool decompressWithoutImage(const std::shared_ptr<platform::SampleBuffer>& sample);
    // The image of the sample just given to decompressWithoutImage(); null when there is none.
    platform::PixelBufferRef imageOfLastSample();

    bool createSessionWithFormatDescription(const XRVTFormatDescriptionRef& formatDescription, platform::Error* error);
    bool hasSession() const;

private:
    // The session, made from the sample's format description when there is none yet; null after logging why.
    std::shared_ptr<XRVTDecompressionSession> sessionFor(const XRVTSample* sample, platform::Error* error);

    XRVTFrameDecompressor(const QVariantMap& options, std::uint32_t width, std::uint32_t height);

    mutable std::mutex m_mutex;  // guards the session pointer (the session has its own lock for decoding)
    std::shared_ptr<XRVTDecompressionSession> m_videoDecompressionSession;
};
