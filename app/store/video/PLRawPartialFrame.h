#pragma once

#include "app/store/model/XRCursor.h"
#include "platform/Error.h"
#include "platform/PixelBuffer.h"
#include "platform/PixelBufferPool.h"

#include <QRectF>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class XREvent;

// The base of the frames read back for compositing before their pixels are decoded (a version-4 sample frame,
// a version-3 dirty-rectangle frame). It owns what every kind shares: the pool the output buffer comes from,
// the tracing number, the input events and the camera picture shown with the frame. Each kind supplies its
// frame information and its decoding; the compositing side uses them through this interface.
class PLRawPartialFrame
{
public:
    virtual ~PLRawPartialFrame();
    PLRawPartialFrame(const PLRawPartialFrame&) = delete;
    PLRawPartialFrame& operator=(const PLRawPartialFrame&) = delete;

    // An output buffer from the pool. On failure: null, an error in the "com.apple.CoreVideo" domain with the
    // pool's status as code (logged at level 1 and set as the crash annotation). A frame without a pool is a
    // broken invariant.
    platform::PixelBufferRef makePixelBuffer(platform::Error* error);

    // Starts decoding; called once. Returns at once.
    virtual void startDecompression() = 0;
    // The decoded full-size picture of the recorded area (waiting for it where the kind decodes in the
    // background); null when decoding failed, decompressionError() then telling why.
    virtual platform::PixelBufferRef decompressedPixelBuffer() = 0;
    virtual std::optional<platform::Error> decompressionError() const = 0;

    // The frame's information as read from its record. Thread-safe: the reader sets it while decoding threads
    // and the compositor may already read it.
    std::uint64_t frameIndex() const;
    void setFrameIndex(std::uint64_t index);
    double timestamp() const;
    void setTimestamp(double timestamp);
    std::uint32_t flags() const;
    void setFlags(std::uint32_t flags);
    QRectF globalCaptureRect() const;
    void setGlobalCaptureRect(QRectF rect);
    XRCursor cursor() const;
    void setCursor(XRCursor cursor);
    bool cursorIsInBuffer() const;
    void setCursorIsInBuffer(bool inBuffer);

    const std::shared_ptr<platform::PixelBufferPool>& pixelBufferPool() const { return m_pixelBufferPool; }
    void setPixelBufferPool(std::shared_ptr<platform::PixelBufferPool> pool) { m_pixelBufferPool = std::move(pool); }
    std::uint64_t trackingFrameIndex() const { return m_trackingFrameIndex; }
    void setTrackingFrameIndex(std::uint64_t index) { m_trackingFrameIndex = index; }
    // Set by the compositing side's buffered reader.
    const std::vector<std::shared_ptr<const XREvent>>& events() const { return m_events; }
    void setEvents(std::vector<std::shared_ptr<const XREvent>> events) { m_events = std::move(events); }
    const platform::PixelBufferRef& cameraFrame() const { return m_cameraFrame; }
    void setCameraFrame(platform::PixelBufferRef cameraFrame) { m_cameraFrame = std::move(cameraFrame); }

protected:
    explicit PLRawPartialFrame(std::shared_ptr<platform::PixelBufferPool> pool = nullptr);

private:
    mutable std::mutex m_recordMutex;  // guards the record's fields below
    std::uint64_t m_frameIndex = 0;
    double m_timestamp = 0.0;
    std::uint32_t m_flags = 0;
    QRectF m_globalCaptureRect;
    XRCursor m_cursor;
    bool m_cursorIsInBuffer = false;

    std::shared_ptr<platform::PixelBufferPool> m_pixelBufferPool;
    std::uint64_t m_trackingFrameIndex = 0;
    std::vector<std::shared_ptr<const XREvent>> m_events;
    // Kept: the dirty-rectangle frame retains its camera picture, and a camera picture that vanished under the
    // compositor would leave a hole in the frame.
    platform::PixelBufferRef m_cameraFrame;
};
