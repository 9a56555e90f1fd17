#pragma once

// What the phone tests share: the phone's end of a channel (it reads our frames and sends its own, in the
// channel's framing), a device delegate that records what it hears, and the messages a phone sends.

#include "tests/capture/SessionFakes.h"

#include "app/media/phone/RemoteCameraChannel.h"
#include "app/media/phone/RemoteCameraDevice.h"
#include "platform/PropertyList.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

namespace phonetest {

struct Frame
{
    std::uint32_t type = 0;
    std::uint32_t tag = 0;
    QByteArray payload;
    QVariantMap message() const
    {
        return platform::readPropertyList(payload, nullptr, nullptr).toMap();
    }
};

// The phone's end of a socket.
class FakePhone
{
public:
    explicit FakePhone(int fd) : m_fd(fd) {}
    ~FakePhone() { close(); }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int fd() const { return m_fd; }

    bool sendRaw(const QByteArray& bytes)
    {
        return ::send(m_fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    bool send(std::uint32_t type, const QVariantMap& message, std::uint32_t tag = 0)
    {
        return sendRaw(RemoteCameraChannel::encodeFrame(
            type, tag, platform::writePropertyList(message, platform::PropertyListFormat::Binary, nullptr)));
    }
    // The next frame we sent, or nothing within the time.
    std::optional<Frame> read(int timeoutMs = 5000)
    {
        char header[12];
        if (!readFully(header, 12, timeoutMs))
            return std::nullopt;
        auto be = [&](int at) {
            return std::uint32_t(std::uint8_t(header[at])) << 24 | std::uint32_t(std::uint8_t(header[at + 1])) << 16
                | std::uint32_t(std::uint8_t(header[at + 2])) << 8 | std::uint32_t(std::uint8_t(header[at + 3]));
        };
        Frame frame{be(0), be(4), QByteArray(qsizetype(be(8)), Qt::Uninitialized)};
        if (!frame.payload.isEmpty() && !readFully(frame.payload.data(), std::size_t(frame.payload.size()), timeoutMs))
            return std::nullopt;
        return frame;
    }
    // The next frame of that type, skipping others (pings).
    std::optional<Frame> readType(std::uint32_t type, int timeoutMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            std::optional<Frame> frame = read(int(timeoutMs - timer.elapsed()));
            if (!frame)
                return std::nullopt;
            if (frame->type == type)
                return frame;
        }
        return std::nullopt;
    }
    // Whether our end closed the connection (read returns end of file) within the time.
    bool waitForClose(int timeoutMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        char byte;
        while (timer.elapsed() < timeoutMs) {
            pollfd fd{m_fd, POLLIN, 0};
            if (::poll(&fd, 1, 50) > 0) {
                const ssize_t got = ::recv(m_fd, &byte, 1, 0);
                if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                    return true;
            }
            sessiontest::spinFor(1);
        }
        return false;
    }

private:
    bool readFully(char* data, std::size_t size, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (size > 0) {
            pollfd fd{m_fd, POLLIN, 0};
            if (::poll(&fd, 1, 20) <= 0) {
                if (timer.elapsed() > timeoutMs)
                    return false;
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                continue;
            }
            const ssize_t got = ::recv(m_fd, data, size, 0);
            if (got <= 0)
                return false;
            data += got;
            size -= std::size_t(got);
        }
        return true;
    }

    int m_fd;
};

class RecordingDelegate : public RemoteCameraDeviceDelegate
{
public:
    void remoteCameraDidConnect(RemoteCameraDevice&) override { ++connects; }
    void remoteCameraDidDisconnect(RemoteCameraDevice&) override { ++disconnects; }
    void remoteCameraDidChangeName(RemoteCameraDevice&) override { ++nameChanges; }
    void remoteCameraDidSynchronize(RemoteCameraDevice&) override { ++synchronizations; }
    void remoteCameraDidChangeProperties(RemoteCameraDevice&) override { ++propertyChanges; }
    void remoteCameraDidStartCapturing(RemoteCameraDevice&) override { ++didStarts; }
    void remoteCameraCapturingFailed(RemoteCameraDevice&, const QString& reason) override { failures.push_back(reason); }
    void remoteCameraDidSendSampleBuffer(RemoteCameraDevice&, const std::shared_ptr<platform::SampleBuffer>& buffer) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        samples.push_back(buffer);
    }
    std::size_t sampleCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return samples.size();
    }

