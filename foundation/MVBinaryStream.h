#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

// Option bits of MVBinaryStream::open(). The byte order is little-endian unless BigEndian is set without
// LittleEndian. Read and write together truncate a file: there is no update-in-place mode.
inline constexpr qint64 MVBinaryStreamOpenRead = 2;
inline constexpr qint64 MVBinaryStreamOpenWrite = 4;
inline constexpr qint64 MVBinaryStreamOpenLittleEndian = 8;
inline constexpr qint64 MVBinaryStreamOpenBigEndian = 16;

// Names of the platform::Exception raised by reads; readers compare a caught exception's name() with them.
// A read that runs out of bytes raises the first, with the reason "MVBinaryStream reached EOF"; any other
// failed read of a file raises the second, with the reason "Error <errno> when reading" and the user info
// {"errno": <errno>}. Using a stream without a file or buffer raises NSInternalInconsistencyException.
inline const QString MVBinaryStreamEndOfStreamException = QStringLiteral("MVBinaryStreamEndOfStreamException");
inline const QString MVBinaryStreamReadErrorException = QStringLiteral("MVBinaryStreamReadErrorException");

// The byte layer under every binary file of a recording and under the frame records built in memory: typed,
// positioned access to fixed-width integers, IEEE floats, one-byte booleans, raw bytes and length-prefixed
// UTF-8 strings, in the byte order chosen at open() (big-endian until then).
//
// Two concrete streams stand behind this interface and are made only through the factories: a file through
// stdio (MVBinaryFileStream) and a byte buffer in memory (MVBinaryDataStream).
//
// Reads that cannot be satisfied raise (see above); writes raise nothing and leave their errno in
// lastErrorCode() and, for the first failure, in firstWriteError(). Because stdio buffers, a full disk usually shows only when the buffer is written out, so a
// writer must end with finish(), which flushes, syncs and closes and reports what went wrong; close() and the
// destructor report nothing.
//
// No lock: one thread at a time, the thread of the reader or writer that owns the stream.
class MVBinaryStream
{
public:
    // A closed file stream for `filePath`; a null path is a broken invariant and ends the process.
    static std::shared_ptr<MVBinaryStream> createWithFilePath(const QString& filePath);
    // A stream over the caller's buffer, shared, not copied: writes land in the caller's QByteArray (growing
    // it), so a pooled record buffer is filled in place and keeps its capacity from frame to frame (shrink it
    // with setLength(0) or QByteArray::resize(0), never clear(), which frees it).
    static std::shared_ptr<MVBinaryStream> createWithData(std::shared_ptr<QByteArray> data);
    // A stream over a buffer the stream may not change: it reads, and becomes writable only through an
    // open() with the write bit, which gives it its own copy (data() then answers the copy). Until then writes,
    // setLength() and setPosition() past the end raise NSInternalInconsistencyException.
    static std::shared_ptr<MVBinaryStream> createWithData(std::shared_ptr<const QByteArray> data);
    // A data stream without a buffer: every read and write raises "MVBinaryDataStream has no data".
    static std::shared_ptr<MVBinaryStream> createWithData(std::nullptr_t);

    virtual ~MVBinaryStream();
    MVBinaryStream(const MVBinaryStream&) = delete;
    MVBinaryStream& operator=(const MVBinaryStream&) = delete;

    // Sets the byte order from the option bits and opens (a file stream closes first). A file stream answers
    // false with an NSPOSIXErrorDomain error when the file cannot be opened; opened for reading only, it also
    // refuses anything but a regular file (EINVAL), so a device or FIFO in a package is never read. A data
    // stream always succeeds.
    virtual bool open(qint64 options, platform::Error* error) = 0;
    virtual void close() = 0;
    virtual void flush() = 0;
    // The checked end of writing: flushes, syncs to the disk and closes. Returns false with an
    // NSCocoaErrorDomain file-write error (640 for a full disk) whose underlying error keeps the errno when any
    // step fails, or when an earlier flush() failed (its bytes may be lost); the stream is closed either way.
    // True for a data stream and for a closed file stream.
    virtual bool finish(platform::Error* error) = 0;

    // The stdio handle of a file stream (null while closed, and for a data stream): for reaching the file
    // descriptor, for example to turn off file-system caching.
    virtual std::FILE* file() const = 0;
    // The buffer of a data stream (null for a file stream).
    virtual std::shared_ptr<const QByteArray> data() const = 0;

    virtual bool isEndOfFile() = 0;
    // The errno of the last file operation, 0 after a successful one, -1 while no file is open; always 0 for
    // a data stream.
    virtual qint64 lastErrorCode() const = 0;
    // The errno of the first write or flush that failed since open(), 0 while none has; it stays once set,
    // since stdio drops what it buffered when a write fails and a later write can then seem to succeed.
    virtual int firstWriteError() const { return 0; }
    virtual std::uint64_t length() = 0;
    // Data streams only (growth fills with zero bytes); a file stream raises NSInvalidArgumentException.
    virtual void setLength(std::uint64_t length) = 0;
    virtual qint64 position() = 0;
    virtual void setPosition(qint64 position) = 0;
    void offsetPosition(qint64 delta);

    bool isLittleEndian() const { return m_littleEndian; }
    void setLittleEndian(bool littleEndian) { m_littleEndian = littleEndian; }

    // Raw bytes, never reordered. writeData() answers how many bytes were written; readData() reads exactly
    // `length` bytes or raises.
    virtual std::uint64_t writeData(const void* bytes, std::uint64_t length) = 0;
    virtual std::uint64_t readData(void* buffer, std::uint64_t length) = 0;
    // A new buffer of `length` bytes read from the stream. Counts read from files are outside input: a buffer
    // grows only as bytes arrive, so a bogus count ends in the end-of-stream exception, not a huge allocation.
    QByteArray readDataOfLength(std::uint64_t length);

    // Written as 1 for true and 0 for false; any non-zero byte reads as true.
    void writeBool(bool value);
    void writeInt8(std::int8_t value);
    void writeUInt8(std::uint8_t value);
    void writeInt16(std::int16_t value);
    void writeUInt16(std::uint16_t value);
    void writeInt32(std::int32_t value);
    void writeUInt32(std::uint32_t value);
    void writeInt64(std::int64_t value);
    void writeUInt64(std::uint64_t value);
    void writeFloat(float value);
    void writeDouble(double value);

    bool readBool();
    std::int8_t readInt8();
    std::uint8_t readUInt8();
    std::int16_t readInt16();
    std::uint16_t readUInt16();
    std::int32_t readInt32();
    std::uint32_t readUInt32();
    std::int64_t readInt64();
    std::uint64_t readUInt64();
    float readFloat();
    double readDouble();

    // A Bool presence flag, a UInt32 byte count, then the UTF-8 bytes without terminator. A null QString is
    // "absent": 00 00 00 00 00; the empty string is 01 00 00 00 00.
    void writeString(const QString& string);
    // Null for an absent string or bytes that are not valid UTF-8; a non-null empty string for count 0.
    QString readString();

protected:
    MVBinaryStream() = default;
    static bool littleEndianFromOptions(qint64 options);

private:
    template <typename T>
    void writeValue(T value);
    template <typename T>
    T readValue();

    bool m_littleEndian = false;
};
