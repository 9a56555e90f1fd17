#pragma once

#include "app/store/pools/XRBuffer.h"
#include "app/store/model/XRCursor.h"

#include <cstdint>
#include <memory>
#include <optional>

// The result of compressing one frame: its timestamp, flags and cursor, and the pooled buffer that holds its
// frame record (the first usedSize() bytes). Immutable; carried from a compressor through the frame-writing
// pipeline to the video file writer. When the last holder lets it go, the buffer goes back to its pool.
class XRCompressedFrame
{
public:
    // initWithTimestamp:flags:cursor:compressedData:
    XRCompressedFrame(double timestamp, std::uint32_t flags, std::optional<XRCursor> cursor,
                      std::shared_ptr<XRBuffer> buffer);

    // Recording time in seconds.
    double timestamp() const { return m_timestamp; }
    std::uint32_t flags() const { return m_flags; }
    const std::optional<XRCursor>& cursor() const { return m_cursor; }
    const std::shared_ptr<XRBuffer>& buffer() const { return m_buffer; }

private:
    const double m_timestamp;
    const std::uint32_t m_flags;
    const std::optional<XRCursor> m_cursor;
    const std::shared_ptr<XRBuffer> m_buffer;
};

using XRCompressedFrameRef = std::shared_ptr<const XRCompressedFrame>;
