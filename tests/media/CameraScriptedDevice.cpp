#include "CameraScriptedDevice.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstring>
#include <ctime>

namespace {

constexpr off_t kOffsetStride = off_t(1) << 26;

std::int64_t monotonicNowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int failWith(int code)
{
    errno = code;
    return -1;
}

void copyName(std::uint8_t* destination, std::size_t size, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::memset(destination, 0, size);
    std::memcpy(destination, bytes.constData(), std::min<std::size_t>(size - 1, std::size_t(bytes.size())));
}

// One JPEG of a YUYV picture, through libavcodec's encoder.
std::vector<std::uint8_t> encodeJpeg(const std::uint8_t* yuyv, int width, int height)
{
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    codec->width = width;
    codec->height = height;
    codec->pix_fmt = AV_PIX_FMT_YUVJ422P;
    codec->time_base = AVRational{1, 30};
    codec->flags |= AV_CODEC_FLAG_QSCALE;
    codec->global_quality = FF_QP2LAMBDA * 4;
    std::vector<std::uint8_t> out;
    if (avcodec_open2(codec, encoder, nullptr) < 0) {
        avcodec_free_context(&codec);
        return out;
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUVJ422P;
    frame->width = width;
    frame->height = height;
    frame->quality = codec->global_quality;
    av_frame_get_buffer(frame, 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = yuyv + std::size_t(y) * std::size_t(width) * 2;
        for (int x = 0; x < width / 2; ++x) {
            frame->data[0][y * frame->linesize[0] + 2 * x] = row[4 * x];
            frame->data[1][y * frame->linesize[1] + x] = row[4 * x + 1];
            frame->data[0][y * frame->linesize[0] + 2 * x + 1] = row[4 * x + 2];
            frame->data[2][y * frame->linesize[2] + x] = row[4 * x + 3];
        }
    }
    AVPacket* packet = av_packet_alloc();
    if (avcodec_send_frame(codec, frame) >= 0 && avcodec_receive_packet(codec, packet) >= 0)
        out.assign(packet->data, packet->data + packet->size);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    return out;
}

}  // namespace

XRCaptureDeviceFormat CameraScriptedDevice::format(std::uint32_t codec, std::int32_t width, std::int32_t height,
                                                   std::vector<int> rates)
{
    XRCaptureDeviceFormat f;
    f.codec = codec;
    f.width = width;
    f.height = height;
    for (int rate : rates)
        f.videoSupportedFrameRateRanges.push_back(
            XRFrameRateRange::fromDurations(platform::MediaTime(1, rate), platform::MediaTime(1, rate)));
    return f;
}

CameraScriptedDevice::CameraScriptedDevice(Options options) : m_options(std::move(options)) {}

CameraScriptedDevice::~CameraScriptedDevice()
{
    stopRealTime();
    for (const auto& [fd, priority] : m_priorities)
        ::close(fd);
}

platform::CaptureDevice CameraScriptedDevice::device() const
{
    platform::CaptureDevice device;
    device.mediaType = platform::CaptureMediaType::Video;
    device.uniqueID = m_options.uniqueID;
    device.localizedName = m_options.name;
    device.devicePath = m_options.devicePath;
    return device;
}

std::size_t CameraScriptedDevice::bufferBytes() const
{
    const XRCaptureDeviceFormat& f = m_options.formats.at(m_formatIndex);
    return std::size_t(f.width) * std::size_t(f.height) * 2;
}

int CameraScriptedDevice::open(const char* path, int flags)
{
    if (QString::fromUtf8(path) != m_options.devicePath)
        return XRV4L2Io::system()->open(path, flags);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_unplugged)
        return failWith(ENODEV);
    const int fd = ::eventfd(0, EFD_SEMAPHORE | EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        return -1;
    m_priorities[fd] = V4L2_PRIORITY_DEFAULT;
    return fd;
}

int CameraScriptedDevice::openAsAnotherProgram()
{
    const int fd = open(m_options.devicePath.toUtf8().constData(), O_RDWR);
    v4l2_priority record = V4L2_PRIORITY_RECORD;
    ioctl(fd, VIDIOC_S_PRIORITY, &record);
    return fd;
}

int CameraScriptedDevice::close(int fd)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_priorities.erase(fd)) {
            if (m_recordHolder == fd)
                m_recordHolder = -1;
            if (m_streamingFd == fd) {
                m_streamingFd = -1;
                m_streaming = false;
                m_buffers.clear();
                m_filledOrder.clear();
            }
            m_changed.notify_all();
            return ::close(fd);
        }
    }
    return XRV4L2Io::system()->close(fd);
}