    int connects = 0, disconnects = 0, nameChanges = 0, synchronizations = 0, propertyChanges = 0, didStarts = 0;
    std::vector<QString> failures;
    std::mutex mutex;
    std::vector<std::shared_ptr<platform::SampleBuffer>> samples;
};

// A device connected over a socket pair to a fake phone, with a recording delegate.
struct ConnectedDevice
{
    ConnectedDevice()
    {
        int fds[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        phone = std::make_unique<FakePhone>(fds[1]);
        device = RemoteCameraDevice::create(7, {{QStringLiteral("ProductID"), 0x12a8}});
        device->setDelegate(&delegate);
        device->setConnectedChannel(RemoteCameraChannel::create(fds[0]));
        device->didConnect();
    }
    ~ConnectedDevice()
    {
        device->setDelegate(nullptr);
        device->disconnect();
        sessiontest::spinFor(5);
    }

    RecordingDelegate delegate;
    std::unique_ptr<FakePhone> phone;
    std::shared_ptr<RemoteCameraDevice> device;
};

// An avcC record (SPS and PPS of a small H.264 stream need not be real for the checks of the description).
inline QByteArray avcC(int nalLengthSize = 4)
{
    QByteArray record;
    record.append(char(1)).append(char(0x4d)).append(char(0)).append(char(0x1f)).append(char(0xfc | (nalLengthSize - 1)));
    record.append(char(0xe1)).append(char(0)).append(char(4)).append("\x67\x4d\x00\x1f", 4);
    record.append(char(1)).append(char(0)).append(char(2)).append("\x68\xee", 2);
    return record;
}

inline QVariantMap formatDescription(std::uint32_t codec = 0x61766331, qint64 width = 1280, qint64 height = 720,
                                     QVariantMap extensions = {{QStringLiteral("SampleDescriptionExtensionAtoms"),
                                                                QVariantMap{{QStringLiteral("avcC"), avcC()}}}})
{
    return {{QStringLiteral("codec"), qint64(codec)},
            {QStringLiteral("width"), width},
            {QStringLiteral("height"), height},
            {QStringLiteral("extensions"), extensions}};
}

constexpr std::int64_t kNs = 1'000'000'000;

// 100 pongs of a phone whose clock runs `drift` fast and 5 s ahead, with round trips of 2, 3 and 4 ms in turn.
inline void feedPongs(RemoteCameraDevice& device, std::int64_t baseNs, double drift, bool equalLatencies = false,
               int count = 100)
{
    for (int i = 0; i < count; ++i) {
        const std::int64_t mid = baseNs + std::int64_t(i) * 20'000'000;
        const std::int64_t latency = equalLatencies ? 1'000'000 : 1'000'000 + 500'000 * (i % 3);
        const double remoteSeconds = double(mid) / kNs * (1 + drift) + 5.0 + double(latency) / kNs;
        device.receivedPong({{"macHostTimeValue", qint64(mid - latency)},
                             {"macHostTimeScale", qint64(kNs)},
                             {"remoteHostTimeValue", qint64(std::llround(remoteSeconds * 1e6))},
                             {"remoteHostTimeScale", 1'000'000}},
                            std::uint64_t(mid + latency));
    }
}

// The phone introduces itself and its clock is fitted from exchanges just past.
inline void synchronize(ConnectedDevice& connected)
{
    connected.phone->send(1, {{"deviceName", "Phone"}, {"protocolVersion", 1}});
    sessiontest::spinUntil([&] { return connected.device->connectionState() == 3; });
    feedPongs(*connected.device, std::int64_t(platform::DispatchTime::nowNs()) - 3 * kNs, 0.0);
}

}  // namespace phonetest
