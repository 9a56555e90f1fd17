#pragma once

// Our side of one connection to the camera service of the phone application: it introduces this computer,
// checks the phone's protocol version, measures the phone's clock with pings, asks the phone to preview, capture
// or stop, and turns the phone's video frames into samples stamped in host time for its one delegate (the
// phone-camera recorder or previewer).
//
// Main thread, except the samples, which reach the delegate on the device's own serial queue, in order.

#include "app/media/phone/RemoteCameraChannel.h"
#include "app/media/phone/RemoteCameraSample.h"
#include "app/media/phone/RemotePingPong.h"
#include "platform/DispatchQueue.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class QTimer;
class RemoteCameraDevice;

inline const QString RemoteCameraDidChangeNameNotificationName = QStringLiteral("RemoteCameraDidChangeName");
inline const QString RemoteCameraDidChangePropertiesNotificationName = QStringLiteral("RemoteCameraDidChangeProperties");

struct RemoteCameraSettings
{
    qint64 width = 0;
    qint64 height = 0;
    platform::MediaTime frameRate;  // one frame's duration: 1/30 for 30 frames a second
};

// Every call but the sample's comes on the main thread.
class RemoteCameraDeviceDelegate
{
public:
    virtual ~RemoteCameraDeviceDelegate() = default;
    virtual void remoteCameraDidConnect(RemoteCameraDevice&) {}
    virtual void remoteCameraDidDisconnect(RemoteCameraDevice&) {}
    virtual void remoteCameraDidChangeName(RemoteCameraDevice&) {}
    virtual void remoteCameraDidSynchronize(RemoteCameraDevice&) {}
    virtual void remoteCameraDidChangeProperties(RemoteCameraDevice&) {}
    virtual void remoteCameraWillStartCapturing(RemoteCameraDevice&) {}
    virtual void remoteCameraDidStartCapturing(RemoteCameraDevice&) {}
    virtual void remoteCameraDidStopCapturing(RemoteCameraDevice&) {}
    virtual void remoteCameraCapturingFailed(RemoteCameraDevice&, const QString& reason) { (void)reason; }
    // On the device's sample queue.
    virtual void remoteCameraDidSendSampleBuffer(RemoteCameraDevice&, const std::shared_ptr<platform::SampleBuffer>&) {}
};

class RemoteCameraDevice : public RemoteCameraChannelDelegate, public std::enable_shared_from_this<RemoteCameraDevice>
{
public:
    // Message types of the protocol.
    enum : std::uint32_t {
        kConnectionInfo = 1,
        kPing = 100,
        kStartPreviewing = 110,
        kStopPreviewing = 111,
        kStartCapturing = 112,
        kStopCapturing = 113,
        kPong = 200,
        kProperties = 201,
        kVideoFrame = 202,
        kWillStartCapturing = 203,
        kDidStartCapturing = 204,
        kDidStopCapturing = 205,
        kCapturingFailed = 206,
    };
    static constexpr qint64 kProtocolVersion = 1;
    static constexpr std::size_t kPingPongCapacity = 100;
    static constexpr int kBurstPingIntervalMs = 20;
    static constexpr int kNormalPingIntervalMs = 100;
    // What a peer may send us: a video frame of a few MiB, everything else a few KiB.
    static constexpr std::uint32_t kMaxVideoFrameBytes = 8u << 20;
    static constexpr std::uint32_t kMaxMessageBytes = 16u << 10;

    // A phone the hub announced, with its id and properties.
    static std::shared_ptr<RemoteCameraDevice> create(std::optional<std::uint32_t> usbDeviceID = std::nullopt,
                                                      QVariantMap usbDeviceProperties = {});
    ~RemoteCameraDevice() override;