int CameraScriptedDevice::ioctl(int fd, unsigned long request, void* argument)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_priorities.count(fd)) {
        lock.unlock();
        return XRV4L2Io::system()->ioctl(fd, request, argument);
    }
    if (m_unplugged)
        return failWith(ENODEV);
    return ioctlLocked(fd, request, argument, lock);
}

int CameraScriptedDevice::ioctlLocked(int fd, unsigned long request, void* argument, std::unique_lock<std::mutex>&)
{
    const bool othersRecord = m_recordHolder != -1 && m_recordHolder != fd;
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* caps = static_cast<v4l2_capability*>(argument);
        std::memset(caps, 0, sizeof *caps);
        copyName(caps->driver, sizeof caps->driver, QStringLiteral("scripted"));
        copyName(caps->card, sizeof caps->card, m_options.name);
        copyName(caps->bus_info, sizeof caps->bus_info, m_options.uniqueID);
        caps->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        caps->capabilities = caps->device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto* description = static_cast<v4l2_fmtdesc*>(argument);
        std::vector<std::uint32_t> codecs;
        for (const XRCaptureDeviceFormat& f : m_options.formats)
            if (std::find(codecs.begin(), codecs.end(), f.codec) == codecs.end())
                codecs.push_back(f.codec);
        if (description->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || description->index >= codecs.size())
            return failWith(EINVAL);
        description->pixelformat = codecs[description->index];
        description->flags = description->pixelformat == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto* size = static_cast<v4l2_frmsizeenum*>(argument);
        std::uint32_t n = 0;
        for (const XRCaptureDeviceFormat& f : m_options.formats) {
            if (f.codec != size->pixel_format)
                continue;
            if (n++ == size->index) {
                size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
                size->discrete.width = std::uint32_t(f.width);
                size->discrete.height = std::uint32_t(f.height);
                return 0;
            }
        }
        return failWith(EINVAL);
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* interval = static_cast<v4l2_frmivalenum*>(argument);
        for (const XRCaptureDeviceFormat& f : m_options.formats) {
            if (f.codec != interval->pixel_format || std::uint32_t(f.width) != interval->width
                || std::uint32_t(f.height) != interval->height)
                continue;
            if (interval->index >= f.videoSupportedFrameRateRanges.size())
                return failWith(EINVAL);
            const XRFrameRateRange& range = f.videoSupportedFrameRateRanges[interval->index];
            interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            interval->discrete.numerator = std::uint32_t(range.minFrameDuration.value());
            interval->discrete.denominator = std::uint32_t(range.minFrameDuration.timescale());
            return 0;
        }
        return failWith(EINVAL);
    }
    case VIDIOC_S_PRIORITY: {
        const auto priority = *static_cast<v4l2_priority*>(argument);
        if (priority == V4L2_PRIORITY_RECORD) {
            if (othersRecord)
                return failWith(EBUSY);
            m_recordHolder = fd;
        } else if (m_recordHolder == fd) {
            m_recordHolder = -1;
        }
        m_priorities[fd] = priority;
        return 0;
    }
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT: {
        auto* format = static_cast<v4l2_format*>(argument);
        if (format->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return failWith(EINVAL);
        if (request == VIDIOC_S_FMT) {
            if (othersRecord || m_streaming)
                return failWith(EBUSY);
            for (std::size_t i = 0; i < m_options.formats.size(); ++i) {
                const XRCaptureDeviceFormat& f = m_options.formats[i];
                if (f.codec == format->fmt.pix.pixelformat && std::uint32_t(f.width) == format->fmt.pix.width
                    && std::uint32_t(f.height) == format->fmt.pix.height)
                    m_formatIndex = i;
            }
        }
        const XRCaptureDeviceFormat& f = m_options.formats.at(m_formatIndex);
        format->fmt.pix.pixelformat = f.codec;
        format->fmt.pix.width = std::uint32_t(f.width);
        format->fmt.pix.height = std::uint32_t(f.height);
        format->fmt.pix.field = V4L2_FIELD_NONE;
        format->fmt.pix.bytesperline = f.codec == V4L2_PIX_FMT_YUYV ? std::uint32_t(f.width) * 2 : 0;
        format->fmt.pix.sizeimage = std::uint32_t(bufferBytes());
        return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
        auto* parameters = static_cast<v4l2_streamparm*>(argument);
        if (parameters->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return failWith(EINVAL);
        if (request == VIDIOC_S_PARM) {
            if (othersRecord)
                return failWith(EBUSY);
            const v4l2_fract wanted = parameters->parm.capture.timeperframe;
            // The nearest interval the format offers, as a driver rounds.
            const XRCaptureDeviceFormat& f = m_options.formats.at(m_formatIndex);
            double best = 1e300;
            for (const XRFrameRateRange& range : f.videoSupportedFrameRateRanges) {
                const double distance = std::abs(double(wanted.numerator) / wanted.denominator
                                                 - range.minFrameDuration.seconds());
                if (distance < best) {
                    best = distance;
                    m_intervalNumerator = std::uint32_t(range.minFrameDuration.value());
                    m_intervalDenominator = std::uint32_t(range.minFrameDuration.timescale());
                }
            }
        }
        parameters->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        parameters->parm.capture.timeperframe.numerator = m_intervalNumerator;
        parameters->parm.capture.timeperframe.denominator = m_intervalDenominator;
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto* request = static_cast<v4l2_requestbuffers*>(argument);
        if (request->memory != V4L2_MEMORY_MMAP)
            return failWith(EINVAL);
        if (m_streaming || (m_streamingFd != -1 && m_streamingFd != fd))
            return failWith(EBUSY);
        if (othersRecord)
            return failWith(EBUSY);
        m_buffers.clear();
        m_filledOrder.clear();
        if (request->count == 0) {
            m_streamingFd = -1;
            return 0;
        }
        request->count = std::min<std::uint32_t>(request->count, std::uint32_t(m_options.bufferCount));
        m_buffers.resize(request->count);
        for (Buffer& buffer : m_buffers)
            buffer.memory.assign(bufferBytes(), 0);
        m_streamingFd = fd;
        return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(argument);
        if (fd != m_streamingFd || buffer->index >= m_buffers.size())
            return failWith(EINVAL);
        Buffer& b = m_buffers[buffer->index];
        if (request == VIDIOC_QUERYBUF) {
            buffer->length = std::uint32_t(b.memory.size());
            buffer->m.offset = std::uint32_t(off_t(buffer->index) * kOffsetStride);
            return 0;
        }
        if (b.queued)
            return failWith(EINVAL);
        b.queued = true;
        b.filled = false;
        m_changed.notify_all();
        return 0;
    }
    case VIDIOC_DQBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(argument);
        if (fd != m_streamingFd || !m_streaming)
            return failWith(EINVAL);
        std::uint64_t token = 0;
        if (::read(fd, &token, sizeof token) != sizeof token || m_filledOrder.empty())
            return failWith(EAGAIN);
        const std::uint32_t index = m_filledOrder.front();
        m_filledOrder.erase(m_filledOrder.begin());
        Buffer& b = m_buffers[index];
        b.queued = false;
        buffer->index = index;
        buffer->bytesused = b.bytesUsed;
        buffer->sequence = b.sequence;
        buffer->flags = m_options.monotonicStamps ? V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC : V4L2_BUF_FLAG_TIMESTAMP_UNKNOWN;
        buffer->timestamp.tv_sec = b.timestampNs / 1'000'000'000;
        buffer->timestamp.tv_usec = (b.timestampNs % 1'000'000'000) / 1000;
        return 0;
    }
    case VIDIOC_STREAMON:
        if (fd != m_streamingFd)
            return failWith(EINVAL);
        m_streaming = true;
        m_changed.notify_all();
        return 0;
    case VIDIOC_STREAMOFF:
        if (fd != m_streamingFd)
            return failWith(EINVAL);
        m_streaming = false;
        for (Buffer& buffer : m_buffers)
            buffer.queued = buffer.filled = false;
        m_filledOrder.clear();
        {
            std::uint64_t token;
            while (::read(fd, &token, sizeof token) == sizeof token) {
            }
        }
        return 0;
    default:
        return failWith(ENOTTY);
    }
}

