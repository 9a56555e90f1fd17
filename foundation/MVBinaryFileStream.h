#pragma once

#include "foundation/MVBinaryStream.h"

#include <cstdio>
#include <memory>

// A binary stream over a file, through stdio's buffered streams: every typed access is one stdio call, so the
// buffering carries small reads and writes. Made through MVBinaryStream::createWithFilePath().
//
// open() modes: read and write → "w+b" (created or truncated), read → "rb", write → "wb" (created or
// truncated), neither → refused with EINVAL. The descriptor is close-on-exec, so the processes we start do not
// inherit open recording files.
class MVBinaryFileStream final : public MVBinaryStream
{
public:
    explicit MVBinaryFileStream(const QString& filePath);
    ~MVBinaryFileStream() override;

    const QString& filePath() const { return m_filePath; }

    bool open(qint64 options, platform::Error* error) override;
    void close() override;
    void flush() override;
    bool finish(platform::Error* error) override;
    std::FILE* file() const override { return m_file.get(); }
    std::shared_ptr<const QByteArray> data() const override { return nullptr; }
    bool isEndOfFile() override;
    qint64 lastErrorCode() const override;
    int firstWriteError() const override { return m_firstFlushError; }
    std::uint64_t length() override;
    void setLength(std::uint64_t length) override;
    qint64 position() override;
    void setPosition(qint64 position) override;
    std::uint64_t writeData(const void* bytes, std::uint64_t length) override;
    std::uint64_t readData(void* buffer, std::uint64_t length) override;

private:
    struct FileClose {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    std::FILE* requireFile() const;
    void noteFlushError();

    QString m_filePath;
    std::unique_ptr<std::FILE, FileClose> m_file;
    bool m_openForWriting = false;
    qint64 m_lastErrorCode = 0;
    int m_firstFlushError = 0;  // the errno of the first failed write or flush since open(), which finish() reports
};
