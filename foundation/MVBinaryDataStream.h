#pragma once

#include "foundation/MVBinaryStream.h"

#include <memory>

// A binary stream over a byte buffer in memory. Made through MVBinaryStream::createWithData().
//
// The buffer is a QByteArray held by shared pointer, shared with the caller rather than copied: the frame
// compressors build each record straight into a pooled, growable buffer that keeps its capacity across
// frames, and the caller sees every write. A shared_ptr to const marks a buffer the stream must not change
// (data handed to a reader); a write open swaps it for the stream's own copy, which QByteArray's implicit
// sharing defers until the first write actually changes a byte.
//
// Writes at the position overwrite, at the end append; growth fills only the bytes not written (setLength()
// and setPosition() past the end fill with zeros). The position is not reset by open().
class MVBinaryDataStream final : public MVBinaryStream
{
public:
    explicit MVBinaryDataStream(std::shared_ptr<QByteArray> data);
    explicit MVBinaryDataStream(std::shared_ptr<const QByteArray> data);

    bool open(qint64 options, platform::Error* error) override;
    void close() override {}
    void flush() override {}
    bool finish(platform::Error*) override { return true; }
    std::FILE* file() const override { return nullptr; }
    std::shared_ptr<const QByteArray> data() const override { return m_data; }
    bool isEndOfFile() override { return m_position == length(); }
    qint64 lastErrorCode() const override { return 0; }
    std::uint64_t length() override { return m_data ? std::uint64_t(m_data->size()) : 0; }
    void setLength(std::uint64_t length) override;
    qint64 position() override { return qint64(m_position); }
    void setPosition(qint64 position) override;
    std::uint64_t writeData(const void* bytes, std::uint64_t length) override;
    std::uint64_t readData(void* buffer, std::uint64_t length) override;

private:
    // Raises when there is no buffer or the stream may not change it.
    QByteArray& writableBuffer();
    // Grows the buffer to `length` bytes, zero-filled when `zeroFill`, else leaving the new bytes for the
    // caller to overwrite.
    static void grow(QByteArray& buffer, std::uint64_t length, bool zeroFill);

    std::shared_ptr<const QByteArray> m_data;    // the buffer read from
    std::shared_ptr<QByteArray> m_writableData;  // the same buffer when it may be written, else null
    std::uint64_t m_position = 0;
};
