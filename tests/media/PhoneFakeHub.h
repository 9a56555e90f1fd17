#pragma once

// A USB hub daemon of our own on a private Unix socket, speaking the hub's protocol (a 16-byte little-endian
// header, then an XML property list) to the real libusbmuxd: it answers "Listen" and sends "Attached" and
// "Detached" for the phones the test plugs in and out, and answers "Connect" to the camera port of a phone by
// handing the connection to the test as the phone's end, or by refusing it (the hub's code 3) while the phone's
// application "does not listen". USBMUXD_SOCKET_ADDRESS points the library here.

#include "PhoneTestSupport.h"

#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <map>
#include <set>
#include <thread>

namespace phonetest {

class FakeHub
{
public:
    FakeHub();
    ~FakeHub();
    bool isListening() const { return m_listenFd >= 0; }

    void attach(std::uint32_t deviceID, const QString& udid);
    // Unplugging ends the phone's connections and then tells the listeners; endConnections() alone is the first
    // half, for the order in which a connection's end reaches the application before the unplug notice.
    void detach(std::uint32_t deviceID);
    void endConnections(std::uint32_t deviceID);
    void setRefusing(std::uint32_t deviceID, bool refusing);
    int connectAttempts(std::uint32_t deviceID) const;
    // The phone's end of the next connection to that phone's camera port.
    std::unique_ptr<FakePhone> takeConnection(std::uint32_t deviceID, int timeoutMs = 10000);
    bool waitForListener(int timeoutMs = 10000);

private:
    struct Phone
    {
        bool attached = false;
        bool refusing = false;
        int attempts = 0;
        std::vector<int> connections;  // not taken by the test yet
        std::vector<int> live;         // every connection made, to cut when the cable goes
    };
    void run();
    void handle(int fd);
    bool sendMessage(int fd, std::uint32_t tag, const QVariantMap& message);
    QVariantMap attachedMessage(std::uint32_t deviceID, const QString& udid) const;

    QTemporaryDir m_folder;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex.
    std::set<int> m_clients;    // read for requests
    std::set<int> m_listeners;  // told of attaches and detaches
    std::map<std::uint32_t, Phone> m_phones;
    std::map<std::uint32_t, QString> m_udids;
};

}  // namespace phonetest
