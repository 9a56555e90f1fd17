#pragma once

#include "app/store/pools/MVThreadSafePool.h"
#include "app/store/events/XRCursorStreamer.h"
#include "app/store/video/XRFrameStreamerFile.h"
#include "app/store/codec/XRTJDecompressor.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Version 3 of the video file: records of JPEG dirty rectangles, as XRDirtyRectFrameCompressor builds them.
//
// Header bytes 24 to 32 are reserved (0), byte 33 says whether the recorded images contain the cursor, 34 to 59
// are zero. Record: rectangle count u32, timestamp f64, the capture rectangle as four i32 (28 bytes), then per
// rectangle x, y, width, height (u16 each, within the frame, y from the buffer's first row), has-data u8 and
// data length u32 (0, or 4 + the JPEG length), then the JPEG length u32 and the JPEG.
//
// Files are outside input: a reader refuses counts and lengths past the file's end, rectangles outside the
// caller's buffer and JPEG lengths past their entry, and never reads or writes outside its buffers.
class XRFrameStreamerV3 final : public XRFrameStreamerFile
{
public:
    static constexpr std::size_t kRecordHeaderSize = 28;
    static constexpr std::size_t kEntryHeaderSize = 13;
    static constexpr std::size_t kMaxReadBuffers = 10;
    static constexpr std::size_t kReadBufferCapacity = 4096;

    // initWithFilePath:forWritingMaxSize:codec:cursorIsInFrames: (the codec is always 'PLJ1').
    static std::unique_ptr<XRFrameStreamerV3> createForWriting(const QString& filePath, XRVideoDimensions dimensions,
                                                               std::uint32_t codec, bool cursorIsInFrames,
                                                               platform::Error* error);
    // initWithFilePath:ignoreReindexingError:
    static std::unique_ptr<XRFrameStreamerV3> createForReading(const QString& filePath, bool ignoreReindexingError,
                                                               platform::Error* error);
    ~XRFrameStreamerV3() override;

    std::shared_ptr<XRRawVideoFrame> readFrameIntoPixelBuffer(const platform::PixelBufferRef& pixelBuffer) override;
    std::shared_ptr<XRRawVideoFrame> readFrameInfoOnly() override;

    std::int32_t version() const override { return m_fileFormat; }
    std::uint32_t videoCodec() const override { return XRVideoCodecPLJ1; }
    bool cursorIsInFrames() const { return m_cursorIsInFrames; }

private:
    const char* streamerName() const override { return "XRFrameStreamerV3"; }
    // Two reserved u32s, a reserved byte, then whether the cursor is drawn into the frames (u8 at 33).
    void writeVersionHeaderFields(MVBinaryStream& stream) const override;
    void releaseReading() override;
    bool reindexReadFrame(std::uint64_t frameNumber, double* timestamp, std::uint32_t* flags) override;
    // Version-3 recordings can hold records with no time of their own after the first; they get no entry.
    bool keepsReindexedEntry(std::uint64_t frameNumber, double timestamp) const override;

    using ReadBuffer = std::vector<std::uint8_t>;
    XRFrameStreamerV3() = default;

    bool openForReading(platform::Error* error);
    std::shared_ptr<XRRawVideoFrame> readFrame(const platform::PixelBufferRef& pixelBuffer);

    MVThreadSafePool<ReadBuffer> m_readBufferPool;
    std::uint64_t m_readMaxCompressedDataSize = 0;
    std::int32_t m_fileFormat = XRCapturedVideoVersion_v3;
    std::unique_ptr<XRTJDecompressor> m_frameDecompressor;
};
