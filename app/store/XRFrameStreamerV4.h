#pragma once

#include "app/store/XRCursorStreamer.h"
#include "app/store/XRFrameStreamer.h"
#include "app/store/XRVTFormatDescription.h"
#include "app/store/XRVTFrameDecompressor.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Version 4 of the video file: each record holds one compressed video sample (H.264, HEVC or ProRes 4444), as
// XRVTFrameCompressor builds it, instead of JPEG rectangles.
//
// Header: as version 3 up to byte 23, then the codec's four-character code u32 at 24 and the cursor-in-frames
// byte at 28; 29 to 59 are zero. Record: timestamp f64, the capture rectangle as four i32, flags u32 (bit 0: key
// frame), has-sample u8; with a sample, codec type, width and height (u32 each), then the format description's
// extensions, the sample's attachments (binary property lists) and the sample's bytes, each after its u32
// length. A record without sample is 29 bytes.
//
// Files are outside input: a length past the end of the file ends the read of its record (nil) before any
// memory is taken for it, a codec of version 3 in the header fails the open, and a sample that does not decode
// gives nil; nothing ends the process.
class XRFrameStreamerV4 final : public XRFrameStreamer
{
public:
    static constexpr std::size_t kRecordHeaderSize = 29;
    static constexpr std::int32_t kTimescale = 30000;
    // Written records are pushed to the disk and dropped from the page cache in steps of this many bytes.
    static constexpr std::uint64_t kCacheDropBytes = 8u << 20;

    // initWithFilePath:forWritingMaxSize:codec:cursorIsInFrames:
    static std::unique_ptr<XRFrameStreamerV4> createForWriting(const QString& filePath, XRVideoDimensions dimensions,
                                                               std::uint32_t codec, bool cursorIsInFrames,
                                                               platform::Error* error);
    // initWithFilePath:ignoreReindexingError:
    static std::unique_ptr<XRFrameStreamerV4> createForReading(const QString& filePath, bool ignoreReindexingError,
                                                               platform::Error* error);
    ~XRFrameStreamerV4() override;

    bool writeCompressedFrame(const XRCompressedFrame& frame, platform::Error* error) override;
    void setDuration(double seconds) override;
    void setTotalNumberOfFrames(std::uint32_t count) override;
    bool finish(platform::Error* error) override;
    void close() override;

    // A non-null argument only asks for decoding: the frame gets the decoder's own new pixel buffer, and the
    // argument is not written to.
    std::shared_ptr<XRRawVideoFrame> readFrameIntoPixelBuffer(const platform::PixelBufferRef& pixelBuffer) override;
    std::shared_ptr<XRRawVideoFrame> readFrameInfoOnly() override;
    void gotoFrameIndex(std::uint32_t frameIndex) override;
    bool reindex(platform::Error* error) override;

    std::int32_t version() const override { return XRCapturedVideoVersion_v4; }
    double duration() const override { return m_duration; }
    std::uint32_t numberOfFrames() const override { return m_numberOfFrames; }
    XRVideoDimensions dimensions() const override { return m_dimensions; }
    std::uint32_t videoCodec() const override { return m_videoCodec; }
    std::uint64_t movieDataSize() override;
    const XRFrameIndex* frameIndex() const override { return m_frameIndex.get(); }
    bool cursorIsInFrames() const { return m_cursorIsInFrames; }

private:
    XRFrameStreamerV4() = default;

    bool openForReading(platform::Error* error);
    bool readFrameIndex(platform::Error* error);
    std::shared_ptr<XRRawVideoFrame> readFrame(bool decode);
    void readCursorInfo(XRRawVideoFrame& frame);
    bool reindexReadFrame(std::uint64_t frameNumber, double* timestamp, std::uint32_t* flags);
    // Bytes from the position to the end of the file as it was opened.
    std::uint64_t bytesLeft();
    // Skips `length` bytes, raising "XRFrameStreamerV4 video file ended prematurely." past the file's end.
    void skip(std::uint64_t length);
    void dropWrittenPagesFromCache(bool all);
    void noteWriteError();

    QString m_filePath;
    std::shared_ptr<MVBinaryStream> m_fileStream;
    std::uint64_t m_fileStreamLength = 0;
    std::mutex m_fileLock;  // guards the file stream's writes and its length query while writing
    XRVideoDimensions m_dimensions;
    double m_duration = 0.0;
    std::uint32_t m_numberOfFrames = 0;
    bool m_cursorIsInFrames = false;
    std::uint32_t m_videoCodec = 0;
    std::unique_ptr<XRVTFrameDecompressor> m_frameDecompressor;
    std::uint64_t m_maxCompressedLength = 0;  // 0: no limit beyond the file's end
    std::uint32_t m_currentFrameIndex = 0;
    std::unique_ptr<XRFrameIndex> m_frameIndex;
    std::unique_ptr<XRCursorStreamer> m_cursorStreamer;
    bool m_ignoreReindexingError = false;
    bool m_writing = false;
    std::uint64_t m_cacheDroppedUpTo = 0;
    std::uint64_t m_cacheFlushedUpTo = 0;
    int m_deferredWriteErrno = 0;  // the first errno of a flush made on the way, reported by finish()

    // Reading: the records of one file share their format description, so it is decoded once and kept with the
    // bytes it came from; sample bytes go into one reused buffer.
    QByteArray m_lastExtensions;
    XRVTFormatDescriptionRef m_lastFormatDescription;
    std::shared_ptr<std::vector<std::uint8_t>> m_sampleMemory;
};
