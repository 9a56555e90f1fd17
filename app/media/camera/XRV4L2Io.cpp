#include "app/media/camera/XRV4L2Io.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace {

class KernelIo final : public XRV4L2Io
{
public:
    int open(const char* path, int flags) override { return ::open(path, flags | O_CLOEXEC); }
    int close(int fd) override { return ::close(fd); }
    int ioctl(int fd, unsigned long request, void* argument) override
    {
        // A signal arriving mid-call is no answer from the driver; ask again.
        int rc;
        do {
            rc = ::ioctl(fd, request, argument);
        } while (rc < 0 && errno == EINTR);
        return rc;
    }
    void* mmap(std::size_t length, int protection, int flags, int fd, off_t offset) override
    {
        return ::mmap(nullptr, length, protection, flags, fd, offset);
    }
    int munmap(void* address, std::size_t length) override { return ::munmap(address, length); }
    int poll(pollfd* fds, nfds_t count, int timeoutMs) override { return ::poll(fds, count, timeoutMs); }
};

std::mutex& currentMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<XRV4L2Io>& currentIo()
{
    static std::shared_ptr<XRV4L2Io> io;
    return io;
}

}  // namespace

std::shared_ptr<XRV4L2Io> XRV4L2Io::system()
{
    static const std::shared_ptr<XRV4L2Io> kernel = std::make_shared<KernelIo>();
    return kernel;
}

void XRV4L2Io::setCurrent(std::shared_ptr<XRV4L2Io> io)
{
    std::lock_guard<std::mutex> lock(currentMutex());
    currentIo() = std::move(io);
}

std::shared_ptr<XRV4L2Io> XRV4L2Io::current()
{
    std::lock_guard<std::mutex> lock(currentMutex());
    return currentIo() ? currentIo() : system();
}
