#pragma once

#include "app/store/model/XRCursor.h"
#include "platform/Image.h"
#include "platform/PixelBuffer.h"

#include <QRectF>

#include <cstdint>
#include <optional>
#include <vector>

// One screen frame as the capture side hands it to the compressors, and as the video file readers give it
// back: the 32-bit pixel buffer, its host and recording times, the frame flags, the recorded area, the cursor
// and, for frames that carry them, the changed rectangles.
//
// One thread at a time (the frame moves from the pacer to a compressor to the writer).
class XRRawVideoFrame
{
public:
    // Frame flags, stored in the frame index.
    static constexpr std::uint32_t kKeyFrameFlag = 1u << 0;        // the image is complete by itself
    static constexpr std::uint32_t kUnchangedFrameFlag = 1u << 1;  // no dirty rectangles

    // initWithPixelBuffer: everything else zero, false or empty; the cursor a fresh default one. A null buffer
    // makes a frame read for its information only.
    explicit XRRawVideoFrame(platform::PixelBufferRef pixelBuffer = nullptr);

    const platform::PixelBufferRef& pixelBuffer() const { return m_pixelBuffer; }
    void setPixelBuffer(platform::PixelBufferRef pixelBuffer) { m_pixelBuffer = std::move(pixelBuffer); }
    std::uint64_t hostTimestamp() const { return m_hostTimestamp; }
    void setHostTimestamp(std::uint64_t hostTimestamp) { m_hostTimestamp = hostTimestamp; }
    // Recording time in seconds.
    double timestamp() const { return m_timestamp; }
    void setTimestamp(double timestamp) { m_timestamp = timestamp; }
    std::uint32_t flags() const { return m_flags; }
    void setFlags(std::uint32_t flags) { m_flags = flags; }
    // The recorded area in global screen coordinates.
    QRectF globalCaptureRect() const { return m_globalCaptureRect; }
    void setGlobalCaptureRect(QRectF rect) { m_globalCaptureRect = rect; }

    // None when the capture side had no cursor for the frame; writers then record an invisible one.
    const std::optional<XRCursor>& cursor() const { return m_cursor; }
    void setCursor(std::optional<XRCursor> cursor) { m_cursor = std::move(cursor); }
    bool cursorIsInBuffer() const { return m_cursorIsInBuffer; }
    void setCursorIsInBuffer(bool inBuffer) { m_cursorIsInBuffer = inBuffer; }

    bool usesDirtyRects() const { return m_usesDirtyRects; }
    void setUsesDirtyRects(bool uses) { m_usesDirtyRects = uses; }
    // Only while usesDirtyRects(); otherwise a broken invariant. The two lists have equal length: where each
    // changed rectangle lies in the frame, and where its pixels lie in the pixel buffer.
    std::uint64_t numberOfDirtyRects() const;
    void setNumberOfDirtyRects(std::uint64_t count);
    const std::vector<QRectF>& dirtyRectsWithinFrame() const;
    void setDirtyRectsWithinFrame(std::vector<QRectF> rects);
    const std::vector<QRectF>& dirtyRectsWithinBuffer() const;
    void setDirtyRectsWithinBuffer(std::vector<QRectF> rects);

    // An image of the pixel buffer, copying its pixels or referring to them (the image then keeps the buffer).
    platform::Image image() const;
    platform::Image imageNoCopy() const;

private:
    platform::PixelBufferRef m_pixelBuffer;
    std::uint64_t m_hostTimestamp = 0;
    double m_timestamp = 0.0;
    std::uint32_t m_flags = 0;
    QRectF m_globalCaptureRect;
    std::optional<XRCursor> m_cursor;
    bool m_cursorIsInBuffer = false;
    bool m_usesDirtyRects = false;
    std::uint64_t m_numberOfDirtyRects = 0;
    std::vector<QRectF> m_dirtyRectsWithinFrame;
    std::vector<QRectF> m_dirtyRectsWithinBuffer;
};
