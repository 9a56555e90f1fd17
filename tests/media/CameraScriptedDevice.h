#pragma once

// An in-process camera behind the V4L2 seam: it answers our ioctls with the real structures (capabilities,
// formats, sizes and intervals, priority, format and rate, mmap buffers, queueing and streaming) and fills its
// buffers with generated YUYV or MJPEG pictures when the test says so (deliver) or at the frame rate of the chosen
// format (startRealTime). A picture carries its frame number as sixteen squares along its top and is white when
// it is a flash. Unplugging makes the next request fail with ENODEV, as a driver does.
//
// Other file descriptors pass to the kernel untouched. Thread-safe.

#include "app/media/camera/XRCaptureDeviceFormat.h"
#include "app/media/camera/XRV4L2Io.h"
#include "platform/CaptureDevices.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

class CameraScriptedDevice : public XRV4L2Io, public std::enable_shared_from_this<CameraScriptedDevice>
{
public:
    struct Options
    {
        QString devicePath = QStringLiteral("/dev/scripted-video0");
        QString uniqueID = QStringLiteral("usb-scripted-1");
        QString name = QStringLiteral("Scripted Camera");
        XRCaptureDeviceFormats formats;
        bool monotonicStamps = true;
        int bufferCount = 6;  // the most the driver hands out
        // When set, pictures repeat with this period and are drawn (and compressed) once each: the benchmark's
        // camera costs a copy per frame, not a drawing.
        int pictureCycle = 0;
    };

    // A format with one discrete rate per entry of `rates` (frames per second).
    static XRCaptureDeviceFormat format(std::uint32_t codec, std::int32_t width, std::int32_t height,
                                        std::vector<int> rates);

    explicit CameraScriptedDevice(Options options);
    ~CameraScriptedDevice() override;

    platform::CaptureDevice device() const;

    // Fills the next buffer the reader queued with picture `frameNumber`, stamped `timestampNs`. False, and the
    // picture is lost as a driver loses it, when no buffer is queued or the camera does not stream.
    bool deliver(std::int64_t timestampNs, std::uint32_t frameNumber, bool flash = false);
    // Waits until the reader has queued a buffer again (up to `timeoutMs`).
    bool waitForQueuedBuffer(int timeoutMs = 10000);
    // Waits until the reader has taken every delivered picture and handed its buffer back: it is done with them.
    bool waitUntilIdle(int timeoutMs = 10000);
    // Delivers at the active format's rate, stamped with CLOCK_MONOTONIC, until stopRealTime().
    void startRealTime();
    // In real time, the first picture stamped at or after `atNs` is a flash.
    void scheduleFlash(std::int64_t atNs) { m_flashAtNs = atNs; }
    void stopRealTime();
    void unplug();

    bool isStreaming() const;
    // Whether any open file holds record priority (the configuration lock).
    bool isLockedForRecording() const;
    int openFileCount() const;
    XRCaptureDeviceFormat activeFormat() const;
    // Picture `number` of the active format as it is delivered (YUYV bytes or one JPEG).
    std::vector<std::uint8_t> cycledPicture(std::uint32_t number);
    std::uint32_t activeIntervalNumerator() const;
    std::uint32_t activeIntervalDenominator() const;
    std::uint64_t picturesDelivered() const { return m_delivered.load(); }
    std::uint64_t picturesLost() const { return m_lost.load(); }
    std::int64_t flashTimestampNs() const { return m_flashTimestampNs.load(); }

    // Holds record priority from "another program" (an open file of the test's own).
    int openAsAnotherProgram();

    // XRV4L2Io
    int open(const char* path, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    void* mmap(std::size_t length, int protection, int flags, int fd, off_t offset) override;
    int munmap(void* address, std::size_t length) override;
    int poll(pollfd* fds, nfds_t count, int timeoutMs) override;

private:
    struct Buffer
    {
        std::vector<std::uint8_t> memory;
        std::uint32_t bytesUsed = 0;
        bool queued = false;
        bool filled = false;
        std::int64_t timestampNs = 0;
        std::uint32_t sequence = 0;
    };
    int ioctlLocked(int fd, unsigned long request, void* argument, std::unique_lock<std::mutex>& lock);
    void makePicture(Buffer& buffer, std::uint32_t frameNumber, bool flash);
    std::size_t bufferBytes() const;

    const Options m_options;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex.
    std::map<int, int> m_priorities;  // open file → its priority
    int m_recordHolder = -1;
    int m_streamingFd = -1;
    bool m_unplugged = false;
    bool m_streaming = false;
    std::size_t m_formatIndex = 0;
    std::uint32_t m_intervalNumerator = 1;
    std::uint32_t m_intervalDenominator = 30;
    std::vector<Buffer> m_buffers;
    std::vector<std::uint32_t> m_filledOrder;
    std::uint32_t m_sequence = 0;
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_pictureCache;  // pictureCycle's pictures, by number
    std::vector<std::uint8_t> m_jpegCache;
    std::uint32_t m_jpegCacheFrame = UINT32_MAX;
    bool m_jpegCacheFlash = false;

    std::thread m_realTime;
    std::atomic<bool> m_realTimeRunning{false};
    std::atomic<std::uint64_t> m_delivered{0};
    std::atomic<std::uint64_t> m_lost{0};
    std::atomic<std::int64_t> m_flashTimestampNs{0};
    std::atomic<std::int64_t> m_flashAtNs{0};
};
