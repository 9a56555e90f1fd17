#pragma once

#include "app/store/model/XRCursor.h"
#include "app/store/model/XREvent.h"
#include "platform/MediaTime.h"
#include "platform/PixelBuffer.h"

#include <QPointF>
#include <QRectF>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class PLRawPartialFrame;
class XRKeyboardFrameState;
class XRRawVideoFrame;

// Where an output frame lies in the movie: its start at the frame duration's timescale, and the frame duration.
struct XRTimeRange {
    platform::MediaTime start;
    platform::MediaTime duration;
};

// The compositor's input: one recorded screen image with everything needed to dress it (cursor, events, camera
// picture) and its place in the output movie. Immutable but for the frame number and the keystroke state, which
// the producer sets in frame order before the frame is composited; frames cross threads freely and share their
// pixel buffers, never copying them.
class XRUncompositedFrame
{
public:
    XRUncompositedFrame(platform::PixelBufferRef pixelBuffer, double recordingTimestamp, std::uint32_t flags,
                        QRectF globalCaptureRect, XRCursor cursor, bool cursorIsInBuffer, double exportTime,
                        double duration, XRTimeRange timeRange, std::vector<XREvent> events,
                        platform::PixelBufferRef cameraFrame, double movieDuration);
    // The picture, timestamp, flags, capture rectangle and cursor of a recorded frame; a recorded frame without a
    // cursor gives the default (invisible) one.
    static std::shared_ptr<XRUncompositedFrame> fromRawVideoFrame(const XRRawVideoFrame& frame,
                                                                  double exportTime, double duration,
                                                                  XRTimeRange timeRange, std::vector<XREvent> events,
                                                                  platform::PixelBufferRef cameraFrame,
                                                                  double movieDuration);
    // The same from a frame read back for compositing, with the given (flattened or decoded) picture.
    static std::shared_ptr<XRUncompositedFrame> fromPartialFrame(const PLRawPartialFrame& frame,
                                                                 platform::PixelBufferRef pixelBuffer,
                                                                 double exportTime, double duration,
                                                                 XRTimeRange timeRange, double movieDuration);

    const platform::PixelBufferRef& pixelBuffer() const { return m_pixelBuffer; }
    double timestampInUserEventTime() const { return m_timestamp; }
    std::uint32_t flags() const { return m_flags; }
    QRectF globalCaptureRect() const { return m_globalCaptureRect; }
    const XRCursor& cursor() const { return m_cursor; }
    bool cursorIsInBuffer() const { return m_cursorIsInBuffer; }
    double exportTime() const { return m_exportTime; }
    double duration() const { return m_duration; }
    XRTimeRange timeRange() const { return m_timeRange; }
    const std::vector<XREvent>& events() const { return m_events; }
    const platform::PixelBufferRef& cameraFrame() const { return m_cameraFrame; }
    double movieDuration() const { return m_movieDuration; }

    std::uint64_t frameNumber() const { return m_frameNumber.load(std::memory_order_relaxed); }
    void setFrameNumber(std::uint64_t number) { m_frameNumber.store(number, std::memory_order_relaxed); }

    // Pixels per point: the picture's width over the capture rectangle's. A frame without a picture is a broken
    // invariant.
    double backingScaleFactor() const;
    QPointF convertPointToBacking(QPointF point) const;

    // The keystroke captions as of this frame's time, set once by the compositor in frame order (frames then
    // composite in any order and still show their own captions). Null until set.
    std::shared_ptr<const XRKeyboardFrameState> keyboardState() const;
    void setKeyboardState(std::shared_ptr<const XRKeyboardFrameState> state);

private:
    platform::PixelBufferRef m_pixelBuffer;
    double m_timestamp = 0.0;
    std::uint32_t m_flags = 0;
    QRectF m_globalCaptureRect;
    XRCursor m_cursor;
    bool m_cursorIsInBuffer = false;
    double m_exportTime = 0.0;
    double m_duration = 0.0;
    XRTimeRange m_timeRange;
    std::vector<XREvent> m_events;
    platform::PixelBufferRef m_cameraFrame;
    double m_movieDuration = 0.0;
    std::atomic<std::uint64_t> m_frameNumber{0};
    std::shared_ptr<const XRKeyboardFrameState> m_keyboardState;  // atomic access (std::atomic_load/store)
};
