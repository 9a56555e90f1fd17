#pragma once

#include "app/compositing/reader/PLBufferedFrameReader.h"
#include "platform/Error.h"
#include "platform/PixelBuffer.h"
#include "platform/PixelBufferPool.h"

#include <cstdint>
#include <memory>

// Applies the changed rectangles of dirty-rectangle frames onto a full picture of the screen, in frame order,
// starting at the key frame the first time: the picture as of frame i. Only frames not applied yet are applied;
// a call that changes nothing returns the buffer it returned before, and a call that changes something returns a
// fresh pool buffer, so buffers already handed to the compositor are never written again.
//
// One flattening queue calls it, one frame after another.
class XRFrameFlattener
{
public:
    static constexpr double kBufferMaximumAgeSeconds = 0.2;

    // Null with a "com.apple.CoreVideo" error when the output pool cannot be made.
    static std::unique_ptr<XRFrameFlattener> create(PLBufferedFrameReader* reader, platform::Error* error);

    // The full picture as of frame i; it stays valid while the caller holds it. Null with the error of a pool
    // that has no buffer or of a frame that could not be decoded.
    platform::PixelBufferRef flattenFramesUpToIndex(std::uint64_t frameIndex, std::uint64_t trackingFrameNumber,
                                                    platform::Error* error);
    platform::PixelBufferRef makePixelBuffer(platform::Error* error);

    // For tests: rectangles copied so far, and the frame the full picture shows.
    std::uint64_t rectanglesApplied() const { return m_rectanglesApplied; }
    std::uint64_t indexOfFullFrame() const { return m_indexOfFullFrame; }
    // Tests make the pool run dry.
    void setPoolForTesting(std::shared_ptr<platform::PixelBufferPool> pool) { m_pool = std::move(pool); }

private:
    XRFrameFlattener() = default;

    PLBufferedFrameReader* m_reader = nullptr;
    std::shared_ptr<const platform::ColorSpace> m_colorSpace;
    std::shared_ptr<platform::PixelBufferPool> m_pool;
    platform::PixelBufferRef m_fullPicture;    // never handed out
    platform::PixelBufferRef m_flattened;      // the latest output
    std::uint64_t m_indexOfFullFrame = PLBufferedFrameReader::kNotFound;
    std::uint64_t m_rectanglesApplied = 0;
};
