// A phone's camera ticked in the record pane of the real program and recorded: the phone behind the test's own
// USB hub daemon (USBMUXD_SOCKET_ADDRESS) answers the program's clock exchanges and sends H.264 pictures once it
// is asked to capture; the package's camera movie is read back by ffprobe.

#include "EndToEndSupport.h"

#include "tests/media/PhoneFakeHub.h"
#include "tests/media/PhoneTestSamples.h"

#include "app/media/phone/RemoteCameraChannel.h"
#include "app/media/phone/RemoteCameraDevice.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace {

constexpr quint8 kAlt = 64, kC = 54, kSuper = 133, kShift = 50, kTwo = 11, kReturn = 36, kControl = 37, kR = 27;

// The phone's side of the connection, on a thread of its own: it introduces itself as ready at 30 pictures a
// second of 160 × 120, answers every ping
// with its clock (microseconds of the monotonic clock), and sends those pictures while it captures.
class Phone
{
public:
    explicit Phone(std::unique_ptr<phonetest::FakePhone> connection)
        : m_connection(std::move(connection)), m_pictures(phonetest::encodeH264(60, 30))
    {
        send(RemoteCameraDevice::kConnectionInfo, {{"deviceName", "Pocket"}, {"protocolVersion", 1}});
        send(RemoteCameraDevice::kProperties,
             {{"captureState", 1},
              {"cameraSettings", QVariantMap{{"width", 160}, {"height", 120},
                                             {"frameRate", RemoteCameraDevice::dictionaryFromMediaTime(platform::MediaTime(1, 30))}}}});
        m_thread = std::thread([this] { run(); });
    }
    ~Phone()
    {
        m_stopping = true;
        m_thread.join();
    }
    int picturesSent() const { return m_sent.load(); }
    int captureRequests() const { return m_captureRequests.load(); }

private:
    static qint64 nowMicroseconds()
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void send(std::uint32_t type, const QVariantMap& message)
    {
        m_connection->sendRaw(RemoteCameraChannel::encodeFrame(
            type, 0, platform::writePropertyList(message, platform::PropertyListFormat::Binary, nullptr)));
    }
    // One whole frame of ours, or none within the time (or when the connection ended).
    bool readFrame(std::uint32_t* type, QByteArray* payload, int timeoutMs)
    {
        pollfd fd{m_connection->fd(), POLLIN, 0};
        if (::poll(&fd, 1, timeoutMs) <= 0)
            return false;
        char header[RemoteCameraChannel::kHeaderBytes];
        if (!readFully(header, sizeof header))
            return false;
        const auto be = [&](int at) {
            return std::uint32_t(std::uint8_t(header[at])) << 24 | std::uint32_t(std::uint8_t(header[at + 1])) << 16
                | std::uint32_t(std::uint8_t(header[at + 2])) << 8 | std::uint32_t(std::uint8_t(header[at + 3]));
        };
        *type = be(0);
        payload->resize(qsizetype(be(8)));
        return payload->isEmpty() || readFully(payload->data(), std::size_t(payload->size()));
    }
    bool readFully(char* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t got = ::recv(m_connection->fd(), data, size, 0);
            if (got <= 0)
                return false;
            data += got;
            size -= std::size_t(got);
        }
        return true;
    }
    void run()
    {
        auto nextPicture = std::chrono::steady_clock::now();
        while (!m_stopping) {
            std::uint32_t type = 0;
            QByteArray payload;
            if (readFrame(&type, &payload, 5)) {
                const QVariantMap message = platform::readPropertyList(payload, nullptr, nullptr).toMap();
                if (type == RemoteCameraDevice::kPing) {
                    send(RemoteCameraDevice::kPong, {{"macHostTimeValue", message.value("macHostTimeValue")},
                                                     {"macHostTimeScale", message.value("macHostTimeScale")},
                                                     {"remoteHostTimeValue", nowMicroseconds()},
                                                     {"remoteHostTimeScale", 1'000'000}});
                } else if (type == RemoteCameraDevice::kStartCapturing) {
                    ++m_captureRequests;
                    if (!m_capturing) {
                        send(RemoteCameraDevice::kWillStartCapturing, {});
                        send(RemoteCameraDevice::kDidStartCapturing, {});
                        m_capturing = true;
                    }
                } else if (type == RemoteCameraDevice::kStopCapturing) {
                    if (m_capturing)
                        send(RemoteCameraDevice::kDidStopCapturing, {});
                    m_capturing = false;
                } else if (type == RemoteCameraDevice::kStartPreviewing) {
                    m_previewing = true;
                } else if (type == RemoteCameraDevice::kStopPreviewing) {
                    m_previewing = false;
                }
            }
            if ((m_capturing || m_previewing) && std::chrono::steady_clock::now() >= nextPicture) {
                // Stamped when taken, on the camera's own regular beat, however late the sending runs.
                const qint64 takenAt = std::chrono::duration_cast<std::chrono::microseconds>(nextPicture.time_since_epoch()).count();
                nextPicture += std::chrono::microseconds(33'333);
                const std::size_t index = m_picture++ % m_pictures.samples.size();
                QVariantMap frame{{"pts", RemoteCameraDevice::dictionaryFromMediaTime(platform::MediaTime(takenAt, 1'000'000))},
                                  {"dataBuffer", m_pictures.samples[index]}};
                if (m_pictures.keyFrames[index])
                    frame.insert("formatDescription", QVariantMap{{"codec", qint64(0x61766331)},
                                                                  {"width", 160},
                                                                  {"height", 120},
                                                                  {"extensions", QVariantMap{{"avcC", m_pictures.avcC}}}});
                send(RemoteCameraDevice::kVideoFrame, frame);
                if (m_capturing)
                    ++m_sent;
            } else if (!m_capturing && !m_previewing) {
                nextPicture = std::chrono::steady_clock::now();
            }
        }
    }

    std::unique_ptr<phonetest::FakePhone> m_connection;
    phonetest::EncodedSamples m_pictures;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_sent{0};
    std::atomic<int> m_captureRequests{0};
    bool m_capturing = false;
    bool m_previewing = false;
    std::size_t m_picture = 0;
};

