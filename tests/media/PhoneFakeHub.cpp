#include "PhoneFakeHub.h"

#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <sys/un.h>

namespace phonetest {

namespace {

void putLittleEndian(char* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = char(value >> (8 * i));
}

std::uint32_t getLittleEndian(const char* in)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | std::uint8_t(in[i]);
    return value;
}

constexpr std::uint32_t kPlistMessage = 8;

}  // namespace

FakeHub::FakeHub()
{
    const QByteArray path = QFile::encodeName(m_folder.filePath(QStringLiteral("usbmuxd")));
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listenFd, 16) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return;
    }
    ::setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + path).constData(), 1);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this] { run(); });
}

FakeHub::~FakeHub()
{
    m_stopping = true;
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wakeFd, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int fd : m_clients)
        ::close(fd);
    for (auto& [id, phone] : m_phones)
        for (int fd : phone.connections)
            ::close(fd);
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool FakeHub::sendMessage(int fd, std::uint32_t tag, const QVariantMap& message)
{
    const QByteArray payload = platform::writePropertyList(message, platform::PropertyListFormat::Xml, nullptr);
    QByteArray packet(16, Qt::Uninitialized);
    putLittleEndian(packet.data(), std::uint32_t(16 + payload.size()));
    putLittleEndian(packet.data() + 4, 1);
    putLittleEndian(packet.data() + 8, kPlistMessage);
    putLittleEndian(packet.data() + 12, tag);
    packet.append(payload);
    return ::send(fd, packet.constData(), std::size_t(packet.size()), MSG_NOSIGNAL) == packet.size();
}

QVariantMap FakeHub::attachedMessage(std::uint32_t deviceID, const QString& udid) const
{
    return {{"MessageType", "Attached"},
            {"DeviceID", qint64(deviceID)},
            {"Properties", QVariantMap{{"ConnectionType", "USB"}, {"DeviceID", qint64(deviceID)},
                                       {"LocationID", qint64(0x14100000 + deviceID)}, {"ProductID", qint64(0x12a8)},
                                       {"SerialNumber", udid}}}};
}

void FakeHub::attach(std::uint32_t deviceID, const QString& udid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_phones[deviceID].attached = true;
    m_udids[deviceID] = udid;
    for (int fd : m_listeners)
        sendMessage(fd, 0, attachedMessage(deviceID, udid));
}

void FakeHub::detach(std::uint32_t deviceID)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Phone& phone = m_phones[deviceID];
    phone.attached = false;
    // The cable is gone: so are the phone's connections.
    for (int fd : phone.live)
        ::shutdown(fd, SHUT_RDWR);
    phone.live.clear();
    for (int fd : m_listeners)
        sendMessage(fd, 0, {{"MessageType", "Detached"}, {"DeviceID", qint64(deviceID)}});
}

void FakeHub::endConnections(std::uint32_t deviceID)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Phone& phone = m_phones[deviceID];
    for (int fd : phone.live)
        ::shutdown(fd, SHUT_RDWR);
    phone.live.clear();
}

void FakeHub::setRefusing(std::uint32_t deviceID, bool refusing)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_phones[deviceID].refusing = refusing;
}

int FakeHub::connectAttempts(std::uint32_t deviceID) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_phones.find(deviceID);
    return found == m_phones.end() ? 0 : found->second.attempts;
}

bool FakeHub::waitForListener(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_listeners.empty(); });
}

std::unique_ptr<FakePhone> FakeHub::takeConnection(std::uint32_t deviceID, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            Phone& phone = m_phones[deviceID];
            if (!phone.connections.empty()) {
                const int fd = phone.connections.front();
                phone.connections.erase(phone.connections.begin());
                return std::make_unique<FakePhone>(fd);
            }
        }
        sessiontest::spinFor(5);
    }
    return nullptr;
}

void FakeHub::run()
{
    while (!m_stopping.load()) {
        std::vector<pollfd> fds{{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int fd : m_clients)
                fds.push_back({fd, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), 200) <= 0)
            continue;
        if (fds[1].revents & POLLIN)
            return;
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_clients.insert(client);
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i)
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                handle(fds[i].fd);
    }
}

void FakeHub::handle(int fd)
{
    char header[16];
    auto drop = [&] {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_clients.erase(fd);
        m_listeners.erase(fd);
        ::close(fd);
    };
    if (::recv(fd, header, 16, MSG_WAITALL) != 16)
        return drop();
    const std::uint32_t length = getLittleEndian(header);
    const std::uint32_t tag = getLittleEndian(header + 12);
    if (length < 16 || length > 65536)
        return drop();
    QByteArray payload(qsizetype(length - 16), Qt::Uninitialized);
    if (!payload.isEmpty() && ::recv(fd, payload.data(), std::size_t(payload.size()), MSG_WAITALL) != payload.size())
        return drop();
    const QVariantMap request = platform::readPropertyList(payload, nullptr, nullptr).toMap();
    const QString type = request.value("MessageType").toString();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (type == "Listen") {
        sendMessage(fd, tag, {{"MessageType", "Result"}, {"Number", 0}});
        m_listeners.insert(fd);
        for (const auto& [id, phone] : m_phones)
            if (phone.attached)
                sendMessage(fd, 0, attachedMessage(id, m_udids[id]));
        m_changed.notify_all();
        return;
    }
    if (type == "Connect") {
        const auto deviceID = std::uint32_t(request.value("DeviceID").toLongLong());
        const auto port = ntohs(std::uint16_t(request.value("PortNumber").toLongLong()));
        Phone& phone = m_phones[deviceID];
        ++phone.attempts;
        // 2: no such device; 3: the phone refused the port.
        const int result = !phone.attached ? 2 : (phone.refusing || port != 22477) ? 3 : 0;
        sendMessage(fd, tag, {{"MessageType", "Result"}, {"Number", result}});
        m_clients.erase(fd);
        if (result == 0) {
            phone.connections.push_back(fd);
            phone.live.push_back(fd);
        }
        else
            ::close(fd);
        return;
    }
    sendMessage(fd, tag, {{"MessageType", "Result"}, {"Number", 1}});
}

}  // namespace phonetest
