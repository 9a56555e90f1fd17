#pragma once

// What the phone-link tests share: a clock moved by hand, a recording controller of flags, an advertiser that
// only remembers, a question answered by the test, and a fake phone that speaks our transport over TCP on
// 127.0.0.1 as the phone application does.

#include "MediaTestSupport.h"

#include "app/media/remote/PLRMessage.h"
#include "app/media/remote/PLRSecureChannel.h"
#include "app/media/remote/XRRemoteController.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/UserDefaultsStore.h"

#include <QImage>
#include <QPointer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <vector>

namespace remotetest {

class FakeClock final : public XRRemoteClock
{
public:
    double now() const override { return m_now.load(); }

    XRRemoteTimerRef schedule(double seconds, bool repeats, std::function<void()> fire) override
    {
        auto timer = std::make_shared<Timer>();
        timer->due = now() + seconds;
        timer->interval = repeats ? seconds : 0.0;
        timer->fire = std::move(fire);
        m_timers.push_back(timer);
        return timer;
    }

    // Moves the clock on, firing what falls due in order of their times; the main thread.
    void advance(double seconds)
    {
        const double end = now() + seconds;
        for (;;) {
            std::shared_ptr<Timer> next;
            for (auto it = m_timers.begin(); it != m_timers.end();) {
                auto timer = it->lock();
                if (!timer || !timer->valid) {
                    it = m_timers.erase(it);
                    continue;
                }
                if (timer->due <= end && (!next || timer->due < next->due))
                    next = timer;
                ++it;
            }
            if (!next)
                break;
            m_now.store(std::max(now(), next->due));
            if (next->interval > 0)
                next->due += next->interval;
            else
                next->valid = false;
            const auto fire = next->fire;
            next.reset();
            fire();
        }
        m_now.store(end);
    }

private:
    struct Timer final : XRRemoteTimer {
        double due = 0;
        double interval = 0;
        bool valid = true;
        std::function<void()> fire;
        void invalidate() override { valid = false; }
    };

    std::atomic<double> m_now{819'000'000.0};
    std::vector<std::weak_ptr<Timer>> m_timers;
};

class FakeRecording final : public XRRemoteRecordingControl
{
public:
    bool recording = false, paused = false, countingDown = false, awaiting = false;
    std::vector<std::string> calls;

    bool isRecording() const override { return recording; }
    bool isPaused() const override { return paused; }
    bool isCountingDown() const override { return countingDown; }
    bool isAwaitingDelayedRecordingStart() const override { return awaiting; }
    double recordingTime() const override { return recording ? 30.0 : 0.0; }
    std::uint64_t recordingFileSize() const override { return recording ? 1'000'000 : 0; }
    void startRecordingByRemoteControl() override { calls.push_back("start"); }
    void stopRecording() override { calls.push_back("stop"); }
    void pauseRecording() override { calls.push_back("pause"); }
    void resumeRecording() override { calls.push_back("resume"); }
};

class RememberingAdvertiser final : public XRRemoteAdvertiser
{
public:
    struct Log {
        int starts = 0;
        int stops = 0;
        QString name;
        quint16 port = 0;
        TxtRecord txt;
    };
    explicit RememberingAdvertiser(std::shared_ptr<Log> log) : m_log(std::move(log)) {}
    void start(const QString& name, quint16 port, const TxtRecord& txt, FailureHandler) override
    {
        ++m_log->starts;
        m_log->name = name;
        m_log->port = port;
        m_log->txt = txt;
    }
    void stop() override { ++m_log->stops; }

private:
    std::shared_ptr<Log> m_log;
};

// Records every question; the test answers the open one, or sets an answer given at once.
class TestPrompt final : public XRRemoteInvitationPrompt
{
public:
    std::vector<XRRemoteInvitationQuestion> questions;
    int closes = 0;
    std::optional<XRRemoteInvitationAnswer> automaticAnswer;

    void ask(const XRRemoteInvitationQuestion& question, std::function<void(XRRemoteInvitationAnswer)> answered) override
    {
        questions.push_back(question);
        if (automaticAnswer) {
            answered(*automaticAnswer);
            return;
        }
        m_open = std::move(answered);
    }
    void close() override
    {
        ++closes;
        if (auto answered = std::exchange(m_open, nullptr))
            answered(XRRemoteInvitationAnswer::Ignore);
    }
    bool isOpen() const { return bool(m_open); }
    void answer(XRRemoteInvitationAnswer answer)
    {
        if (auto answered = std::exchange(m_open, nullptr))
            answered(answer);
    }

private:
    std::function<void(XRRemoteInvitationAnswer)> m_open;
};

// The phone application's side of the link.
class FakePhone : public QObject
{
public:
    explicit FakePhone(const QString& name, std::optional<PLRIdentityKey> key = std::nullopt)
        : m_name(name), m_key(key ? *key : PLRIdentityKey::generate())
    {
    }

    PLRPeerIDRef peerID() const { return PLRPeerID::create(m_name, m_key.publicKey()); }
    const PLRIdentityKey& key() const { return m_key; }

