#include "app/media/camera/XRV4L2Camera.h"

#include "platform/Log.h"

#include <QFile>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

platform::Error posixError(int code, const QString& what)
{
    return platform::Error::posix(code, what);
}

platform::MediaTime durationOf(const v4l2_fract& interval)
{
    return interval.denominator > 0 ? platform::MediaTime(std::int64_t(interval.numerator), std::int32_t(interval.denominator))
                                    : platform::MediaTime();
}

}  // namespace

std::unique_ptr<XRV4L2Camera> XRV4L2Camera::open(const QString& devicePath, platform::Error* error)
{
    std::unique_ptr<XRV4L2Camera> camera(new XRV4L2Camera);
    camera->m_io = XRV4L2Io::current();
    camera->m_devicePath = devicePath;
    camera->m_fd = camera->m_io->open(QFile::encodeName(devicePath).constData(), O_RDWR | O_NONBLOCK);
    if (camera->m_fd < 0)
        return platform::fail(error, posixError(errno, QStringLiteral("Opening %1").arg(devicePath))), nullptr;
    v4l2_capability capability{};
    if (!camera->xioctl(VIDIOC_QUERYCAP, &capability))
        return platform::fail(error, posixError(errno, QStringLiteral("Asking %1 what it is").arg(devicePath))), nullptr;
    const std::uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                                : capability.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
        return platform::fail(error, posixError(ENODEV, QStringLiteral("%1 does not stream video").arg(devicePath))),
               nullptr;
    camera->m_cardName = QString::fromUtf8(reinterpret_cast<const char*>(capability.card),
                                           int(strnlen(reinterpret_cast<const char*>(capability.card), sizeof capability.card)));
    camera->m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (camera->m_wakeFd < 0)
        return platform::fail(error, posixError(errno, QStringLiteral("eventfd"))), nullptr;
    camera->enumerateFormats();
    return camera;
}

