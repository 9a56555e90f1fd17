#pragma once

// The one door through which every V4L2 call passes: open, ioctl, mmap, munmap, poll and close of a camera node.
// The kernel answers by default; a test installs a scripted camera that answers the same requests with the same
// structures, so our ioctls, buffer handling, decoding and encoding run unchanged without a driver.
//
// Failures return -1 (MAP_FAILED for mmap) with errno set, as the system calls do. Thread-safe.

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>

class XRV4L2Io
{
public:
    virtual ~XRV4L2Io() = default;
    virtual int open(const char* path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual void* mmap(std::size_t length, int protection, int flags, int fd, off_t offset) = 0;
    virtual int munmap(void* address, std::size_t length) = 0;
    virtual int poll(pollfd* fds, nfds_t count, int timeoutMs) = 0;

    // What cameras opened from now on use; null puts the kernel back. Cameras already open keep theirs.
    static void setCurrent(std::shared_ptr<XRV4L2Io> io);
    static std::shared_ptr<XRV4L2Io> current();
    static std::shared_ptr<XRV4L2Io> system();
};
