#include "app/media/phone/RemoteCameraChannel.h"

#include "platform/DispatchQueue.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

void putBigEndian(char* out, std::uint32_t value)
{
    out[0] = char(value >> 24);
    out[1] = char(value >> 16);
    out[2] = char(value >> 8);
    out[3] = char(value);
}

std::uint32_t getBigEndian(const char* in)
{
    return std::uint32_t(std::uint8_t(in[0])) << 24 | std::uint32_t(std::uint8_t(in[1])) << 16
        | std::uint32_t(std::uint8_t(in[2])) << 8 | std::uint32_t(std::uint8_t(in[3]));
}

}  // namespace

std::shared_ptr<RemoteCameraChannel> RemoteCameraChannel::create(int fd)
{
    // The hub hands out non-blocking sockets; the reader waits in recv() and the sender writes whole frames.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::shared_ptr<RemoteCameraChannel>(new RemoteCameraChannel(fd));
}

RemoteCameraChannel::~RemoteCameraChannel()
{
    close();
}

QByteArray RemoteCameraChannel::encodeFrame(std::uint32_t type, std::uint32_t tag, const QByteArray& payload)
{
    QByteArray frame(qsizetype(kHeaderBytes), Qt::Uninitialized);
    putBigEndian(frame.data(), type);
    putBigEndian(frame.data() + 4, tag);
    putBigEndian(frame.data() + 8, std::uint32_t(payload.size()));
    frame.append(payload);
    return frame;
}

void RemoteCameraChannel::setDelegate(std::weak_ptr<RemoteCameraChannelDelegate> delegate)
{
    {
        std::lock_guard<std::mutex> lock(m_delegateMutex);
        m_delegate = std::move(delegate);
    }
    if (!m_reader.joinable() && !m_closed.load())
        m_reader = std::thread([self = shared_from_this()] { self->run(); });
}

bool RemoteCameraChannel::send(std::uint32_t type, std::uint32_t tag, const QByteArray& payload)
{
    const QByteArray frame = encodeFrame(type, tag, payload);
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (m_closed.load())
        return false;
    const char* data = frame.constData();
    std::size_t left = std::size_t(frame.size());
    while (left > 0) {
        const ssize_t written = ::send(m_fd, data, left, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= std::size_t(written);
    }
    return true;
}

void RemoteCameraChannel::close()
{
    if (m_closed.exchange(true))
        return;
    {
        std::lock_guard<std::mutex> lock(m_delegateMutex);
        m_delegate.reset();
    }
    ::shutdown(m_fd, SHUT_RDWR);
    if (m_reader.joinable()) {
        if (m_reader.get_id() == std::this_thread::get_id())
            m_reader.detach();
        else
            m_reader.join();
    }
    std::lock_guard<std::mutex> lock(m_sendMutex);
    ::close(m_fd);
    m_fd = -1;
}

bool RemoteCameraChannel::readFully(char* data, std::size_t size, int* errorCode)
{
    while (size > 0) {
        const ssize_t got = ::recv(m_fd, data, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            *errorCode = got == 0 ? 0 : errno;
            return false;
        }
        data += got;
        size -= std::size_t(got);
    }
    return true;
}

void RemoteCameraChannel::run()
{
    pthread_setname_np(pthread_self(), "RemoteCameraChannel");
    auto delegate = [this] {
        std::lock_guard<std::mutex> lock(m_delegateMutex);
        return m_delegate.lock();
    };
    int errorCode = 0;
    while (!m_closed.load()) {
        char header[kHeaderBytes];
        if (!readFully(header, kHeaderBytes, &errorCode))
            break;
        const std::uint32_t type = getBigEndian(header);
        const std::uint32_t tag = getBigEndian(header + 4);
        const std::uint32_t size = getBigEndian(header + 8);
        const auto receiver = delegate();
        if (!receiver)
            break;
        if (!receiver->shouldAcceptFrame(type, tag, size)) {
            errorCode = EPROTO;
            break;
        }
        QByteArray payload(qsizetype(size), Qt::Uninitialized);
        if (size > 0 && !readFully(payload.data(), size, &errorCode))
            break;
        platform::DispatchQueue::main().async([weak = std::weak_ptr<RemoteCameraChannelDelegate>(receiver), type, tag, payload] {
            if (const auto target = weak.lock())
                target->didReceiveFrame(type, tag, payload);
        });
    }
    if (m_closed.load())
        return;
    if (const auto receiver = delegate())
        platform::DispatchQueue::main().async([weak = std::weak_ptr<RemoteCameraChannelDelegate>(receiver), self = shared_from_this(), errorCode] {
            if (self->m_closed.load())
                return;
            if (const auto target = weak.lock())
                target->didEnd(errorCode);
        });
}
