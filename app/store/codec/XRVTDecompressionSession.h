#pragma once

#include "app/store/codec/XRVTFormatDescription.h"
#include "app/store/codec/XRVTSample.h"
#include "platform/PixelBuffer.h"
#include "platform/PixelBufferPool.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct AVFrame;

// Our stand-in for the platform's video decompression session: compressed samples of one format description in,
// 32-bit BGRA pixel buffers (tagged Rec. 709, from the session's own pool) out, through libavcodec.
//
// A session of Threading::Slices decodes synchronously, on the calling thread, and low-delay: each sample gives
// its image at once (decodeFrame()), as the recordings' encoders neither reorder nor hold frames back. Our
// recorder writes one slice per frame, so such a session decodes on one core.
//
// A session of Threading::Frames decodes several samples at once on libavcodec's frame threads: a sample's image
// comes out up to outputDelay() samples later. Samples go in with enqueueFrame(), each with a handler that gets
// its decoded image (still in the decoder's planes) or why there is none; convertImage() makes the BGRA buffer of
// an image, on whichever thread wants it. finishDelayedFrames() lets out every image still held (the end of the
// samples, or before a seek: the next sample must then be a key frame).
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

    enum class Threading {
        Slices,  // synchronous, one image per decodeFrame()
        Frames,  // frame threads: enqueueFrame(), images later
    };

    enum class Outcome {
        Decoded,  // *pixelBuffer holds the image
        Refused,  // the decoder did not take the sample
        NoImage,  // it took the sample but gave no image
    };

    // Null with *status: kVTCouldNotFindVideoDecoderErr for a codec we cannot decode, kVTParameterErr for a
    // size that no decoder takes, or FFmpeg's code when the decoder refuses the configuration record.
    static std::unique_ptr<XRVTDecompressionSession> create(XRVTFormatDescriptionRef formatDescription, int* status,
                                                            Threading threading = Threading::Slices);
    ~XRVTDecompressionSession();
    XRVTDecompressionSession(const XRVTDecompressionSession&) = delete;
    XRVTDecompressionSession& operator=(const XRVTDecompressionSession&) = delete;

    // The same codec family, size and configuration record as the session's.
    bool canAcceptFormatDescription(const XRVTFormatDescription& formatDescription) const;

    // Threading::Slices only (a broken invariant otherwise).
    // Decodes one sample (of the session's format; a sample without a format description is taken as one).
    // *status is 0 or the failure's code. With a null `pixelBuffer` the sample only moves the decoder on: its
    // image is kept unconverted, for lastImage(), until the next sample is decoded (a sample that does not
    // decode leaves it as it was).
    Outcome decodeFrame(const XRVTSample& sample, platform::PixelBufferRef* pixelBuffer, int* status);
    // The image kept by the last decode without a buffer, converted now; NoImage when there is none.
    Outcome lastImage(platform::PixelBufferRef* pixelBuffer, int* status);

    // A decoded image in the decoder's own planes (a few MiB at 1080p), until its last reference goes.
    struct DecodedImage;
    using DecodedImageRef = std::shared_ptr<const DecodedImage>;
    // Gets one enqueued sample's image, or null with the reason's code when it gave none.
    using DeliveryHandler = std::function<void(DecodedImageRef image, int status)>;

    // Threading::Frames only (a broken invariant otherwise). Hands one sample to the decoder; false with *status
    // when it is refused (its handler is then never called). Each accepted sample's handler runs exactly once,
    // in the order the samples went in, on the thread of this call or of a later enqueueFrame() or
    // finishDelayedFrames(), without the session's lock: a handler may convert its image at once. One thread at a
    // time enqueues.
    bool enqueueFrame(const XRVTSample& sample, DeliveryHandler handler, int* status);
    // Lets out every image the decoder still holds and calls the handlers still waiting; the next sample must be a
    // key frame. Returns when they have run.
    void finishDelayedFrames();
    // The most samples enqueued after one before its handler runs: 0 for Threading::Slices.
    int outputDelay() const { return m_outputDelay; }
    // The number of threads a Threading::Frames session decodes on, here.
    static int frameThreadCount();

    // The image in a 32-bit BGRA buffer of the session's pool. Thread-safe; cheapest when images are converted in
    // the order they were decoded (unchanged rows are copied from the last one).
    Outcome convertImage(const DecodedImage& image, platform::PixelBufferRef* pixelBuffer, int* status);

    const XRVTFormatDescriptionRef& formatDescription() const { return m_formatDescription; }

private:
    struct Decoder;
    struct Delivery;
    XRVTDecompressionSession(XRVTFormatDescriptionRef formatDescription, std::unique_ptr<Decoder> decoder,
                             Threading threading, int outputDelay);
    // The zero-padded packet of the sample's bytes, in the decoder's packet; false with *status. Called with
    // m_mutex held.
    bool preparePacket(const XRVTSample& sample, int* status);
    // Takes every image the decoder has ready and pairs it with its waiting handler, into `ready`. Called with
    // m_mutex held.
    void receiveImages(std::vector<Delivery>* ready);
    // Converts `frame` into a buffer of the session's pool; the frame is left as it was. Called with m_convertMutex
    // held.
    Outcome convertFrame(const AVFrame& frame, platform::PixelBufferRef* pixelBuffer, int* status);

    const XRVTFormatDescriptionRef m_formatDescription;
    const Threading m_threading;
    const int m_outputDelay;
    // Lock order: m_mutex before m_convertMutex, never the reverse.
    std::mutex m_mutex;         // one decode at a time; guards the decoder's context, packet and frames
    std::mutex m_convertMutex;  // one conversion at a time; guards the decoder's converters and pool
    std::unique_ptr<Decoder> m_decoder;
};
