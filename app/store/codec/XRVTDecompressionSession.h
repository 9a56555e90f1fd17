#pragma once

#include "app/store/codec/XRVTFormatDescription.h"
#include "app/store/codec/XRVTSample.h"
#include "platform/PixelBuffer.h"
#include "platform/PixelBufferPool.h"

#include <cstdint>
#include <memory>
#include <mutex>

// Our stand-in for the platform's video decompression session: compressed samples of one format description in,
// 32-bit BGRA pixel buffers (tagged Rec. 709, from the session's own pool) out, through libavcodec. Decoding is
// synchronous, on the calling thread, and low-delay: each sample gives its image at once, as the recordings'
// encoders neither reorder nor hold frames back.
//
// Samples come from files, so their bytes, their configuration record and their sizes are outside input:
// libavcodec reads them from padded copies, and the image handed out is never larger than the format
// description says.
//
// Thread-safe: one decode at a time.
class XRVTDecompressionSession
{
public:
    static constexpr int kVTParameterErr = -12902;
    static constexpr int kVTCouldNotFindVideoDecoderErr = -12906;
    static constexpr int kVTVideoDecoderBadDataErr = -12909;
    static constexpr int kVTFormatDescriptionChangeNotSupportedErr = -12916;

    enum class Outcome {
        Decoded,  // *pixelBuffer holds the image
        Refused,  // the decoder did not take the sample
        NoImage,  // it took the sample but gave no image
    };

    // Null with *status: kVTCouldNotFindVideoDecoderErr for a codec we cannot decode, kVTParameterErr for a
    // size that no decoder takes, or FFmpeg's code when the decoder refuses the configuration record.
    static std::unique_ptr<XRVTDecompressionSession> create(XRVTFormatDescriptionRef formatDescription, int* status);
    ~XRVTDecompressionSession();
    XRVTDecompressionSession(const XRVTDecompressionSession&) = delete;
    XRVTDecompressionSession& operator=(const XRVTDecompressionSession&) = delete;

    // The same codec family, size and configuration record as the session's.
    bool canAcceptFormatDescription(const XRVTFormatDescription& formatDescription) const;

    // Decodes one sample (of the session's format; a sample without a format description is taken as one).
    // *status is 0 or the failure's code. With a null `pixelBuffer` the sample only moves the decoder on: its
    // image is kept unconverted, for lastImage(), until the next sample is decoded (a sample that does not
    // decode leaves it as it was).
    Outcome decodeFrame(const XRVTSample& sample, platform::PixelBufferRef* pixelBuffer, int* status);
    // The image kept by the last decode without a buffer, converted now; NoImage when there is none.
    Outcome lastImage(platform::PixelBufferRef* pixelBuffer, int* status);

    const XRVTFormatDescriptionRef& formatDescription() const { return m_formatDescription; }

private:
    struct Decoder;
    XRVTDecompressionSession(XRVTFormatDescriptionRef formatDescription, std::unique_ptr<Decoder> decoder);
    // Converts the decoder's current image into a buffer of the session's pool and lets the image go.
    // Called with m_mutex held.
    Outcome convertFrame(platform::PixelBufferRef* pixelBuffer, int* status);

    const XRVTFormatDescriptionRef m_formatDescription;
    std::mutex m_mutex;  // one decode at a time; guards the decoder
    std::unique_ptr<Decoder> m_decoder;
};
