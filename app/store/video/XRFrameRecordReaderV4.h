#pragma once

#include "app/store/video/XRFrameStreamer.h"
#include "app/store/codec/XRVTFormatDescription.h"
#include "app/store/codec/XRVTSample.h"
#include "foundation/MVBinaryStream.h"
#include "platform/SampleBuffer.h"

#include <QByteArray>
#include <QRectF>

#include <cstdint>
#include <memory>
#include <vector>

// Parses version-4 video files for both of their readers, the streamer and the compositing reader: the header
// and each record up to its sample's bytes, which each reader keeps in memory of its own.
//
// Files are outside input: every length is checked against the bytes the file still holds before anything is
// read or taken for it. A reader is used by one thread at a time.
class XRFrameRecordReaderV4
{
public:
    static constexpr std::int32_t kTimescale = 30000;

    struct Header
    {
        XRVideoDimensions dimensions;
        double duration = 0.0;
        std::uint32_t numberOfFrames = 0;
        std::uint32_t videoCodec = 0;
        bool cursorIsInFrames = false;
    };

    struct Record
    {
        double timestamp = 0.0;
        QRectF globalCaptureRect;
        std::uint32_t flags = 0;
        bool hasSample = false;
        // With a sample only.
        XRVTFormatDescriptionRef formatDescription;
        XRVTSample::Attachments attachments;
        std::uint32_t sampleLength = 0;
    };

    // Reads the header from the start of `stream` and leaves the stream at the first record. Raises as the
    // stream does.
    static Header readHeader(MVBinaryStream& stream);

    // 0: no limit beyond the file's end.
    void setMaxCompressedLength(std::uint64_t length) { m_maxCompressedLength = length; }

    // Reads the next record up to its sample's bytes and leaves the stream there. False, after a log line, for a
    // length the file of `fileLength` bytes cannot hold, a sample past the decoder's limit or a damaged format
    // description. Raises as the stream does past the end of the file.
    bool readRecord(MVBinaryStream& stream, std::uint64_t fileLength, Record* record);

    // The sample of a record read by readRecord(): `data` holds its sampleLength bytes and `owner` keeps them.
    static std::shared_ptr<platform::SampleBuffer> makeSampleBuffer(const Record& record, const std::uint8_t* data,
                                                                    std::shared_ptr<const void> owner);

private:
    // Reads `length` bytes (already checked against the file) into m_scratch.
    void readScratch(MVBinaryStream& stream, std::uint32_t length);
    bool scratchEquals(const QByteArray& bytes) const;

    std::uint64_t m_maxCompressedLength = 0;
    // The records of one file share their format description, and most repeat the attachments of the record
    // before: each is parsed once and kept with the bytes it came from, which each record's bytes (read into one
    // reused buffer) are compared with.
    std::vector<char> m_scratch;
    QByteArray m_lastExtensions;
    XRVTFormatDescriptionRef m_lastFormatDescription;
    QByteArray m_lastAttachmentBytes;
    XRVTSample::Attachments m_lastAttachments;
};