void* CameraScriptedDevice::mmap(std::size_t length, int protection, int flags, int fd, off_t offset)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_priorities.count(fd)) {
            const std::size_t index = std::size_t(offset / kOffsetStride);
            if (fd != m_streamingFd || index >= m_buffers.size() || length > m_buffers[index].memory.size()) {
                errno = EINVAL;
                return MAP_FAILED;
            }
            return m_buffers[index].memory.data();
        }
    }
    return XRV4L2Io::system()->mmap(length, protection, flags, fd, offset);
}

int CameraScriptedDevice::munmap(void* address, std::size_t length)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Buffer& buffer : m_buffers)
            if (buffer.memory.data() == address)
                return 0;
        if (m_streamingFd == -1 && m_buffers.empty())
            return 0;  // our buffers went with REQBUFS 0 already
    }
    return XRV4L2Io::system()->munmap(address, length);
}

int CameraScriptedDevice::poll(pollfd* fds, nfds_t count, int timeoutMs)
{
    // Our files are eventfds that become readable when a picture is waiting, so the kernel's poll does the rest.
    return ::poll(fds, count, timeoutMs);
}

void CameraScriptedDevice::makePicture(Buffer& buffer, std::uint32_t frameNumber, bool flash)
{
    const XRCaptureDeviceFormat& f = m_options.formats.at(m_formatIndex);
    const int width = f.width;
    const int height = f.height;
    auto drawYuyv = [&](std::uint8_t* out) {
        const int square = std::max(2, width / 16) & ~1;
        const int squareHeight = std::min(square, height / 4);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = out + std::size_t(y) * std::size_t(width) * 2;
            for (int x = 0; x < width; x += 2) {
                std::uint8_t luma;
                if (flash) {
                    luma = 235;
                } else if (y < squareHeight) {
                    const int bit = x / square;
                    luma = ((frameNumber >> (15 - std::min(bit, 15))) & 1) ? 200 : 30;
                } else {
                    luma = std::uint8_t(40 + ((x + y + int(frameNumber) * 4) & 63));
                }
                row[2 * x] = luma;
                row[2 * x + 1] = 128;
                row[2 * x + 2] = luma;
                row[2 * x + 3] = 128;
            }
        }
    };
    if (m_options.pictureCycle > 0 && !flash) {
        const std::uint32_t number = frameNumber % std::uint32_t(m_options.pictureCycle);
        std::vector<std::uint8_t>& cached = m_pictureCache[number];
        if (cached.empty()) {
            std::vector<std::uint8_t> yuyv(std::size_t(width) * std::size_t(height) * 2);
            frameNumber = number;
            drawYuyv(yuyv.data());
            cached = f.codec == V4L2_PIX_FMT_YUYV ? std::move(yuyv) : encodeJpeg(yuyv.data(), width, height);
        }
        const std::size_t bytes = std::min(cached.size(), buffer.memory.size());
        std::memcpy(buffer.memory.data(), cached.data(), bytes);
        buffer.bytesUsed = std::uint32_t(bytes);
        return;
    }
    if (f.codec == V4L2_PIX_FMT_YUYV) {
        drawYuyv(buffer.memory.data());
        buffer.bytesUsed = std::uint32_t(std::size_t(width) * std::size_t(height) * 2);
        return;
    }
    if (m_jpegCacheFrame != frameNumber || m_jpegCacheFlash != flash) {
        std::vector<std::uint8_t> yuyv(std::size_t(width) * std::size_t(height) * 2);
        drawYuyv(yuyv.data());
        m_jpegCache = encodeJpeg(yuyv.data(), width, height);
        m_jpegCacheFrame = frameNumber;
        m_jpegCacheFlash = flash;
    }
    const std::size_t bytes = std::min(m_jpegCache.size(), buffer.memory.size());
    std::memcpy(buffer.memory.data(), m_jpegCache.data(), bytes);
    buffer.bytesUsed = std::uint32_t(bytes);
}

