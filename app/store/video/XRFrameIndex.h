#pragma once

#include "foundation/MVBinaryStream.h"
#include "platform/Error.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// Frame flags, as the frame index stores them.
inline constexpr std::uint32_t XRFrameFlagKeyFrame = 1u << 0;   // the image is complete by itself
inline constexpr std::uint32_t XRFrameFlagUnchanged = 1u << 1;  // no dirty rectangles: repeats the previous image

// One entry of the index, whatever the file's version.
struct XRFrameIndexInfo {
    std::uint64_t frameIndex = 0;
    double timestamp = 0.0;  // recording time, seconds
    std::uint32_t flags = 0;
    std::uint64_t framePosition = 0;   // offset of the frame's record in the video file
    std::uint64_t cursorPosition = 0;  // offset of its cursor record in the `Cursor` file
};

// `Video.index`, the table beside a recording's video file that says where each frame's record and cursor
// record start. No header: fixed-size little-endian entries, one per frame in frame order. Version 3 (written
// and read): u32 frame number, f64 timestamp, u32 flags, u64 frame position, u64 cursor position, 32 bytes.
// Version 2 (read only): u32 frame number, u64 frame position, f64 timestamp, u32 flags, 24 bytes.
//
// An index is either written (entries appended while recording, on the pipeline's write queue) or loaded (the
// whole table read into memory, the file closed). No lock: a writing index has one thread; a loaded index is
// read-only and may be queried from any thread.
class XRFrameIndex
{
public:
    static constexpr std::uint64_t kVersion3EntrySize = 32;
    static constexpr std::uint64_t kVersion2EntrySize = 24;
    // The largest index loaded: 1 GiB holds over 150 hours at 60 frames a second. A larger file is damage, and
    // reads as an index that must be rebuilt rather than as a demand for that much memory.
    static constexpr std::uint64_t kMaxFileBytes = std::uint64_t(1) << 30;

    // Error codes of the application's error domain.
    static constexpr qint64 kErrorCannotCreate = -1001;
    static constexpr qint64 kErrorCannotOpen = -1002;
    static constexpr qint64 kErrorReindexingFailed = -1003;
    static constexpr qint64 kErrorInconsistent = -1004;

    // initForWritingToFilePath: creates or empties the file. Null with -1001 when it cannot be opened.
    static std::unique_ptr<XRFrameIndex> createForWriting(const QString& filePath, platform::Error* error);
    // initWithFilePath:version: loads the whole table (version 2 or 3). Null with -1002 when the file cannot be
    // opened, -1004 when it cannot be loaded.
    static std::unique_ptr<XRFrameIndex> createWithFilePath(const QString& filePath, int version,
                                                           platform::Error* error);
    // An index without entries and without a file: what a missing index stands for while it is rebuilt.
    static std::unique_ptr<XRFrameIndex> createEmpty();
    ~XRFrameIndex();
    XRFrameIndex(const XRFrameIndex&) = delete;
    XRFrameIndex& operator=(const XRFrameIndex&) = delete;

    // Appends one version-3 entry through the stream's buffering: a full disk shows at finish().
    void addFrameIndex(std::uint32_t frameIndex, double timestamp, std::uint32_t flags, std::uint64_t framePosition,
                       std::uint64_t cursorPosition);
    // Hands the entries written so far to the kernel (no sync). Answers the errno of the first write or flush
    // that failed so far (0: none), which finish() reports too.
    int flush();
    // Closes the file without reporting; nothing for a loaded index.
    void close();
    // The checked end of writing: flushes, syncs and closes, and says whether every entry reached the disk.
    bool finish(platform::Error* error);

    std::uint64_t numberOfFrames() const { return m_numberOfFrames; }
    // Raises NSInternalInconsistencyException "frameIndex is out of bounds" for an index not below the count.
    XRFrameIndexInfo frameInfoAtIndex(std::uint64_t index) const;

    // The time lookups and the key-frame lookup are meant for an index with entries; on an empty one they
    // answer 0. A hint not below the count is taken as 0 (visible) or as "past the end" (nearest).
    //
    // The frame shown at `time`: the last entry whose timestamp is at most `time`, searching forward from the
    // hint when its entry is not later than `time`.
    std::uint64_t indexOfFrameVisibleAtTime(double time, std::uint64_t hint) const;
    // The entry whose timestamp is nearest `time`, searching forward from the hint (NSNotFound: from the start);
    // a tie gives the later entry. `exactTime` receives that entry's timestamp.
    std::uint64_t indexOfFrameNearestTime(double time, std::uint64_t hint, double* exactTime = nullptr) const;
    // The nearest entry at or before `frameIndex` with the key-frame flag; 0 when there is none.
    std::uint64_t indexOfKeyframeBeforeFrameIndex(std::uint64_t frameIndex) const;

    int version() const { return m_version; }

    // The -1004 error that marks a recording for repair; a null reason leaves the failure reason out.
    static platform::Error inconsistencyError(const QString& failureReason);

private:
    XRFrameIndex() = default;
    bool loadVersion3();
    bool loadVersion2();
    // Whole entries of `entrySize` bytes between the position and the file's end.
    std::uint64_t wholeEntriesLeft(std::uint64_t entrySize);

    int m_version = 3;
    std::shared_ptr<MVBinaryStream> m_fileStream;  // while writing, and while loading
    std::vector<XRFrameIndexInfo> m_frameIndex;
    std::uint64_t m_numberOfFrames = 0;
};
