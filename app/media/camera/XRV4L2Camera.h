#pragma once

// One camera node opened for capture: its formats, the configuration lock, the chosen format and frame interval,
// and mmap streaming on a thread of its own. Frames are handed to the consumer on that thread, one at a time and
// in order, while the driver's buffer is held; the buffer goes back to the driver when the call returns, so a
// consumer slower than the camera makes the driver drop frames rather than memory grow.
//
// Main thread for everything but the frame and failure callbacks.

#include "app/media/camera/XRCaptureDeviceFormat.h"
#include "app/media/camera/XRV4L2Io.h"
#include "platform/Error.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// One captured picture as the driver filled it. Valid only during the frame callback.
struct XRCameraBuffer
{
    const std::uint8_t* data = nullptr;
    std::size_t bytes = 0;
    std::uint32_t codec = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bytesPerLine = 0;
    // Nanoseconds; CLOCK_MONOTONIC (our host time) when hasHostTime, else whatever clock the driver keeps.
    std::int64_t timestampNs = 0;
    bool hasHostTime = false;
    std::uint32_t sequence = 0;
};

class XRV4L2Camera
{
public:
    using FrameHandler = std::function<void(const XRCameraBuffer& buffer)>;
    // The camera stopped delivering for good: unplugged (ENODEV) or a driver failure. Called on the capture
    // thread, once, as its last act.
    using FailureHandler = std::function<void(const platform::Error& error)>;

    static constexpr int kBufferCount = 6;
    // Larger sides than any camera's (8K is 7680) are a driver's fault, not a format.
    static constexpr std::uint32_t kMaxDimension = 16384;

    // Null with *error (NSPOSIXErrorDomain, the errno of the refusal) when the node cannot be opened or cannot
    // stream video.
    static std::unique_ptr<XRV4L2Camera> open(const QString& devicePath, platform::Error* error);
    ~XRV4L2Camera();
    XRV4L2Camera(const XRV4L2Camera&) = delete;
    XRV4L2Camera& operator=(const XRV4L2Camera&) = delete;

    const QString& devicePath() const { return m_devicePath; }
    QString cardName() const { return m_cardName; }
    // In the driver's order; discrete intervals become ranges with one rate, stepwise ones a single range.
    const XRCaptureDeviceFormats& formats() const { return m_formats; }

    // The configuration lock is record priority on our open file: while we hold it no other program may change
    // the camera's format or stream from it. False with the errno (EBUSY: another program holds it).
    bool lockForConfiguration(platform::Error* error);
    void unlockForConfiguration();
    bool isLockedForConfiguration() const { return m_locked; }

    bool setActiveFormat(const XRCaptureDeviceFormat& format, platform::Error* error);
    bool setActiveFrameDuration(platform::MediaTime duration, platform::Error* error);
    // What the driver uses now: codec, size and the frame interval (invalid when it cannot say).
    XRCaptureDeviceFormat activeFormat() const;
    platform::MediaTime activeFrameDuration() const;

    bool startStreaming(FrameHandler frames, FailureHandler failure, platform::Error* error);
    // Joins the capture thread: no frame callback runs once this returns. Idempotent.
    void stopStreaming();
    bool isStreaming() const { return m_thread.joinable(); }

private:
    XRV4L2Camera() = default;
    bool xioctl(unsigned long request, void* argument) const;
    void enumerateFormats();
    void run();
    void releaseBuffers();

    std::shared_ptr<XRV4L2Io> m_io;
    QString m_devicePath;
    QString m_cardName;
    int m_fd = -1;
    int m_wakeFd = -1;  // an eventfd that ends the capture thread's wait
    bool m_locked = false;
    XRCaptureDeviceFormats m_formats;
    struct Mapping
    {
        void* address = nullptr;
        std::size_t length = 0;
    };
    std::vector<Mapping> m_buffers;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    FrameHandler m_frames;
    FailureHandler m_failure;
};
