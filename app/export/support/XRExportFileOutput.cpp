#include "app/export/support/XRExportFileOutput.h"

#include "app/export/support/XRExportErrors.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kIOBufferBytes = 1 << 16;

}  // namespace

bool XRExportFileOutput::open(AVFormatContext* muxer, platform::Error* error)
{
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (m_fd < 0)
        return platform::fail(error, XRExportErrors::errorForErrno(errno, m_path));
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIOBufferBytes));
    AVIOContext* pb = buffer ? avio_alloc_context(buffer, kIOBufferBytes, 1, this, read, write, seek) : nullptr;
    if (!pb) {
        av_free(buffer);
        return platform::fail(error, XRExportErrors::errorForErrno(ENOMEM, m_path));
    }
    muxer->pb = pb;
    muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
}

int XRExportFileOutput::write(void* opaque, std::uint8_t* data, int size)
{
    auto* self = static_cast<XRExportFileOutput*>(opaque);
    const WriteFunction hook = self->m_writeFunction ? self->m_writeFunction() : WriteFunction();
    int done = 0;
    while (done < size) {
        const ssize_t n = hook ? hook(self->m_fd, data + done, size_t(size - done))
                               : ::write(self->m_fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int saved = n < 0 ? errno : ENOSPC;
            if (!self->m_ioErrno)
                self->m_ioErrno = saved;
            return AVERROR(saved);
        }
        done += int(n);
    }
    return size;
}

int XRExportFileOutput::read(void* opaque, std::uint8_t* data, int size)
{
    auto* self = static_cast<XRExportFileOutput*>(opaque);
    ssize_t n;
    do
        n = ::read(self->m_fd, data, size_t(size));
    while (n < 0 && errno == EINTR);
    return n < 0 ? AVERROR(errno) : n == 0 ? AVERROR_EOF : int(n);
}

std::int64_t XRExportFileOutput::seek(void* opaque, std::int64_t offset, int whence)
{
    auto* self = static_cast<XRExportFileOutput*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(self->m_fd, &st) == 0 ? std::int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(self->m_fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : std::int64_t(at);
}

platform::Error XRExportFileOutput::errorForStatus(int status) const
{
    return m_ioErrno ? XRExportErrors::errorForErrno(m_ioErrno, m_path) : XRExportErrors::errorForAVStatus(status, m_path);
}

void XRExportFileOutput::close(bool removeFile)
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        if (removeFile)
            ::unlink(QFile::encodeName(m_path).constData());
    }
}

int XRExportFileOutput::closeReportingErrno()
{
    if (m_fd < 0)
        return 0;
    const int rc = ::close(m_fd);
    m_fd = -1;
    return rc != 0 ? errno : 0;
}
