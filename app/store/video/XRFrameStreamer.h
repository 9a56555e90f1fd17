#pragma once

#include "app/store/model/XRCompressedFrame.h"
#include "app/store/video/XRFrameIndex.h"
#include "app/store/model/XRRawVideoFrame.h"
#include "foundation/MVBinaryStream.h"
#include "platform/Error.h"
#include "platform/PixelBuffer.h"

#include <QString>

#include <cstdint>
#include <memory>

// The file's magic, 'TSRO' as a u32 whose most significant byte is the first letter: the file starts "ORST".
inline constexpr std::uint32_t XRCapturedVideoMagic = 0x5453524F;
inline constexpr std::int32_t XRCapturedVideoVersion_v3 = 3;
inline constexpr std::int32_t XRCapturedVideoVersion_v4 = 4;
// The codec tag of version-3 files (JPEG dirty rectangles), 'PLJ1'.
inline constexpr std::uint32_t XRVideoCodecPLJ1 = 0x504C4A31;

// A frame's size in pixels; the file stores each as a u16.
struct XRVideoDimensions {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const XRVideoDimensions&, const XRVideoDimensions&) = default;
};

// A recording's `Video` file: a 60-byte header shared by both versions, then one record per frame, in frame
// order. Beside it the streamer keeps `Video.index` (XRFrameIndex) and the cursor files `Cursor` and
// `CursorImages` (XRCursorStreamer) in the same folder.
//
// Header (little-endian): magic u32 at 0, version u32 at 4, width u16 at 8, height u16 at 10, duration f64 at 12
// (0 until the recording stops), number of frames u32 at 20 (0 until the recording stops), then bytes whose
// meaning depends on the version; frame records start at 60.
//
// A streamer either writes (created by streamerWithFilePath, fed by the frame-writing pipeline's write queue, then
// finished) or reads (created by streamerWithFilePathForReading, used by one thread at a time).
class XRFrameStreamer
{
public:
    static constexpr qint64 kHeaderSize = 60;
    // Error codes of the application's error domain.
    static constexpr qint64 kErrorCannotOpenVideo = -1101;

    // A writer for a new file at `filePath` (created, or emptied). Codec 'PLJ1' makes a version-3 file; any
    // other codec a version-4 file. `dimensions` are the frame's size in pixels.
    static std::unique_ptr<XRFrameStreamer> streamerWithFilePath(const QString& filePath, XRVideoDimensions dimensions,
                                                                 std::uint32_t codec, bool cursorIsInFrames,
                                                                 platform::Error* error);
    // A reader for the file's version (3 or 4), checked against its index. With `ignoreReindexingError` the
    // check stops after loading the index (a missing index loads as an empty one), so that a damaged recording
    // can be reindexed. -1101 for a file that cannot be opened or is not a video file; -1002 or -1004 from the
    // index check.
    static std::unique_ptr<XRFrameStreamer> streamerWithFilePathForReading(const QString& filePath,
                                                                           bool ignoreReindexingError,
                                                                           platform::Error* error);
    // A little-endian stream positioned at 0 when the file starts with the magic and its version is
    // `expectedVersion` (0: any); null with -1101 otherwise.
    static std::shared_ptr<MVBinaryStream> openFilePathForReading(const QString& filePath, std::int32_t expectedVersion,
                                                                  platform::Error* error);

    // Whether a writer in some process is recording into the video file at `filePath` now. A writer holds an
    // advisory lock on the file for as long as it has it open, so a recording killed at any moment holds none.
    static bool isBeingWritten(const QString& filePath);

    virtual ~XRFrameStreamer();
    XRFrameStreamer(const XRFrameStreamer&) = delete;
    XRFrameStreamer& operator=(const XRFrameStreamer&) = delete;

    // Writing. Appends one record and its cursor and index entries; false with an NSPOSIXErrorDomain error
    // (writeError) when the record could not be written whole, and then nothing is added for the frame.
    virtual bool writeCompressedFrame(const XRCompressedFrame& frame, platform::Error* error) = 0;
    // Header fields 12 and 20, written once the last frame is written.
    virtual void setDuration(double seconds) = 0;
    virtual void setTotalNumberOfFrames(std::uint32_t count) = 0;
    // The checked end of writing: flushes, syncs and closes the video file (header included), the index and the
    // cursor files. False with the first failure (a full disk gives the "disk is full" error of writeError):
    // the recording is then not complete, even though every frame was accepted. Only the first call reports.
    virtual bool finish(platform::Error* error) = 0;
    // Closes every file without reporting; a writer should call finish() instead.
    virtual void close() = 0;

    // Reading. The frame at the current position, its rectangles decoded into `pixelBuffer` (32-bit, at least the
    // frame's size); null for a cut or damaged record. Frames are read in order from a key frame, into one buffer.
    virtual std::shared_ptr<XRRawVideoFrame> readFrameIntoPixelBuffer(const platform::PixelBufferRef& pixelBuffer) = 0;
    // The record's header, the rectangles' places and the cursor, without decoding.
    virtual std::shared_ptr<XRRawVideoFrame> readFrameInfoOnly() = 0;
    // For a reader on its way to a later frame, where each record is a whole compressed picture (version 4): the
    // record moves the decoder on as readFrameIntoPixelBuffer() would, but the frame gets no pixel buffer;
    // *decoded says whether the record held a picture, which imageOfLastRecord() makes on request. Records that
    // change the picture before them (version 3) must be read into their buffer instead: here they give null.
    virtual std::shared_ptr<XRRawVideoFrame> readFrameWithoutImage(bool* decoded)
    {
        *decoded = false;
        return nullptr;
    }
    // The picture of the record that readFrameWithoutImage() just decoded; null when there is none.
    virtual platform::PixelBufferRef imageOfLastRecord() { return nullptr; }
    // Positions the video and cursor files at the frame's records. Raises NSInternalInconsistencyException
    // ("mFrameIndex is missing", "frameIndex is out of bounds") without an index or past its end.
    virtual void gotoFrameIndex(std::uint32_t frameIndex) = 0;
    // Rebuilds `Video.index` from the records (for a streamer opened with ignoreReindexingError); the previous
    // index stays as `Video.index-old`, and the header's frame count and duration follow the new index. -1003 on
    // failure, also for a file without one whole record, which is then left as it was.
    virtual bool reindex(platform::Error* error) = 0;
    // Whether the file holds at least one whole record, by the rule reindexing walks by.
    virtual bool holdsWholeRecord() { return false; }

    virtual std::int32_t version() const = 0;
    virtual double duration() const = 0;
    virtual std::uint32_t numberOfFrames() const = 0;
    virtual XRVideoDimensions dimensions() const = 0;
    virtual std::uint32_t videoCodec() const = 0;
    // The file's length in bytes; thread-safe (waits for a write in progress).
    virtual std::uint64_t movieDataSize() = 0;
    // The loaded index while reading; while writing, the index being written (it holds no entries to look up).
    virtual const XRFrameIndex* frameIndex() const = 0;

    // `Video.index` and its siblings: the video path with ".<extension>" appended.
    static QString indexPath(const QString& videoPath, const char* extension = "index");
    // `Cursor` in the video file's folder.
    static QString cursorPath(const QString& videoPath);
    // The -1101 error with that failure reason.
    static platform::Error openError(const QString& failureReason, const platform::Error* underlying = nullptr);
    // The error of a record that could not be written, for an errno value: a full disk and a file at the file
    // system's size limit name the volume holding `filePath`.
    static platform::Error writeError(int errnoValue, const QString& filePath);

protected:
    XRFrameStreamer() = default;
};
