#pragma once

// An HTTP server of the test's own on 127.0.0.1: fixed answers per path, every request kept for the test to read.
// One connection at a time, one request per connection; it stops when destroyed.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

struct Answer {
    int status = 200;
    QByteArray contentType = "application/octet-stream";
    QByteArray body;
    bool sendLength = true;
    // Closes the connection after this many body bytes (-1: the whole body).
    qint64 cutAfterBytes = -1;
    // Accepts and reads the request, then says nothing until the client gives up.
    bool silent = false;
    QByteArray extraHeaders;
};

struct ReceivedRequest {
    QByteArray method;
    QByteArray target;  // as on the request line
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
};

class LoopbackServer
{
public:
    LoopbackServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackServer()
    {
        m_stop.store(true);
        m_thread.join();
        ::close(m_listener);
    }

    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    void answer(const QByteArray& path, const Answer& answer)
    {
        std::lock_guard lock(m_mutex);
        m_answers.insert(path, answer);
    }
    QList<ReceivedRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void serve()
    {
        while (!m_stop.load()) {
            pollfd waiting{m_listener, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                handle(connection);
                ::close(connection);
            }
        }
    }

    bool readSome(int connection, QByteArray& into)
    {
        pollfd waiting{connection, POLLIN, 0};
        if (::poll(&waiting, 1, 2000) <= 0)
            return false;
        char buffer[65536];
        const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0)
            return false;
        into.append(buffer, count);
        return true;
    }

    void handle(int connection)
    {
        QByteArray data;
        while (!data.contains("\r\n\r\n")) {
            if (!readSome(connection, data))
                return;
        }
        const qsizetype headerEnd = data.indexOf("\r\n\r\n");
        const QList<QByteArray> lines = data.left(headerEnd).split('\n');
        ReceivedRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        const qsizetype bodyLength = request.headers.value("content-length").toLongLong();
        request.body = data.mid(headerEnd + 4);
        while (request.body.size() < bodyLength) {
            if (!readSome(connection, request.body))
                break;
        }
        const QByteArray path = request.target.split('?').value(0);
        Answer answer;
        bool known = false;
        {
            std::lock_guard lock(m_mutex);
            m_requests.append(request);
            known = m_answers.contains(path);
            if (known)
                answer = m_answers.value(path);
        }
        if (!known) {
            answer.status = 404;
            answer.contentType = "text/html";
            answer.body = "<html>not here</html>";
        }
        if (answer.silent) {
            while (!m_stop.load()) {
                pollfd waiting{connection, POLLIN, 0};
                if (::poll(&waiting, 1, 50) > 0) {
                    char buffer[256];
                    if (::recv(connection, buffer, sizeof buffer, 0) <= 0)
                        return;
                }
            }
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\nConnection: close\r\n";
        head += "Content-Type: " + answer.contentType + "\r\n";
        if (answer.sendLength)
            head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        head += answer.extraHeaders;
        head += "\r\n";
        QByteArray out = head + (answer.cutAfterBytes >= 0 ? answer.body.left(answer.cutAfterBytes) : answer.body);
        qsizetype sent = 0;
        while (sent < out.size()) {
            const ssize_t count = ::send(connection, out.constData() + sent, size_t(out.size() - sent), MSG_NOSIGNAL);
            if (count <= 0)
                return;
            sent += count;
        }
        ::shutdown(connection, SHUT_WR);
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QMap<QByteArray, Answer> m_answers;
    QList<ReceivedRequest> m_requests;
};

}  // namespace testsupport
