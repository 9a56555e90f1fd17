#pragma once

#include "app/store/MVThreadSafePool.h"
#include "app/store/XRCursorStreamer.h"
#include "app/store/XRFrameStreamer.h"
#include "app/store/XRTJDecompressor.h"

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
class XRFrameStreamerV3 final : public XRFrameStreamer
{
public:
    static constexpr std::size_t kRecordHeaderSize = 28;
    static constexpr std::size_t kEntryHeaderSize = 13;
    static constexpr std::size_t kMaxReadBuffers = 10;
    static constexpr std::size_t kReadBufferCapacity = 4096;
    // Written records are pushed to the disk and dropped from the page cache in steps of this many bytes.
    static constexpr std::uint64_t kCacheDropBytes = 8u << 20;

    // initWithFilePath:forWritingMaxSize:codec:cursorIsInFrames: (the codec is always 'PLJ1').
    static std::unique_ptr<XRFrameStreamerV3> createForWriting(const QString& filePath, XRVideoDimensions dimensions,
                                                               std::uint32_t codec, bool cursorIsInFrames,
                                                               platform::Error* error);
    // initWithFilePath:ignoreReindexingError:
    static std::unique_ptr<XRFrameStreamerV3> createForReading(const QString& filePath, bool ignoreReindexingError,
                                                               platform::Error* error);
    ~XRFrameStreamerV3() override;

    bool writeCompressedFrame(const XRCompressedFrame& frame, platform::Error* error) override;
    void setDuration(double seconds) override;
    void setTotalNumberOfFrames(std::uint32_t count) override;
    bool finish(platform::Error* error) override;
    void close() override;

    std::shared_ptr<XRRawVideoFrame> readFrameIntoPixelBuffer(const platform::PixelBufferRef& pixelBuffer) override;
    std::shared_ptr<XRRawVideoFrame> readFrameInfoOnly() override;
    void gotoFrameIndex(std::uint32_t frameIndex) override;
    bool reindex(platform::Error* error) override;

    std::int32_t version() const override { return m_fileFormat; }
    double duration() const override { return m_duration; }
    std::uint32_t numberOfFrames() const override { return m_numberOfFrames; }
    XRVideoDimensions dimensions() const override { return m_dimensions; }
    std::uint32_t videoCodec() const override { return XRVideoCodecPLJ1; }
    std::uint64_t movieDataSize() override;
    const XRFrameIndex* frameIndex() const override { return m_frameIndex.get(); }
    bool cursorIsInFrames() const { return m_cursorIsInFrames; }

private:
    using ReadBuffer = std::vector<std::uint8_t>;
    XRFrameStreamerV3() = default;

    bool openForReading(platform::Error* error);
    bool readFrameIndex(platform::Error* error);  // v3_readFrameIndex:
    std::shared_ptr<XRRawVideoFrame> readFrame(const platform::PixelBufferRef& pixelBuffer);
    void readCursorInfo(XRRawVideoFrame& frame);
    // One record of the reindexing walk: false at its end.
    bool reindexReadFrame(std::uint64_t frameNumber, double* timestamp, std::uint32_t* flags);
    // Skips `length` bytes, raising "XRFrameStreamerV3 video file ended prematurely." past the file's end.
    void skip(std::uint64_t length);
    void dropWrittenPagesFromCache(bool all);
    void noteWriteError();

    QString m_filePath;
    std::shared_ptr<MVBinaryStream> m_fileStream;
    std::uint64_t m_fileStreamLength = 0;
    std::mutex m_fileLock;  // guards the file stream's writes and its length query while writing
    MVThreadSafePool<ReadBuffer> m_readBufferPool;
    std::uint64_t m_readMaxCompressedDataSize = 0;
    std::int32_t m_fileFormat = XRCapturedVideoVersion_v3;
    XRVideoDimensions m_dimensions;
    double m_duration = 0.0;
    std::uint32_t m_numberOfFrames = 0;
    bool m_cursorIsInFrames = false;
    std::unique_ptr<XRTJDecompressor> m_frameDecompressor;
    std::uint32_t m_currentFrameIndex = 0;
    std::unique_ptr<XRFrameIndex> m_frameIndex;
    std::unique_ptr<XRCursorStreamer> m_cursorStreamer;
    bool m_ignoreReindexingError = false;
    bool m_writing = false;
    std::uint64_t m_cacheDroppedUpTo = 0;   // bytes of the file already pushed out and dropped from the cache
    std::uint64_t m_cacheFlushedUpTo = 0;   // bytes whose write-back has been started
    // The first errno of a flush made on the way (a seek, a cache step): stdio may drop the bytes it could not
    // write, so a later flush that succeeds would otherwise hide the loss.
    int m_deferredWriteErrno = 0;
};
