#pragma once

#include "app/store/model/XRCursor.h"
#include "foundation/MVBinaryStream.h"
#include "platform/Error.h"

#include <QCache>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Writes and reads a recording's cursor files: `Cursor`, one record per video frame, and `CursorImages` in the
// same folder, each distinct cursor image stored once as TIFF data.
//
// Cursor, version 2 (little-endian): the magic 'CRS2' as a u32 (the bytes "2SRC"), then records of 41 bytes,
// or 45 when visible: kind u32 (1, or 257 when the cursor is drawn into the frame), timestamp f64, visible u8,
// scale, hot spot x, y, rectangle x, y, width, height (f32 each), and when visible the image number u32.
// CursorImages: entries of image number u32, length u32 and that many bytes of TIFF.
// Version 1 (read only): no magic; timestamp f64, kind u8 (0x80, 0x81 when drawn), has-image u8, hot spot and
// rectangle (f32), and with an image its bytes per row u16, three ignored bytes and a run-length coded row
// (u32 length, bytes) for each of the rectangle's rows.
//
// The files are outside input: damaged or hostile records give no cursor (or a cursor without image) and never
// make the reader allocate more than the file could hold or write past its buffers.
//
// One thread at a time: the writer on the frame-writing pipeline's write queue, a reader on its video reader's
// thread.
class XRCursorStreamer
{
public:
    static constexpr std::uint32_t kMagic = 0x43525332;  // 'CRS2'
    // The image number written for a visible cursor that has no image: reading it back finds no image.
    static constexpr std::uint32_t kNoImageID = 0xFFFFFFFF;

    // initForWritingToFilePath: creates (truncating) `Cursor` at the path and `CursorImages` beside it and
    // writes the magic. Null, logged, when either cannot be opened.
    static std::unique_ptr<XRCursorStreamer> createForWriting(const QString& cursorFilePath);
    // initForReadingFromFilePath: version 2 when the file starts with the magic (then CursorImages must open),
    // else version 1. Null, logged, when a file cannot be opened.
    static std::unique_ptr<XRCursorStreamer> createForReading(const QString& cursorFilePath);
    // A reader of the records alone, for rebuilding a frame index when `CursorImages` is gone: it walks the
    // records as createForReading's reader does, and its cursors have no image.
    static std::unique_ptr<XRCursorStreamer> createForReadingRecordsOnly(const QString& cursorFilePath);
    ~XRCursorStreamer();
    XRCursorStreamer(const XRCursorStreamer&) = delete;
    XRCursorStreamer& operator=(const XRCursorStreamer&) = delete;

    // Appends one record. A frame without a cursor still gets a record, of an invisible cursor, so that the
    // records stay one per frame and readers that read on from an indexed position stay in step.
    void addCursor(const XRCursor* cursor, double timestamp);
    // Hands what was written so far to the kernel (no sync), images first, so that no record on the disk names an
    // image that is not there. Answers the errno of the first write or flush of either file that failed so far
    // (0: none), which finish() reports too.
    int flush();
    // The checked end of writing: flushes, syncs and closes both files.
    bool finish(platform::Error* error);

    // The next record's cursor; none at the end of the file or for a damaged record.
    std::optional<XRCursor> readCursor();

    // Position in the `Cursor` file, as the frame index stores it.
    qint64 position();
    void setPosition(qint64 position);
    void goToFirstFrame();
    bool isVersion2() const { return m_isVersion2; }

    // The number of the image in CursorImages, writing it there the first time its smallest representation's
    // bytes are seen (by CRC-32). kNoImageID for an image without representations or one libtiff cannot write.
    std::uint32_t saveAndGetImageIDForImage(const platform::Image& image);
    // The image with that number, or null when it is not in the file or the file is damaged.
    std::shared_ptr<const platform::Image> cursorImageForID(std::uint32_t imageID);

    // The per-version bodies of addCursor and readCursor.
    void v2_addCursor(const XRCursor& cursor, double timestamp);
    std::optional<XRCursor> v2_readCursor();
    std::optional<XRCursor> v1_readCursor();

    static constexpr std::size_t kWorkBufferBytes = 65536;
    static constexpr int kReadCacheCount = 20;

private:
    XRCursorStreamer() = default;
    bool openFile(const QString& path, qint64 options, std::shared_ptr<MVBinaryStream>* stream,
                  platform::Error* error);

    struct WrittenImage {
        std::uint32_t imageID = 0;
        std::shared_ptr<const platform::Image> image;
    };

    std::shared_ptr<MVBinaryStream> m_mainFile;
    std::shared_ptr<MVBinaryStream> m_imageFile;
    QHash<std::uint32_t, WrittenImage> m_cursorImageWriteCache;  // by CRC-32 of the smallest representation
    QCache<std::uint32_t, std::shared_ptr<const platform::Image>> m_cursorImageReadCache{kReadCacheCount};
    std::uint32_t m_nextCursorID = 0;
    qint64 m_positionOfFirstFrameInMainFile = 0;
    bool m_isVersion2 = false;
    bool m_didReadCorruptCursorData = false;
    std::vector<std::uint8_t> m_compressedCursorData;
    std::vector<std::uint8_t> m_uncompressedCursorData;
};