QString findFile(const QStringList& folders, const QString& name)
{
    for (const QString& folder : folders) {
        QDirIterator it(folder, {name}, QDir::Files, QDirIterator::Subdirectories);
        if (it.hasNext())
            return it.next();
    }
    return {};
}

TEST(PhoneCameraEndToEnd, APhonesCameraTickedInThePaneIsRecordedIntoTheCameraMovie)
{
    // The hub points the program (through the environment the session copies) at itself.
    phonetest::FakeHub hub;
    ASSERT_TRUE(hub.isListening());
    TessaroSession session;
    session.start({QStringLiteral("-showCountdownBeforeRecording"), QStringLiteral("0"), QStringLiteral("-recordSystemAudio"),
                   QStringLiteral("0"), QStringLiteral("-screenSelectionRect"), QStringLiteral("{{200, 300}, {640, 480}}")});
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Tessaro")).has_value(); }));
    ASSERT_TRUE(hub.waitForListener(20000)) << "the program never listened for phones";
    hub.attach(1, QStringLiteral("phone-one"));
    std::unique_ptr<phonetest::FakePhone> connection = hub.takeConnection(1, 20000);
    ASSERT_TRUE(connection) << "the program never connected to the phone's camera";
    Phone phone(std::move(connection));
    QThread::msleep(1500);

    // Alt and the underlined letter tick the camera: the phone is the one camera there is.
    session.typeKeys({kAlt, kC});
    QThread::msleep(1500);
    e2e::saveScreenshot(session.screenshot(), QStringLiteral("phone-camera-pane"));
    // "Start Recording"; a camera without a microphone is asked about once ("Continue Anyway" is the default),
    // then the proposed area confirmed.
    session.typeKeys({kControl, kR});
    QThread::msleep(1500);
    e2e::saveScreenshot(session.screenshot(), QStringLiteral("phone-camera-start"));
    session.typeKeys({kReturn});
    ASSERT_TRUE(e2e::waitForWindow(session, QStringLiteral("Selection Window"))) << "no selection";
    QThread::msleep(800);
    session.typeKeys({kReturn});
    // The lead before a start with a camera, then 4 s of pictures.
    QThread::msleep(8000);
    session.typeKeys({kSuper, kShift, kTwo});

    const QStringList folders{session.homeDir(), session.dataHome()};
    QString camera;
    EXPECT_TRUE(session.waitFor([&] {
        camera = findFile(folders, QStringLiteral("Camera.mov"));
        return !camera.isEmpty() && session.automation(QStringLiteral("tessaro://stopRecording")).contains(QStringLiteral("not recording"));
    }, 30000)) << "no camera movie; the phone was asked to capture " << phone.captureRequests() << " times";
    ASSERT_FALSE(camera.isEmpty());
    const QJsonArray streams = e2e::probeStreams(camera);
    ASSERT_EQ(streams.size(), 1);
    const QJsonObject video = streams[0].toObject();
    EXPECT_EQ(video.value("codec_name").toString(), QStringLiteral("h264"));
    EXPECT_EQ(video.value("width").toInt(), 160);
    EXPECT_EQ(video.value("height").toInt(), 120);
    // Pictures of the recording's few seconds, not of the whole time the phone sent them.
    const double duration = e2e::probeDuration(camera);
    EXPECT_GT(duration, 2.0);
    EXPECT_LT(duration, double(phone.picturesSent()) / 30 + 0.5);
    // About 30 pictures a second of it, each one a packet, but for those before the first key frame (one a
    // second), which the movie cannot begin with.
    QProcess count;
    count.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_packets"),
                                            QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                            QStringLiteral("stream=nb_read_packets"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), camera});
    ASSERT_TRUE(count.waitForFinished(30000));
    const int packets = QString::fromUtf8(count.readAllStandardOutput()).trimmed().toInt();
    EXPECT_GE(packets, int((duration - 1.0) * 30 * 0.9)) << duration << " s";
    EXPECT_LE(packets, int(duration * 30 * 1.1) + 1) << duration << " s";
}

}  // namespace
