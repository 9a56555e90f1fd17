#pragma once

#include "app/pixels/XRColorSpaces.h"
#include "app/store/model/XRRawVideoFrame.h"
#include "platform/Error.h"
#include "platform/PixelBuffer.h"
#include "platform/PixelBufferPool.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class XRCapturedMovie;

// Random access to the full image of any frame of a recording (its preview image, single composited frames):
// records are decoded one after another into one working buffer from the last key frame, and each requested
// frame is handed out with a copy of that buffer, converted to the output colour space when one is set.
//
// create() gives an XRCustomFrameRetriever, which reads the recording's video file; this base alone knows no
// frames. A retriever is used by one thread at a time and keeps no lock.
class XRFrameRetriever
{
public:
    // Error codes of the application's error domain.
    static constexpr qint64 kErrorMovieDoesNotExist = -204;
    static constexpr qint64 kErrorMovieHasNoVideoDataFile = -2501;
    static constexpr double kBufferMaximumAgeSeconds = 0.2;

    // initWithMovie:error: a null recording is a broken invariant. Null with -204 when the package folder is
    // gone, -2501 when it holds no `Video`, the video file's error when it cannot be opened, or the pool's error
    // when no working buffer of the recording's size can be made.
    static std::unique_ptr<XRFrameRetriever> create(const std::shared_ptr<XRCapturedMovie>& movie,
                                                    platform::Error* error);
    // The recording's preview: the frame visible at `seconds` (searched from frame 0) as an image; nothing when
    // no retriever can be opened or the frame cannot be built, a null image when it cannot be converted.
    // XRCapturedMovie's preview hook.
    static std::optional<QImage> previewImage(XRCapturedMovie& movie, double seconds);

    virtual ~XRFrameRetriever();
    XRFrameRetriever(const XRFrameRetriever&) = delete;
    XRFrameRetriever& operator=(const XRFrameRetriever&) = delete;

    virtual std::uint64_t numberOfFrames() const;
    virtual std::uint64_t indexOfFrameNearestTime(double time, std::uint64_t hint, double* exactTime) const;
    virtual std::uint64_t indexOfFrameVisibleAtTime(double time, std::uint64_t hint) const;

    // Asked between the records a frame is built from: the number of the frame a newer request wants instead
    // (one past the last frame when none is wanted any more), or none while the frame being built is still
    // wanted.
    using NewerFrameRequest = std::function<std::optional<std::uint64_t>()>;

    // The frame with its full image, or null for a number not below numberOfFrames(). The frame belongs to the
    // retriever and is replaced by the next call; its pixel buffer is a copy the next call leaves alone.
    // `baseFrameIndex` receives the number of the last frame up to it that changed pixels.
    std::shared_ptr<XRRawVideoFrame> frameAtIndex(std::uint64_t index, std::uint64_t* baseFrameIndex = nullptr);
    // The same, given up (null, *abandoned set) when `newer` names a frame that going on would not reach sooner
    // than starting afresh: one before the records already read, or one after another key frame. A newer frame
    // further on in the same stretch lets this one finish: the next call goes on from it. What was read stays
    // read, so a later request further on goes on from where this one stopped.
    std::shared_ptr<XRRawVideoFrame> frameAtIndex(std::uint64_t index, const NewerFrameRequest& newer, bool* abandoned);
    // The same without pixels: rectangles, timestamp, flags and cursor.
    std::shared_ptr<XRRawVideoFrame> frameInfoOnlyAtIndex(std::uint64_t index, std::uint64_t* baseFrameIndex = nullptr);

    // Conversion is on when a space is given, the recording has one, and their ICC profiles differ.
    void setOutputColorSpace(XRColorSpaceRef colorSpace);
    XRColorSpaceRef outputColorSpace() const { return m_outputColorSpace; }
    XRColorSpaceRef inputColorSpace() const { return m_inputColorSpace; }
    bool isConvertingColorSpace() const { return m_convertingColorSpace; }

    // A copy from the pool tagged with the input colour space, or converted to the output space; null when the
    // pool has no buffer or a buffer cannot be locked.
    platform::PixelBufferRef duplicatePixelBuffer(const platform::PixelBufferRef& pixelBuffer,
                                                  bool withColorSpaceConversion);

protected:
    explicit XRFrameRetriever(const std::shared_ptr<XRCapturedMovie>& movie);
    // The pool of the recording's original size and the working buffer; false (logged) when either fails.
    bool createBufferPool(platform::Error* error);
    // False when `newer` (which may be empty) had the frame given up.
    virtual bool buildFrameAtIndex(std::uint64_t index, const NewerFrameRequest& newer);
    virtual void buildFrameInfoOnlyAtIndex(std::uint64_t index);

    std::weak_ptr<XRCapturedMovie> m_movie;
    std::shared_ptr<platform::PixelBufferPool> m_pixelBufferPool;
    platform::PixelBufferRef m_fullPixelBuffer;
    XRColorSpaceRef m_inputColorSpace;
    XRColorSpaceRef m_outputColorSpace;
    bool m_convertingColorSpace = false;
    std::shared_ptr<XRRawVideoFrame> m_currentFrame;
    std::uint64_t m_currentFrameIndex = 0;
    std::uint64_t m_baseFrameIndexForCurrentFrame = 0;
    std::shared_ptr<XRRawVideoFrame> m_infoOnlyCurrentFrame;
    std::uint64_t m_infoOnlyCurrentFrameIndex = 0;
    std::uint64_t m_infoOnlyBaseFrameIndexForCurrentFrame = 0;
};