bool CameraScriptedDevice::deliver(std::int64_t timestampNs, std::uint32_t frameNumber, bool flash)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_streaming || m_unplugged) {
        ++m_lost;
        return false;
    }
    for (std::uint32_t i = 0; i < m_buffers.size(); ++i) {
        Buffer& buffer = m_buffers[i];
        if (!buffer.queued || buffer.filled)
            continue;
        makePicture(buffer, frameNumber, flash);
        buffer.filled = true;
        buffer.timestampNs = timestampNs;
        buffer.sequence = m_sequence++;
        m_filledOrder.push_back(i);
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_streamingFd, &one, sizeof one);
        ++m_delivered;
        return true;
    }
    ++m_sequence;
    ++m_lost;
    return false;
}

bool CameraScriptedDevice::waitForQueuedBuffer(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        if (!m_streaming)
            return false;
        for (const Buffer& buffer : m_buffers)
            if (buffer.queued && !buffer.filled)
                return true;
        return false;
    });
}

bool CameraScriptedDevice::waitUntilIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        if (!m_streaming)
            return true;
        for (const Buffer& buffer : m_buffers)
            if (!buffer.queued || buffer.filled)
                return false;
        return true;
    });
}

void CameraScriptedDevice::startRealTime()
{
    stopRealTime();
    m_realTimeRunning = true;
    m_realTime = std::thread([this] {
        std::int64_t periodNs;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            periodNs = std::int64_t(m_intervalNumerator) * 1'000'000'000 / std::max<std::uint32_t>(1, m_intervalDenominator);
        }
        std::int64_t deadline = monotonicNowNs();
        std::uint32_t frame = 0;
        while (m_realTimeRunning.load()) {
            deadline += periodNs;
            timespec at{time_t(deadline / 1'000'000'000), long(deadline % 1'000'000'000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
            const std::int64_t now = monotonicNowNs();
            const std::int64_t flashAt = m_flashAtNs.load();
            const bool flash = flashAt != 0 && now >= flashAt;
            if (flash) {
                m_flashAtNs = 0;
                m_flashTimestampNs = now;
            }
            deliver(now, frame++, flash);
        }
    });
}

void CameraScriptedDevice::stopRealTime()
{
    m_realTimeRunning = false;
    if (m_realTime.joinable())
        m_realTime.join();
}

void CameraScriptedDevice::unplug()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unplugged = true;
    m_streaming = false;
    const std::uint64_t one = 1;
    for (const auto& [fd, priority] : m_priorities)
        [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
    m_changed.notify_all();
}

bool CameraScriptedDevice::isStreaming() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_streaming;
}

bool CameraScriptedDevice::isLockedForRecording() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_recordHolder != -1;
}

int CameraScriptedDevice::openFileCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_priorities.size());
}

XRCaptureDeviceFormat CameraScriptedDevice::activeFormat() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_options.formats.at(m_formatIndex);
}

std::vector<std::uint8_t> CameraScriptedDevice::cycledPicture(std::uint32_t number)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Buffer scratch;
    scratch.memory.assign(bufferBytes(), 0);
    makePicture(scratch, number, false);
    scratch.memory.resize(scratch.bytesUsed);
    return scratch.memory;
}

std::uint32_t CameraScriptedDevice::activeIntervalNumerator() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_intervalNumerator;
}

std::uint32_t CameraScriptedDevice::activeIntervalDenominator() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_intervalDenominator;
}
