#pragma once

// One connection to the phone's camera service: a stream socket (from the USB hub, or a socket pair in tests)
// carrying frames of our own layout: a 32-bit type, a 32-bit tag and a 32-bit payload length, all big-endian,
// then the payload. The receiver hears type, tag and length before a byte of the payload is read, and a frame it
// refuses closes the channel unread, so a peer can never make us allocate what we did not agree to.
//
// The reader thread hands every frame and the end to the main thread; send() may be called from any thread.

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class RemoteCameraChannelDelegate
{
public:
    virtual ~RemoteCameraChannelDelegate() = default;
    // Reader thread; must answer from the three numbers alone.
    virtual bool shouldAcceptFrame(std::uint32_t type, std::uint32_t tag, std::uint32_t payloadSize) = 0;
    // Main thread.
    virtual void didReceiveFrame(std::uint32_t type, std::uint32_t tag, const QByteArray& payload) = 0;
    // Main thread; once. `errorCode` is 0 for an orderly end by the peer, else an errno.
    virtual void didEnd(int errorCode) = 0;
};

class RemoteCameraChannel : public std::enable_shared_from_this<RemoteCameraChannel>
{
public:
    static constexpr std::size_t kHeaderBytes = 12;

    // Takes the connected socket.
    static std::shared_ptr<RemoteCameraChannel> create(int fd);
    ~RemoteCameraChannel();
    RemoteCameraChannel(const RemoteCameraChannel&) = delete;
    RemoteCameraChannel& operator=(const RemoteCameraChannel&) = delete;

    // The delegate is held weakly; the reader starts with the first delegate set.
    void setDelegate(std::weak_ptr<RemoteCameraChannelDelegate> delegate);
    // A whole frame, written before this returns; false when the connection is gone.
    bool send(std::uint32_t type, std::uint32_t tag, const QByteArray& payload);
    // Closes the socket and joins the reader; the delegate hears nothing more. Idempotent; any thread but the
    // reader's.
    void close();

    // The bytes of one frame on the wire.
    static QByteArray encodeFrame(std::uint32_t type, std::uint32_t tag, const QByteArray& payload);

private:
    explicit RemoteCameraChannel(int fd) : m_fd(fd) {}
    void run();
    bool readFully(char* data, std::size_t size, int* errorCode);

    int m_fd;
    std::mutex m_sendMutex;
    std::mutex m_delegateMutex;
    std::weak_ptr<RemoteCameraChannelDelegate> m_delegate;  // guarded by m_delegateMutex
    std::thread m_reader;
    std::atomic<bool> m_closed{false};
};
