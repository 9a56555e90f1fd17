#include "app/export/encoders/PLFrameSilo.h"

#include "platform/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QDir>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using platform::MediaTime;

std::unique_ptr<PLFrameSilo> PLFrameSilo::create(const QString& folder, platform::Error* error)
{
    const QString directory = folder.isEmpty() ? QDir::tempPath() : folder;
    const QString path = QDir(directory).filePath(
        QStringLiteral("Tessaro Frame Silo %1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int status = errno;
        platform::fail(error, platform::Error(QStringLiteral("com.apple.VideoToolbox"), status,
                                              {{platform::NSLocalizedDescriptionKey,
                                                QStringLiteral("A problem occurred when creating the frame silo.")},
                                               {platform::NSLocalizedFailureReasonErrorKey, QString::number(status)},
                                               {platform::NSUnderlyingErrorKey,
                                                QVariant::fromValue(platform::Error::posix(status))}}));
        return nullptr;
    }
    ::unlink(QFile::encodeName(path).constData());
    std::unique_ptr<PLFrameSilo> silo(new PLFrameSilo());
    silo->m_fd = fd;
    silo->m_availableQueue = platform::DispatchQueue(QStringLiteral("PLFrameSilo available"));
    silo->m_availableSource = platform::DispatchSource::createDataAdd(silo->m_availableQueue);
    silo->m_availableSource.resume();
    return silo;
}

PLFrameSilo::~PLFrameSilo()
{
    if (m_availableSource) {
        m_availableSource.cancel();
        m_availableQueue.sync([] {});
    }
    if (m_fd >= 0)
        ::close(m_fd);
}

bool PLFrameSilo::appendSampleBuffer(const std::shared_ptr<platform::SampleBuffer>& sampleBuffer)
{
    auto payload = sampleBuffer ? sampleBuffer->payload<PLEncodedVideoPacket>() : nullptr;
    if (!payload)
        return false;
    const AVPacket* packet = payload->packet();
    Record record{};
    {
        std::lock_guard lock(m_mutex);
        record.offset = m_end;
    }
    record.size = packet->size;
    record.pts = packet->pts;
    record.dts = packet->dts;
    record.duration = packet->duration;
    record.flags = packet->flags;
    record.timescale = sampleBuffer->presentationTimeStamp().timescale();
    for (std::int64_t written = 0; written < record.size;) {
        const ssize_t n = ::pwrite(m_fd, packet->data + written, std::size_t(record.size - written), record.offset + written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            MVLog(kMVLogLevelError, "PLFrameSilo: write failed: %s", std::strerror(errno));
            return false;
        }
        written += n;
    }
    const MediaTime time = sampleBuffer->presentationTimeStamp();
    {
        std::lock_guard lock(m_mutex);
        m_end += record.size;
        m_records.push_back(record);
        if (!m_format)
            m_format = payload->format();
        if (!m_sampleBufferRange.isValid())
            m_sampleBufferRange = TimeRange{time, MediaTime(0, time.timescale())};
        else if (time > m_sampleBufferRange.end())
            m_sampleBufferRange.duration = time - m_sampleBufferRange.start;
    }
    m_availableSource.mergeData(1);
    return true;
}

void PLFrameSilo::markEndOfData()
{
    MVLog(kMVLogLevelInfo, "silo end of data");
    {
        std::lock_guard lock(m_mutex);
        m_isAtEndOfData = true;
    }
    m_availableSource.mergeData(1);
}

bool PLFrameSilo::isAtEndOfData() const
{
    std::lock_guard lock(m_mutex);
    return m_isAtEndOfData;
}

PLFrameSilo::TimeRange PLFrameSilo::sampleBufferRange() const
{
    std::lock_guard lock(m_mutex);
    return m_sampleBufferRange;
}

void PLFrameSilo::setBufferAvailableHandler(std::function<void()> handler)
{
    MVLog(kMVLogLevelInfo, "silo set bufferAvailableHandler %p", static_cast<void*>(&handler));
    m_availableSource.suspend();
    const bool has = bool(handler);
    {
        std::lock_guard lock(m_mutex);
        m_bufferAvailableHandler = handler;
    }
    m_availableSource.setEventHandler(has ? platform::DispatchBlock(std::move(handler)) : platform::DispatchBlock([] {}));
    m_availableSource.resume();
    if (has)
        m_availableSource.mergeData(1);
}

std::shared_ptr<platform::SampleBuffer> PLFrameSilo::read(const Record& record)
{
    platform::av::PacketPtr packet(av_packet_alloc());
    if (!packet || av_new_packet(packet.get(), record.size) < 0)
        return nullptr;
    for (std::int64_t done = 0; done < record.size;) {
        const ssize_t n = ::pread(m_fd, packet->data + done, std::size_t(record.size - done), record.offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return nullptr;
        done += n;
    }
    packet->pts = record.pts;
    packet->dts = record.dts;
    packet->duration = record.duration;
    packet->flags = record.flags;
    packet->time_base = AVRational{1, record.timescale};
    PLEncodedVideoFormatRef format;
    {
        std::lock_guard lock(m_mutex);
        format = m_format;
    }
    return platform::SampleBuffer::create(MediaTime(record.pts, record.timescale),
                                          MediaTime(record.duration, record.timescale), std::size_t(record.size),
                                          std::make_shared<PLEncodedVideoPacket>(std::move(packet), std::move(format)));
}

bool PLFrameSilo::enumerateSampleBuffersInRange(MediaTime start, MediaTime end,
                                                const std::function<void(std::shared_ptr<platform::SampleBuffer>)>& handler)
{
    std::vector<Record> records;
    {
        std::lock_guard lock(m_mutex);
        for (const Record& r : m_records) {
            const MediaTime time(r.pts, r.timescale);
            if (time >= start && time < end)
                records.push_back(r);
        }
    }
    for (const Record& r : records) {
        auto sample = read(r);
        if (!sample)
            return false;
        handler(std::move(sample));
    }
    return true;
}

std::shared_ptr<platform::SampleBuffer> PLFrameSilo::sampleBufferForTime(MediaTime time)
{
    std::shared_ptr<platform::SampleBuffer> found;
    enumerateSampleBuffersInRange(time, time + MediaTime(1, time.timescale()),
                                  [&](std::shared_ptr<platform::SampleBuffer> sample) {
                                      if (!found)
                                          found = std::move(sample);
                                  });
    return found;
}
