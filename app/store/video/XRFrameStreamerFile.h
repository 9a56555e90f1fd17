#pragma once

#include "app/store/events/XRCursorStreamer.h"
#include "app/store/support/XRPeriodicFlusher.h"
#include "app/store/video/XRFrameIndex.h"
#include "app/store/video/XRFrameStreamer.h"
#include "platform/Exception.h"

#include <memory>
#include <mutex>

// What both versions of the video file share: the header fields written at the stop, appending records with
// their index and cursor entries, the checked finish, pushing written pages out of the cache, seeking by frame
// number, the cursor of a frame and reindexing. The versions differ in their records and how they read them.
class XRFrameStreamerFile : public XRFrameStreamer
{
public:
    // Written records are pushed to the disk and dropped from the page cache in steps of this many bytes.
    static constexpr std::uint64_t kCacheDropBytes = 8u << 20;

    ~XRFrameStreamerFile() override;

    bool writeCompressedFrame(const XRCompressedFrame& frame, platform::Error* error) override;
    void setDuration(double seconds) override;
    void setTotalNumberOfFrames(std::uint32_t count) override;
    bool finish(platform::Error* error) override;
    void close() override;
    void gotoFrameIndex(std::uint32_t frameIndex) override;
    bool reindex(platform::Error* error) override;

    bool holdsWholeRecord() override;

    // Hands the records, cursor records and index entries written so far to the kernel, in that order, so that a
    // killed recording keeps them and no index entry on the disk points past the records there. A writer does it
    // by itself twice a second from its own thread; a failure stops the next frame's write.
    void flushWrittenData();

    double duration() const override { return m_duration; }
    std::uint32_t numberOfFrames() const override { return m_numberOfFrames; }
    XRVideoDimensions dimensions() const override { return m_dimensions; }
    std::uint64_t movieDataSize() override;
    const XRFrameIndex* frameIndex() const override { return m_frameIndex.get(); }

protected:
    XRFrameStreamerFile() = default;

    // For log lines and exception reasons.
    virtual const char* streamerName() const = 0;
    // Drops what reading holds (the decompressor, reused memory) once the files are closed.
    virtual void releaseReading() = 0;
    // One record of the reindexing walk: false at its end.
    virtual bool reindexReadFrame(std::uint64_t frameNumber, double* timestamp, std::uint32_t* flags) = 0;
    // Whether the walk's record `frameNumber` gets an index entry.
    virtual bool keepsReindexedEntry(std::uint64_t frameNumber, double timestamp) const
    {
        (void)frameNumber;
        (void)timestamp;
        return true;
    }

    // The errors of opening a file for reading: a file of another format, and an exception on the way.
    static platform::Error unknownFormatError();
    static platform::Error exceptionError(const platform::Exception& exception);

    // Creates or empties the video file, creates its index and cursor files beside it and writes the header:
    // the fields both versions share, this version's own from byte 24 on, zeros up to the first record. The
    // header goes to the kernel at once and the periodic flushing starts.
    bool createFiles(const QString& filePath, XRVideoDimensions dimensions, bool cursorIsInFrames,
                     platform::Error* error);
    // The header's bytes from 24 on that only this version has; at most up to byte 60.
    virtual void writeVersionHeaderFields(MVBinaryStream& stream) const = 0;
    // Frames are written once and read back only after the recording: keeps them out of the page cache.
    void adviseNoCache();
    // Loads the index and, unless reindexing errors are ignored, checks that its last record can be read;
    // leaves the file at frame 0. An unfinished header takes the frame count and duration from the index.
    bool readFrameIndex(platform::Error* error);

    void readCursorInfo(XRRawVideoFrame& frame);
    // Bytes from the position to the end of the file as it was opened.
    std::uint64_t bytesLeft();
    // Skips `length` bytes, raising "<streamer> video file ended prematurely." past the file's end.
    void skip(std::uint64_t length);
    void dropWrittenPagesFromCache(bool all);
    void noteWriteError();

    QString m_filePath;
    std::shared_ptr<MVBinaryStream> m_fileStream;
    std::uint64_t m_fileStreamLength = 0;
    // Guards the writes of a frame's record, cursor record and index entry, the periodic flush and the length
    // query while writing.
    std::mutex m_fileLock;
    XRVideoDimensions m_dimensions;
    double m_duration = 0.0;
    std::uint32_t m_numberOfFrames = 0;
    bool m_cursorIsInFrames = false;
    std::uint32_t m_currentFrameIndex = 0;
    std::unique_ptr<XRFrameIndex> m_frameIndex;
    std::unique_ptr<XRCursorStreamer> m_cursorStreamer;
    bool m_ignoreReindexingError = false;
    bool m_writing = false;
    std::uint64_t m_cacheDroppedUpTo = 0;  // bytes of the file already pushed out and dropped from the cache
    std::uint64_t m_cacheFlushedUpTo = 0;  // bytes whose write-back has been started
    // The first errno of a flush made on the way (a seek, a cache step): stdio may drop the bytes it could not
    // write, so a later flush that succeeds would otherwise hide the loss.
    int m_deferredWriteErrno = 0;
    // Where the last record reported as written ends, in the video file and in the cursor file.
    std::uint64_t m_lastRecordEnd = 0;
    std::uint64_t m_lastCursorRecordEnd = 0;
    std::unique_ptr<XRPeriodicFlusher> m_flusher;  // while writing

private:
    // Creates or empties the video file and creates its index and cursor files beside it; the stream is left
    // at 0, little-endian, for the header.
    bool openFilesForWriting(const QString& filePath, XRVideoDimensions dimensions, bool cursorIsInFrames,
                             platform::Error* error);
    void writeHeader();
    // After a failed write: cuts the files to the frames that lie whole on the disk and makes the header count
    // them, so that the recording opens as it is instead of asking for a repair.
    void keepOnlyWhatReachedTheDisk();
    void startFlushing();
    void stopFlushing();
    // Writes the header's duration and frame count in place; 0 or the errno of the step that failed.
    int writeHeaderCounts(std::uint32_t numberOfFrames, double duration);
};
