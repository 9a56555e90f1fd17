#pragma once

#include "app/store/video/PLRawPartialFrame.h"
#include "app/store/events/XRCursorStreamer.h"
#include "app/store/video/XRFrameIndex.h"
#include "app/store/video/XRFrameStreamer.h"
#include "foundation/MVBinaryStream.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

// Reads a recording's `Video` file for compositing and export: records one after another, each handed out as a
// frame whose pixels are not decoded yet (a PLRawPartialDirtyRectFrame for version 3, a PLRawPartialSampleFrame
// for version 4). The consumer seeks with gotoFrameIndex() and decides what to decode.
//
// Files are outside input: a damaged or cut record gives null, a rectangle outside the frame or a length the file
// cannot hold is left out, and nothing in a file ends the process.
//
// A reader is used by one thread at a time; the frames it hands out decode on other threads.
class PLFrameReader
{
public:
    // Error codes of the application's error domain.
    static constexpr qint64 kErrorUnsupportedFormat = -2001;
    // A record after the first whose time is at most this is zero bytes past the written data: the end.
    static constexpr double kZeroRecordTime = 0.001;

    // A reader for the file's version; -1101 for a file that is not a version-3 or version-4 video file.
    // `colorProfileData` is the recording's ICC profile (Info.plist); the version-4 reader ignores it.
    static std::unique_ptr<PLFrameReader> readerWithFilePath(const QString& filePath, const QByteArray& colorProfileData,
                                                             platform::Error* error);
    // A little-endian stream at 0 when the file is a video file of `expectedVersion` (0: any); -1101 otherwise.
    static std::shared_ptr<MVBinaryStream> openFilePathForReading(const QString& filePath, std::int32_t expectedVersion,
                                                                  platform::Error* error);

    virtual ~PLFrameReader();
    PLFrameReader(const PLFrameReader&) = delete;
    PLFrameReader& operator=(const PLFrameReader&) = delete;

    // The next record's frame; null at the end of the file or for a damaged record.
    virtual std::shared_ptr<PLRawPartialFrame> readFrame() = 0;
    // Positions the video and cursor files at the frame's records. Raises NSInternalInconsistencyException
    // ("_frameIndex is missing", "frameIndex is out of bounds") without an index or past its count.
    void gotoFrameIndex(std::uint32_t frameIndex);
    // Closes the video file and lets the cursor reader go.
    void close();

    double duration() const { return m_duration; }
    std::uint32_t numberOfFrames() const { return m_numberOfFrames; }
    XRVideoDimensions dimensions() const { return m_dimensions; }
    const XRFrameIndex* frameIndex() const { return m_frameIndex.get(); }
    bool cursorIsInFrames() const { return m_cursorIsInFrames; }
    virtual bool framesUseDirtyRects() const = 0;

protected:
    PLFrameReader() = default;

    // Opens the file, checks magic and version, and calls openForReading() with the stream at 0; exceptions
    // of the stream become error -2001.
    bool openFilePath(const QString& filePath, std::int32_t version, platform::Error* error);
    virtual bool openForReading(platform::Error* error) = 0;
    virtual const char* readerName() const = 0;

    // Shared steps of openForReading: the cursor reader beside the file, and the index with the frame count
    // reconciled against the header's.
    void openCursorReader();
    bool loadFrameIndex(platform::Error* error);
    // The next cursor record, and whether the frame's pixels contain the cursor.
    void readCursor(XRCursor* cursor, bool* cursorIsInBuffer);
    std::uint64_t bytesLeft();
    // Skips `length` bytes; raises past the end of the file.
    void skip(std::uint64_t length);

    QString m_filePath;
    std::shared_ptr<MVBinaryStream> m_fileStream;
    std::uint64_t m_fileStreamLength = 0;
    std::unique_ptr<XRFrameIndex> m_frameIndex;
    std::unique_ptr<XRCursorStreamer> m_cursorStreamer;
    std::uint64_t m_readMaxCompressedDataSize = 0;  // 0: no limit beyond the file's end
    double m_duration = 0.0;
    std::uint32_t m_numberOfFrames = 0;
    XRVideoDimensions m_dimensions;
    bool m_cursorIsInFrames = false;
};
