#pragma once

#include "app/compositing/sources/XRCameraFrameSource.h"
#include "app/compositing/compositor/XRFrameCompositorOptions.h"
#include "app/store/codec/XRVTDecodingQueue.h"
#include "app/store/events/XREventProvider.h"
#include "app/store/video/PLFrameReader.h"
#include "app/store/video/PLRawPartialFrame.h"
#include "platform/Error.h"

#include <QByteArray>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class XRCapturedMovie;

// The recorded frames that each output frame of a production needs, read strictly forward from the recording's
// video file (from a key frame where it must), with the events and camera picture of the frame an output frame
// shows, decoding started early. Of a batch of dirty-rectangle frames only the parts that later frames of the
// batch leave visible are decoded; frames wholly covered are dropped unread.
//
// A reader of whole frames may decode ahead (an export): each frame read goes to a decoding queue at once, the
// file is read a few frames beyond the one to show, and only the frames shown are converted, on the queue's worker.
//
// addFramesForTime() runs on the production thread; framesInRange() on the flattening queue or the production
// thread; the list is guarded by its own lock.
class PLBufferedFrameReader
{
public:
    static constexpr qint64 kErrorMovieDoesNotExist = -204;
    static constexpr qint64 kErrorReadingEndedUnexpectedly = -1401;
    static constexpr std::uint64_t kNotFound = ~std::uint64_t(0);

    // -204 when the video data file is gone; the frame reader's or the camera source's error otherwise.
    static std::unique_ptr<PLBufferedFrameReader> create(const std::shared_ptr<XRCapturedMovie>& movie,
                                                         const std::shared_ptr<XRFrameCompositorOptions>& options,
                                                         platform::Error* error);
    ~PLBufferedFrameReader();

    // Reads what the output frame at recording time r (tracking number n) needs, for non-decreasing times. The
    // frame to show and its index come back; wasNewlyAdded says whether it was read now or repeats the newest
    // listed frame. False with -1401 when nothing could be read.
    bool addFramesForTime(double recordingTime, std::uint64_t trackingFrameNumber, std::uint64_t* frameIndex,
                          std::shared_ptr<PLRawPartialFrame>* frame, bool* wasNewlyAdded, platform::Error* error);
    // The listed frames with indexes in [location, location + length), in index order; the frames before the last
    // of them leave the list. At least one must be there (a broken invariant otherwise).
    std::vector<std::shared_ptr<PLRawPartialFrame>> framesInRange(std::uint64_t location, std::uint64_t length);
    void addFrames(const std::vector<std::shared_ptr<PLRawPartialFrame>>& frames);
    std::uint64_t keyframeIndexAtOrBeforeFrameIndex(std::uint64_t index) const;
    // Before the first addFramesForTime(); a reader of dirty-rectangle frames ignores it.
    void setDecodesAhead(bool decodesAhead);
    bool decodesAhead() const { return m_decodingQueue != nullptr; }
    // The production has ended: every frame still decoding ahead comes out. Called on the production thread.
    void finishDecodingAhead();

    XRVideoDimensions dimensions() const { return m_reader->dimensions(); }
    QByteArray colorProfileData() const { return m_colorProfileData; }
    bool framesUseDirtyRects() const { return m_reader->framesUseDirtyRects(); }

    // For tests: frames read from the file so far, and the indexes of the listed frames.
    std::uint64_t framesRead() const { return m_framesRead; }
    std::vector<std::uint64_t> listedIndexes() const;

private:
    PLBufferedFrameReader() = default;
    // addFramesForTime() for a reader that decodes ahead: the frames from `start` to `c` are taken from those read
    // ahead or read now, and only the last is listed.
    bool addFramesDecodingAhead(std::uint64_t start, std::uint64_t c, std::uint64_t n, std::uint64_t* frameIndex,
                                std::shared_ptr<PLRawPartialFrame>* frame, bool* wasNewlyAdded, platform::Error* error);
    // Reads the next frame into the queue; null at the end of the file (the queue is then finished).
    std::shared_ptr<PLRawPartialFrame> readFrameAhead();

    QByteArray m_colorProfileData;
    std::unique_ptr<PLFrameReader> m_reader;
    std::uint64_t m_readerPosition = kNotFound;
    std::unique_ptr<XREventProvider> m_eventProvider;
    std::unique_ptr<XRCameraFrameSource> m_cameraSource;
    std::uint64_t m_framesRead = 0;
    std::shared_ptr<XRVTDecodingQueue> m_decodingQueue;
    // Read and decoding, not listed yet, in index order up to m_readerPosition; at most the queue's read-ahead.
    std::deque<std::shared_ptr<PLRawPartialFrame>> m_ahead;
    bool m_readingEnded = false;  // the file gave no more frames since the last jump

    mutable std::mutex m_listMutex;  // guards the list and its two indexes
    std::deque<std::shared_ptr<PLRawPartialFrame>> m_list;
    std::uint64_t m_firstIndexInList = kNotFound;
    std::uint64_t m_lastIndexInList = kNotFound;
};