    // Connects and, once the channel stands, invites the computer with a context naming the model.
    void connectTo(quint16 port, const QByteArray& context = modelContext(QStringLiteral("iPhone14,2")),
                   const QHostAddress& host = QHostAddress::LocalHost)
    {
        auto* socket = new QTcpSocket;
        m_socket = socket;
        m_channel = new PLRSecureChannel(socket, PLRSecureChannel::Role::Phone, m_key, m_name, this);
        connect(m_channel, &PLRSecureChannel::established, this, [this, context] {
            established = true;
            if (inviteOnConnect)
                m_channel->send(PLRSecureChannel::Frame::Invitation, context);
        });
        connect(m_channel, &PLRSecureChannel::frameReceived, this,
                [this](PLRSecureChannel::Frame kind, const QByteArray& payload) { take(kind, payload); });
        connect(m_channel, &PLRSecureChannel::closed, this, [this](const QString& reason) {
            closed = true;
            closeReason = reason;
        });
        socket->connectToHost(host, port);
        connect(socket, &QTcpSocket::connected, m_channel, &PLRSecureChannel::start);
    }

    static QByteArray modelContext(const QString& model)
    {
        platform::Error error;
        return platform::KeyedArchiver::archivedData(QVariantMap{{QStringLiteral("modelIdentifier"), model}}, &error);
    }

    void sendCommand(std::uint64_t id) { m_channel->send(PLRSecureChannel::Frame::Message, PLRMessageCommand::messageWithCommandID(id)->asData()); }
    PLRSecureChannel* channel() const { return m_channel; }
    QTcpSocket* socket() const { return m_socket; }
    QString pairingCode() const { return m_channel ? m_channel->pairingCode() : QString(); }

    bool inviteOnConnect = true;
    bool established = false;
    bool accepted = false;
    bool declined = false;
    bool closed = false;
    QString closeReason;
    std::vector<std::shared_ptr<PLRMessageHostState>> states;
    std::vector<QByteArray> thumbnails;

private:
    void take(PLRSecureChannel::Frame kind, const QByteArray& payload)
    {
        if (kind == PLRSecureChannel::Frame::Accepted)
            accepted = true;
        if (kind == PLRSecureChannel::Frame::Declined)
            declined = true;
        if (kind != PLRSecureChannel::Frame::Message)
            return;
        platform::Error error;
        if (auto state = platform::KeyedUnarchiver::unarchivedObjectOfClass<PLRMessageHostState>(payload, &error))
            states.push_back(state);
        else if (auto thumbnail = platform::KeyedUnarchiver::unarchivedObjectOfClass<PLRMessageThumbnail>(payload, &error))
            thumbnails.push_back(thumbnail->imageData());
    }

    QString m_name;
    PLRIdentityKey m_key;
    QPointer<QTcpSocket> m_socket;
    QPointer<PLRSecureChannel> m_channel;
};

// A link on 127.0.0.1 with the fakes above and defaults of its own.
struct LinkParts {
    QTemporaryDir folder;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeRecording> recording = std::make_shared<FakeRecording>();
    std::shared_ptr<RememberingAdvertiser::Log> advertiser = std::make_shared<RememberingAdvertiser::Log>();
    std::shared_ptr<TestPrompt> prompt = std::make_shared<TestPrompt>();
    std::unique_ptr<platform::UserDefaultsStore> defaults;

    LinkParts()
    {
        mediatest::application();
        defaults = std::make_unique<platform::UserDefaultsStore>(platform::kApplicationBundleIdentifier, folder.path());
    }

    std::unique_ptr<XRRemoteController> makeLink(bool enable = true)
    {
        XRRemoteController::Services services;
        services.clock = clock;
        services.recording = recording;
        services.defaults = defaults.get();
        auto log = advertiser;
        services.makeAdvertiser = [log] { return std::make_unique<RememberingAdvertiser>(log); };
        services.listenAddress = QHostAddress::LocalHost;
        services.identityKeyPath = folder.filePath(QStringLiteral("identity"));
        services.modelIdentifier = QStringLiteral("TestBoard 1.0");
        services.version = QStringLiteral("4711");
        services.hostName = QStringLiteral("Test Computer");
        auto link = std::make_unique<XRRemoteController>(services);
        link->setInvitationPrompt(prompt);
        if (enable)
            link->setEnabled(true);
        return link;
    }
};

inline QSize jpegSize(const QByteArray& jpeg)
{
    return QImage::fromData(jpeg, "JPEG").size();
}

// A BGRA frame of the given size, a gradient so that the JPEG has something to encode.
inline platform::PixelBufferRef frame(int width, int height)
{
    auto buffer = platform::PixelBuffer::create(width, height, platform::PixelFormat::BGRA32);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            row[4 * x] = std::uint8_t(x);
            row[4 * x + 1] = std::uint8_t(y);
            row[4 * x + 2] = 128;
            row[4 * x + 3] = 255;
        }
    }
    return buffer;
}

}  // namespace remotetest