    std::optional<std::uint32_t> usbDeviceID() const { return m_usbDeviceID; }
    const QVariantMap& usbDeviceProperties() const { return m_usbDeviceProperties; }
    QString name() const { return m_name; }
    int connectionState() const { return m_connectionState; }
    qint64 captureState() const { return m_captureState; }
    bool captureSettingsAreLocked() const { return m_captureSettingsAreLocked; }
    const std::optional<RemoteCameraSettings>& cameraSettings() const { return m_cameraSettings; }
    const std::optional<RemoteTimebase>& timebase() const { return m_timebase; }
    double latency() const { return m_latency; }
    bool isSendingPingBurst() const { return m_sendingPingBurst; }
    const RemotePingPongs& pingPongs() const { return m_pingPongs; }
    const std::shared_ptr<RemoteCameraChannel>& connectedChannel() const { return m_channel; }

    // Not retained; any thread may be told to stop using it only from the main thread.
    void setDelegate(RemoteCameraDeviceDelegate* delegate);
    RemoteCameraDeviceDelegate* delegate() const;
    // Called with the end of the connection, after the delegate heard of it. The manager's.
    void setDisconnectHandler(std::function<void(RemoteCameraDevice&)> handler) { m_disconnectHandler = std::move(handler); }

    // The channel is open: introduce this computer.
    void setConnectedChannel(std::shared_ptr<RemoteCameraChannel> channel);
    void didConnect();
    void disconnect();

    void sendConnectionInfo();
    void sendPing();
    void sendStartPreviewing() { send(kStartPreviewing, {}); }
    void sendStopPreviewing() { send(kStopPreviewing, {}); }
    void sendStartCapturing() { send(kStartCapturing, {}); }
    void sendStopCapturing() { send(kStopCapturing, {}); }

    // RemoteCameraChannelDelegate
    bool shouldAcceptFrame(std::uint32_t type, std::uint32_t tag, std::uint32_t payloadSize) override;
    void didReceiveFrame(std::uint32_t type, std::uint32_t tag, const QByteArray& payload) override;
    void didEnd(int errorCode) override;

    // The clock fit, given one pong's payload; public for the tests of the fit.
    void receivedPong(const QVariantMap& payload, std::uint64_t nowHostTimeNs);
    void recalculateTiming(std::uint64_t nowHostTimeNs);

    // A media time in the platform's dictionary form, and back.
    static platform::MediaTime mediaTimeFromDictionary(const QVariant& value);
    static QVariantMap dictionaryFromMediaTime(platform::MediaTime time);

private:
    RemoteCameraDevice();
    void send(std::uint32_t type, const QVariantMap& payload);
    void didDisconnect();
    void sendPingBurst();
    void sendPingsAtNormalRate();
    void receivedConnectionInfo(const QVariantMap& payload);
    void receivedProperties(const QVariantMap& payload);
    void receivedVideoFrame(const QVariantMap& payload);
    template <typename F>
    void onMain(F call);

    std::unique_ptr<QTimer> m_pingTimer;
    bool m_sendingPingBurst = false;
    RemotePingPongs m_pingPongs{kPingPongCapacity};
    platform::DispatchQueue m_bufferQueue;
    bool m_captureSettingsAreLocked = false;
    RemoteCameraDeviceDelegate* m_delegate = nullptr;  // main thread writes; the sample queue reads under m_delegateMutex
    // Held while a sample is handed over, so a delegate that is cleared hears nothing after.
    mutable std::recursive_mutex m_delegateMutex;
    int m_connectionState = 0;
    std::shared_ptr<RemoteCameraChannel> m_channel;
    std::optional<std::uint32_t> m_usbDeviceID;
    QVariantMap m_usbDeviceProperties;
    QString m_name;
    std::optional<RemoteTimebase> m_timebase;
    double m_latency = 0;
    qint64 m_captureState = 0;
    std::optional<RemoteCameraSettings> m_cameraSettings;
    std::shared_ptr<const RemoteCameraFormat> m_lastFormat;
    std::function<void(RemoteCameraDevice&)> m_disconnectHandler;
};