XRV4L2Camera::~XRV4L2Camera()
{
    stopStreaming();
    unlockForConfiguration();
    if (m_fd >= 0)
        m_io->close(m_fd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool XRV4L2Camera::xioctl(unsigned long request, void* argument) const
{
    return m_io->ioctl(m_fd, request, argument) >= 0;
}

void XRV4L2Camera::enumerateFormats()
{
    for (std::uint32_t f = 0;; ++f) {
        v4l2_fmtdesc description{};
        description.index = f;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (!xioctl(VIDIOC_ENUM_FMT, &description))
            break;
        for (std::uint32_t s = 0;; ++s) {
            v4l2_frmsizeenum size{};
            size.index = s;
            size.pixel_format = description.pixelformat;
            if (!xioctl(VIDIOC_ENUM_FRAMESIZES, &size) || size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                break;  // stepwise sizes belong to capture cards, not cameras: their fixed sizes are what we list
            // The driver's answer is outside input: a size no picture can have is not offered, so it can never
            // be chosen and reach the decoder or the encoder.
            if (size.discrete.width == 0 || size.discrete.height == 0 || size.discrete.width > kMaxDimension
                || size.discrete.height > kMaxDimension)
                continue;
            XRCaptureDeviceFormat format;
            format.codec = description.pixelformat;
            format.width = std::int32_t(size.discrete.width);
            format.height = std::int32_t(size.discrete.height);
            for (std::uint32_t i = 0;; ++i) {
                v4l2_frmivalenum interval{};
                interval.index = i;
                interval.pixel_format = description.pixelformat;
                interval.width = size.discrete.width;
                interval.height = size.discrete.height;
                if (!xioctl(VIDIOC_ENUM_FRAMEINTERVALS, &interval))
                    break;
                if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
                    const platform::MediaTime d = durationOf(interval.discrete);
                    if (d.isValid() && d.value() > 0)
                        format.videoSupportedFrameRateRanges.push_back(XRFrameRateRange::fromDurations(d, d));
                    continue;
                }
                const platform::MediaTime shortest = durationOf(interval.stepwise.min);
                const platform::MediaTime longest = durationOf(interval.stepwise.max);
                if (shortest.isValid() && longest.isValid() && shortest.value() > 0)
                    format.videoSupportedFrameRateRanges.push_back(XRFrameRateRange::fromDurations(shortest, longest));
                break;
            }
            m_formats.push_back(std::move(format));
        }
    }
}

bool XRV4L2Camera::lockForConfiguration(platform::Error* error)
{
    if (m_locked)
        return true;
    v4l2_priority priority = V4L2_PRIORITY_RECORD;
    if (!xioctl(VIDIOC_S_PRIORITY, &priority))
        return platform::fail(error, posixError(errno, QStringLiteral("Taking %1 for recording").arg(m_devicePath)));
    m_locked = true;
    return true;
}

void XRV4L2Camera::unlockForConfiguration()
{
    if (!m_locked)
        return;
    v4l2_priority priority = V4L2_PRIORITY_DEFAULT;
    xioctl(VIDIOC_S_PRIORITY, &priority);
    m_locked = false;
}

bool XRV4L2Camera::setActiveFormat(const XRCaptureDeviceFormat& format, platform::Error* error)
{
    v4l2_format wanted{};
    wanted.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    wanted.fmt.pix.width = std::uint32_t(format.width);
    wanted.fmt.pix.height = std::uint32_t(format.height);
    wanted.fmt.pix.pixelformat = format.codec;
    wanted.fmt.pix.field = V4L2_FIELD_NONE;
    if (!xioctl(VIDIOC_S_FMT, &wanted))
        return platform::fail(error, posixError(errno, QStringLiteral("Setting the format of %1").arg(m_devicePath)));
    return true;
}

bool XRV4L2Camera::setActiveFrameDuration(platform::MediaTime duration, platform::Error* error)
{
    if (!duration.isNumeric() || duration.value() <= 0)
        return true;
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parameters.parm.capture.timeperframe.numerator = std::uint32_t(duration.value());
    parameters.parm.capture.timeperframe.denominator = std::uint32_t(duration.timescale());
    if (!xioctl(VIDIOC_S_PARM, &parameters))
        return platform::fail(error, posixError(errno, QStringLiteral("Setting the frame rate of %1").arg(m_devicePath)));
    return true;
}

XRCaptureDeviceFormat XRV4L2Camera::activeFormat() const
{
    v4l2_format current{};
    current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    XRCaptureDeviceFormat format;
    if (!xioctl(VIDIOC_G_FMT, &current))
        return format;
    format.codec = current.fmt.pix.pixelformat;
    format.width = std::int32_t(current.fmt.pix.width);
    format.height = std::int32_t(current.fmt.pix.height);
    for (const XRCaptureDeviceFormat& listed : m_formats)
        if (listed.codec == format.codec && listed.width == format.width && listed.height == format.height)
            format.videoSupportedFrameRateRanges = listed.videoSupportedFrameRateRanges;
    return format;
}

platform::MediaTime XRV4L2Camera::activeFrameDuration() const
{
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (!xioctl(VIDIOC_G_PARM, &parameters))
        return {};
    return durationOf(parameters.parm.capture.timeperframe);
}

bool XRV4L2Camera::startStreaming(FrameHandler frames, FailureHandler failure, platform::Error* error)
{
    if (m_thread.joinable())
        return true;
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (!xioctl(VIDIOC_REQBUFS, &request))
        return platform::fail(error, posixError(errno, QStringLiteral("Asking %1 for buffers").arg(m_devicePath)));
    if (request.count == 0)
        return platform::fail(error, posixError(ENOMEM, QStringLiteral("%1 gave no buffers").arg(m_devicePath)));
    for (std::uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.index = i;
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (!xioctl(VIDIOC_QUERYBUF, &buffer)) {
            const int code = errno;
            releaseBuffers();
            return platform::fail(error, posixError(code, QStringLiteral("Asking %1 for buffers").arg(m_devicePath)));
        }
        void* address = m_io->mmap(buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, off_t(buffer.m.offset));
        if (address == MAP_FAILED) {
            const int code = errno;
            releaseBuffers();
            return platform::fail(error, posixError(code, QStringLiteral("Mapping the buffers of %1").arg(m_devicePath)));
        }
        m_buffers.push_back({address, buffer.length});
        if (!xioctl(VIDIOC_QBUF, &buffer)) {
            const int code = errno;
            releaseBuffers();
            return platform::fail(error, posixError(code, QStringLiteral("Queueing buffers of %1").arg(m_devicePath)));
        }
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (!xioctl(VIDIOC_STREAMON, &type)) {
        const int code = errno;
        releaseBuffers();
        return platform::fail(error, posixError(code, QStringLiteral("Starting %1").arg(m_devicePath)));
    }
    m_frames = std::move(frames);
    m_failure = std::move(failure);
    m_stopping = false;
    std::uint64_t drain;
    while (::read(m_wakeFd, &drain, sizeof drain) > 0) {
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

void XRV4L2Camera::stopStreaming()
{
    if (!m_thread.joinable())
        return;
    m_stopping = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wakeFd, &one, sizeof one);
    m_thread.join();
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(VIDIOC_STREAMOFF, &type);
    releaseBuffers();
    m_frames = nullptr;
    m_failure = nullptr;
}

void XRV4L2Camera::releaseBuffers()
{
    for (const Mapping& mapping : m_buffers)
        m_io->munmap(mapping.address, mapping.length);
    m_buffers.clear();
    v4l2_requestbuffers none{};
    none.count = 0;
    none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    none.memory = V4L2_MEMORY_MMAP;
    xioctl(VIDIOC_REQBUFS, &none);
}

void XRV4L2Camera::run()
{
    pthread_setname_np(pthread_self(), "XRV4L2Camera");
    const XRCaptureDeviceFormat format = activeFormat();
    v4l2_format current{};
    current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    const std::int32_t bytesPerLine = xioctl(VIDIOC_G_FMT, &current) ? std::int32_t(current.fmt.pix.bytesperline) : 0;
    while (!m_stopping.load()) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int ready = m_io->poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            m_failure(posixError(errno, QStringLiteral("Waiting for %1").arg(m_devicePath)));
            return;
        }
        if (m_stopping.load() || (fds[1].revents & POLLIN))
            return;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            m_failure(posixError(ENODEV, QStringLiteral("%1 went away").arg(m_devicePath)));
            return;
        }
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (!xioctl(VIDIOC_DQBUF, &buffer)) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            m_failure(posixError(errno, QStringLiteral("Reading %1").arg(m_devicePath)));
            return;
        }
        if (buffer.index < m_buffers.size() && !(buffer.flags & V4L2_BUF_FLAG_ERROR) && buffer.bytesused > 0) {
            XRCameraBuffer frame;
            frame.data = static_cast<const std::uint8_t*>(m_buffers[buffer.index].address);
            frame.bytes = std::min<std::size_t>(buffer.bytesused, m_buffers[buffer.index].length);
            frame.codec = format.codec;
            frame.width = format.width;
            frame.height = format.height;
            frame.bytesPerLine = bytesPerLine;
            frame.timestampNs = std::int64_t(buffer.timestamp.tv_sec) * 1'000'000'000 + std::int64_t(buffer.timestamp.tv_usec) * 1000;
            frame.hasHostTime = (buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
            frame.sequence = buffer.sequence;
            m_frames(frame);
        }
        if (!xioctl(VIDIOC_QBUF, &buffer)) {
            m_failure(posixError(errno, QStringLiteral("Reading %1").arg(m_devicePath)));
            return;
        }
    }
}
