#pragma once

#include "app/store/events/XRCursorStreamer.h"
#include "app/store/video/XRFrameRecordReaderV4.h"
#include "app/store/video/XRFrameStreamerFile.h"
#include "app/store/codec/XRVTFormatDescription.h"
#include "app/store/codec/XRVTFrameDecompressor.h"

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
class XRFrameStreamerV4 final : public XRFrameStreamerFile
{
public:
    static constexpr std::size_t kRecordHeaderSize = 29;
    static constexpr std::int32_t kTimescale = XRFrameRecordReaderV4::kTimescale;

    // initWithFilePath:forWritingMaxSize:codec:cursorIsInFrames:
    static std::unique_ptr<XRFrameStreamerV4> createForWriting(const QString& filePath, XRVideoDimensions dimensions,
                                                               std::uint32_t codec, bool cursorIsInFrames,
                                                               platform::Error* error);
    // initWithFilePath:ignoreReindexingError:
    static std::unique_ptr<XRFrameStreamerV4> createForReading(const QString& filePath, bool ignoreReindexingError,
                                                               platform::Error* error);
    ~XRFrameStreamerV4() override;

    // A non-null argument only asks for decoding: the frame gets the decoder's own new pixel buffer, and the
    // argument is not written to.
    std::shared_ptr<XRRawVideoFrame> readFrameIntoPixelBuffer(const platform::PixelBufferRef& pixelBuffer) override;
    std::shared_ptr<XRRawVideoFrame> readFrameInfoOnly() override;
    std::shared_ptr<XRRawVideoFrame> readFrameWithoutImage(bool* decoded) override;
    platform::PixelBufferRef imageOfLastRecord() override;

    std::int32_t version() const override { return XRCapturedVideoVersion_v4; }
    std::uint32_t videoCodec() const override { return m_videoCodec; }
    bool cursorIsInFrames() const { return m_cursorIsInFrames; }

private:
    const char* streamerName() const override { return "XRFrameStreamerV4"; }
    // The codec tag (u32 at 24), then whether the cursor is drawn into the frames (u8 at 28).
    void writeVersionHeaderFields(MVBinaryStream& stream) const override;
    void releaseReading() override;
    bool reindexReadFrame(std::uint64_t frameNumber, double* timestamp, std::uint32_t* flags) override;

    XRFrameStreamerV4() = default;

    bool openForReading(platform::Error* error);
    enum class Decoding {
        None,          // the sample is skipped
        WithoutImage,  // the decoder moves on, no picture is made
        WithImage,
    };
    std::shared_ptr<XRRawVideoFrame> readFrame(Decoding decoding, bool* decoded = nullptr);

    std::uint32_t m_videoCodec = 0;
    std::unique_ptr<XRVTFrameDecompressor> m_frameDecompressor;
    XRFrameRecordReaderV4 m_recordReader;
    // Reading: sample bytes go into one reused buffer.
    std::shared_ptr<std::vector<std::uint8_t>> m_sampleMemory;
};
