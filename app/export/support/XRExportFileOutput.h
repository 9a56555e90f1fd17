#pragma once

// The file an export writer's muxer writes: opened exclusively (an existing file is an error, a link is never
// followed), written through our own I/O callbacks so that a full disk, a file-size limit or a failing device
// reach the writer's error with the errno the first failing write met, and closed or removed at the end.
//
// Used from one thread at a time: the writer's, or its muxing thread once writing.

#include "platform/Error.h"
#include "platform/FFmpeg.h"

#include <QString>

#include <sys/types.h>

#include <functional>


class XRExportFileOutput
{
public:
    // What write(2) returns, with errno; a test's failing device.
    using WriteFunction = std::function<ssize_t(int fd, const void* data, size_t size)>;
    // Asked at every write for the function to write with; an empty one writes with write(2).
    using WriteFunctionSource = WriteFunction (*)();

    explicit XRExportFileOutput(const QString& path, WriteFunctionSource writeFunction = nullptr)
        : m_path(path), m_writeFunction(writeFunction)
    {
    }
    ~XRExportFileOutput() { close(false); }
    XRExportFileOutput(const XRExportFileOutput&) = delete;
    XRExportFileOutput& operator=(const XRExportFileOutput&) = delete;

    // Opens the file and hands the muxer our I/O, which a platform::av::CustomIOFormatPtr frees with the muxer.
    // False with the errno's error; a file opened before the I/O could not be made stays open for the caller to
    // close and remove.
    bool open(AVFormatContext* muxer, platform::Error* error);
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // The first errno a write met; 0 while none failed.
    int ioErrno() const { return m_ioErrno; }
    // The error of a failed muxer call: the errno a write met when one did, else the FFmpeg status's.
    platform::Error errorForStatus(int status) const;
    // Closes the file (when open) and with `removeFile` removes it.
    void close(bool removeFile);
    // Closes the file (when open) and answers close(2)'s errno, 0 when it closed.
    int closeReportingErrno();

private:
    static int write(void* opaque, std::uint8_t* data, int size);
    static int read(void* opaque, std::uint8_t* data, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);

    QString m_path;
    WriteFunctionSource m_writeFunction = nullptr;
    int m_fd = -1;
    int m_ioErrno = 0;
};
