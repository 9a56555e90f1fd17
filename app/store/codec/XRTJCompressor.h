#pragma once

#include "app/store/pools/MVThreadSafePool.h"
#include "app/store/codec/XRDirtyRectFrameCompressor.h"
#include "platform/Error.h"

#include <QRect>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Codes the dirty rectangles of version-3 frame records as baseline JPEG with TurboJPEG. Rectangles of all
// frames share a fixed set of coding slots (one handle and one output buffer each), so at most that many code at
// once; a caller that finds no free slot waits until one is given back. A handle and its buffer are borrowed
// together and TurboJPEG is never let reallocate: a handle remembers the last buffer it grew and frees it the
// next time it grows one, so a handle paired with another slot's buffer would free memory that slot still uses.
//
// Thread-safe: the frame-writing pipeline compresses several frames at once.
class XRTJCompressor final : public XRDirtyRectFrameCompressor
{
public:
    static constexpr int kMaxNumberOfCompressors = 16;
    static constexpr unsigned long kInitialOutputBufferSize = 204800;  // grows when a rectangle may need more

    struct Quality {
        int quality = 88;       // 1 to 100
        int subsampling = 0;    // a TJSAMP value
    };
    // The JPEG quality and chroma subsampling of a `recordingQualityLevel` (1 to 5; anything else is level 3).
    static Quality qualityForLevel(const QVariant& recordingQualityLevel);
    // The number of slots for the user default "maximumNumberOfCompressors" (0: from the cores) and the
    // machine's physical cores (below 1: unknown): 1 to 4 cores as they are, more leave two free; 1 to 16.
    static int numberOfCompressorsFor(qint64 maximumNumberOfCompressors, int physicalCoreCount);
    // Physical cores from the sysfs topology (logical CPUs would count hyper-threads twice); 0 when unknown.
    static int physicalCoreCount();

    // initWithOptions:width:height:targetFrameRate: with the slot count from the user default and the cores.
    // Null with an error of the application's domain (code 0) when TurboJPEG cannot make a handle or buffer:
    // the recording cannot start, but the process goes on.
    static std::unique_ptr<XRTJCompressor> create(const QVariantMap& options, std::uint32_t width,
                                                  std::uint32_t height, double targetFrameRate, platform::Error* error);
    // The same with an explicit number of slots (clamped to 1 to 16).
    static std::unique_ptr<XRTJCompressor> create(const QVariantMap& options, std::uint32_t width,
                                                  std::uint32_t height, double targetFrameRate,
                                                  int numberOfCompressors, platform::Error* error);
    ~XRTJCompressor() override;

    // A rectangle outside the buffer, a format other than 'ARGB' and 'BGRA' or a TurboJPEG failure codes
    // nothing (0) and is logged at level 1.
    std::uint64_t compressRect(const QRectF& rect, const std::uint8_t* baseAddress, int bufferWidth, int bufferHeight,
                               std::size_t bytesPerRow, platform::PixelFormat pixelFormat,
                               MVBinaryStream& into) override;
    // The whole frame as a JPEG whose rows of blocks restart the coding (XRJPEGRowSplicer): compared with a
    // copy of the last whole frame coded, only the rows of blocks that changed are coded again and the others'
    // bytes taken over, so a key frame of a screen where little moved costs what moved. Same quality and
    // subsampling as the other rectangles. The copy is the compressor's own, never the caller's buffer.
    std::uint64_t compressWholeFrame(const QRectF& rect, const std::uint8_t* baseAddress, int bufferWidth,
                                     int bufferHeight, std::size_t bytesPerRow, platform::PixelFormat pixelFormat,
                                     MVBinaryStream& into) override;
    // tjBufSize at the compressor's subsampling.
    std::uint64_t maxCompressedLengthForWidth(int width, int height) const;

    int numberOfCompressors() const { return m_numberOfCompressors; }
    int quality() const { return m_quality; }
    int subsampling() const { return m_subsamp; }

private:
    struct Slot;
    struct WholeFrame;
    XRTJCompressor(const QVariantMap& options, std::uint32_t width, std::uint32_t height, double targetFrameRate);
    // Codes the whole frame at `area` of the buffer against `kept`, which then holds it; 0 when it failed.
    std::uint64_t compressWholeFrame(WholeFrame& kept, const QRect& area, const std::uint8_t* baseAddress,
                                     std::size_t bytesPerRow, platform::PixelFormat pixelFormat,
                                     MVBinaryStream& into);

    int m_numberOfCompressors = 0;
    std::vector<std::shared_ptr<Slot>> m_slots;
    MVThreadSafePool<Slot> m_slotPool;
    int m_quality = 88;
    int m_subsamp = 0;

    // The last whole frame coded and the copy of the pixels it was coded from. One whole frame at a time works
    // with it; another one coded meanwhile is coded whole into a spare buffer (at most one per thread coding).
    std::mutex m_wholeFrameMutex;
    std::unique_ptr<WholeFrame> m_wholeFrame;                 // guarded by m_wholeFrameMutex
    bool m_wholeFrameInUse = false;                           // guarded by m_wholeFrameMutex
    std::vector<std::vector<std::uint8_t>> m_spareJPEGs;      // guarded by m_wholeFrameMutex
};
