#include "app/media/phone/RemoteCameraDevice.h"

#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"

#include <QSysInfo>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

constexpr std::int32_t kHostTimescale = 1'000'000'000;

std::uint64_t hostNowNs()
{
    return std::uint64_t(platform::DispatchTime::nowNs());
}

}  // namespace

std::shared_ptr<RemoteCameraDevice> RemoteCameraDevice::create(std::optional<std::uint32_t> usbDeviceID,
                                                               QVariantMap usbDeviceProperties)
{
    std::shared_ptr<RemoteCameraDevice> device(new RemoteCameraDevice);
    device->m_usbDeviceID = usbDeviceID;
    device->m_usbDeviceProperties = std::move(usbDeviceProperties);
    return device;
}

RemoteCameraDevice::RemoteCameraDevice() : m_bufferQueue(QStringLiteral("RemoteCameraDevice samples")) {}

RemoteCameraDevice::~RemoteCameraDevice()
{
    if (m_channel)
        m_channel->close();
}

void RemoteCameraDevice::setDelegate(RemoteCameraDeviceDelegate* delegate)
{
    std::lock_guard<std::recursive_mutex> lock(m_delegateMutex);
    m_delegate = delegate;
}

RemoteCameraDeviceDelegate* RemoteCameraDevice::delegate() const
{
    std::lock_guard<std::recursive_mutex> lock(m_delegateMutex);
    return m_delegate;
}

template <typename F>
void RemoteCameraDevice::onMain(F call)
{
    platform::DispatchQueue::main().async([weak = weak_from_this(), call] {
        const auto self = weak.lock();
        if (!self)
            return;
        if (RemoteCameraDeviceDelegate* target = self->delegate())
            call(*self, *target);
    });
}

void RemoteCameraDevice::setConnectedChannel(std::shared_ptr<RemoteCameraChannel> channel)
{
    m_channel = std::move(channel);
    if (m_channel)
        m_channel->setDelegate(weak_from_this());
}

void RemoteCameraDevice::didConnect()
{
    MVLog(0, "Device didConnect");
    sendConnectionInfo();
    onMain([](RemoteCameraDevice& self, RemoteCameraDeviceDelegate& d) { d.remoteCameraDidConnect(self); });
}

void RemoteCameraDevice::disconnect()
{
    if (!m_channel)
        return;
    m_channel->close();
    m_channel.reset();
    didDisconnect();
}

void RemoteCameraDevice::didDisconnect()
{
    MVLog(0, "Device didDisconnect");
    if (m_channel) {
        m_channel->close();
        m_channel.reset();
    }
    m_pingTimer.reset();
    m_sendingPingBurst = false;
    platform::DispatchQueue::main().async([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self)
            return;
        if (RemoteCameraDeviceDelegate* target = self->delegate())
            target->remoteCameraDidDisconnect(*self);
        if (self->m_disconnectHandler)
            self->m_disconnectHandler(*self);
    });
}

void RemoteCameraDevice::didEnd(int errorCode)
{
    MVLog(kMVLogLevelInfo, "RemoteCameraDevice channel ended (%d)", errorCode);
    didDisconnect();
}

void RemoteCameraDevice::send(std::uint32_t type, const QVariantMap& payload)
{
    if (!m_channel)
        return;
    const QByteArray data = platform::writePropertyList(payload, platform::PropertyListFormat::Binary, nullptr);
    m_channel->send(type, 0, data);
}

void RemoteCameraDevice::sendConnectionInfo()
{
    send(kConnectionInfo, {{QStringLiteral("protocolVersion"), kProtocolVersion},
                           {QStringLiteral("deviceName"), QSysInfo::machineHostName()}});
}

void RemoteCameraDevice::sendPing()
{
    send(kPing, {{QStringLiteral("macHostTimeValue"), qint64(hostNowNs())},
                 {QStringLiteral("macHostTimeScale"), kHostTimescale}});
}

void RemoteCameraDevice::sendPingBurst()
{
    m_sendingPingBurst = true;
    m_pingTimer = std::make_unique<QTimer>();
    QObject::connect(m_pingTimer.get(), &QTimer::timeout, [this] { sendPing(); });
    m_pingTimer->start(kBurstPingIntervalMs);
}

void RemoteCameraDevice::sendPingsAtNormalRate()
{
    m_sendingPingBurst = false;
    m_pingTimer = std::make_unique<QTimer>();
    QObject::connect(m_pingTimer.get(), &QTimer::timeout, [this] { sendPing(); });
    m_pingTimer->start(kNormalPingIntervalMs);
}

bool RemoteCameraDevice::shouldAcceptFrame(std::uint32_t type, std::uint32_t, std::uint32_t payloadSize)
{
    const bool known = type == 0 || type == kConnectionInfo || type == kPing || (type >= kPong && type <= kCapturingFailed);
    if (!known) {
        MVLog(0, "Unexpected frame of type %u", type);
        return false;
    }
    const std::uint32_t limit = type == kVideoFrame ? kMaxVideoFrameBytes : kMaxMessageBytes;
    if (payloadSize > limit) {
        MVLog(kMVLogLevelWarning, "Refusing a frame of type %u with %u bytes", type, payloadSize);
        return false;
    }
    return true;
}

void RemoteCameraDevice::didReceiveFrame(std::uint32_t type, std::uint32_t, const QByteArray& payload)
{
    QVariantMap message;
    if (!payload.isEmpty()) {
        const QVariant decoded = platform::readPropertyList(payload, nullptr, nullptr);
        if (decoded.typeId() == QMetaType::QVariantMap)
            message = decoded.toMap();
    }
    switch (type) {
    case kConnectionInfo:
        receivedConnectionInfo(message);
        break;
    case kPong:
        receivedPong(message, hostNowNs());
        break;
    case kProperties:
        receivedProperties(message);
        break;
    case kVideoFrame:
        receivedVideoFrame(message);
        break;
    case kWillStartCapturing:
        onMain([](RemoteCameraDevice& self, RemoteCameraDeviceDelegate& d) { d.remoteCameraWillStartCapturing(self); });
        break;
    case kDidStartCapturing:
        onMain([](RemoteCameraDevice& self, RemoteCameraDeviceDelegate& d) { d.remoteCameraDidStartCapturing(self); });
        break;
    case kDidStopCapturing:
        onMain([](RemoteCameraDevice& self, RemoteCameraDeviceDelegate& d) { d.remoteCameraDidStopCapturing(self); });
        break;
    case kCapturingFailed: {
        const QString reason = message.value(QStringLiteral("reason")).toString();
        onMain([reason](RemoteCameraDevice& self, RemoteCameraDeviceDelegate& d) {
            MVLog(kMVLogLevelError, "receivedCapturingFailed: %s", reason.toUtf8().constData());
            d.remoteCameraCapturingFailed(self, reason);
        });
        break;
    }
    default:
        break;
    }
}

void RemoteCameraDevice::receivedConnectionInfo(const QVariantMap& payload)
{
    m_name = payload.value(QStringLiteral("deviceName")).toString();
    const qint64 version = payload.value(QStringLiteral("protocolVersion")).toLongLong();
    if (version == kProtocolVersion) {
        m_connectionState = 3;
        sendPingBurst();
    } else {
        // Another protocol: no pings, so no clock, so no frame reaches the delegate.
        m_connectionState = 2;
    }
    platform::DispatchQueue::main().async([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self)
            return;
        if (RemoteCameraDeviceDelegate* target = self->delegate())
            target->remoteCameraDidChangeName(*self);
        platform::NotificationCenter::defaultCenter().post(RemoteCameraDidChangeNameNotificationName,
                                                                            self.get());
    });
}

void RemoteCameraDevice::receivedProperties(const QVariantMap& payload)
{
    m_captureState = payload.value(QStringLiteral("captureState")).toLongLong();
    m_captureSettingsAreLocked = payload.value(QStringLiteral("settingsAreLocked")).toBool();
    if (payload.contains(QStringLiteral("cameraSettings"))) {
        const QVariantMap settings = payload.value(QStringLiteral("cameraSettings")).toMap();
        RemoteCameraSettings camera;
        camera.width = settings.value(QStringLiteral("width")).toLongLong();
        camera.height = settings.value(QStringLiteral("height")).toLongLong();
        camera.frameRate = mediaTimeFromDictionary(settings.value(QStringLiteral("frameRate")));
        m_cameraSettings = camera;
    } else {
        m_cameraSettings.reset();
    }
    platform::DispatchQueue::main().async([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self)
            return;
        if (RemoteCameraDeviceDelegate* target = self->delegate())
            target->remoteCameraDidChangeProperties(*self);
        platform::NotificationCenter::defaultCenter().post(
            RemoteCameraDidChangePropertiesNotificationName, self.get());
    });
}

void RemoteCameraDevice::receivedVideoFrame(const QVariantMap& payload)
{
    const platform::MediaTime pts = mediaTimeFromDictionary(payload.value(QStringLiteral("pts")));
    const QVariant data = payload.value(QStringLiteral("dataBuffer"));
    if (data.typeId() != QMetaType::QByteArray || !m_timebase)
        return;
    std::shared_ptr<const RemoteCameraFormat> format;
    if (payload.contains(QStringLiteral("formatDescription"))) {
        const std::optional<RemoteCameraFormat> made =
            RemoteCameraFormat::fromDescription(payload.value(QStringLiteral("formatDescription")).toMap());
        if (!made)
            return;  // a description we cannot vouch for never reaches a decoder or the file
        if (!m_lastFormat || !(*m_lastFormat == *made))
            m_lastFormat = std::make_shared<const RemoteCameraFormat>(*made);
        format = m_lastFormat;
    }
    const std::optional<std::uint64_t> hostTime = m_timebase->hostTimeForTime(pts);
    if (!hostTime)
        return;
    auto sample = std::make_shared<RemoteCameraSample>();
    sample->data = data.toByteArray();
    sample->format = std::move(format);
    sample->hostTimeNs = *hostTime;
    std::shared_ptr<platform::SampleBuffer> buffer =
        RemoteCameraSampleBuffer(std::move(sample), platform::MediaTime(std::int64_t(*hostTime), kHostTimescale));
    m_bufferQueue.async([weak = weak_from_this(), buffer] {
        const auto self = weak.lock();
        if (!self)
            return;
        std::lock_guard<std::recursive_mutex> lock(self->m_delegateMutex);
        if (self->m_delegate)
            self->m_delegate->remoteCameraDidSendSampleBuffer(*self, buffer);
    });
}

void RemoteCameraDevice::receivedPong(const QVariantMap& payload, std::uint64_t nowHostTimeNs)
{
    const qint64 v = payload.value(QStringLiteral("macHostTimeValue")).toLongLong();
    const qint64 s = payload.value(QStringLiteral("macHostTimeScale")).toLongLong();
    const qint64 rv = payload.value(QStringLiteral("remoteHostTimeValue")).toLongLong();
    const qint64 rs = payload.value(QStringLiteral("remoteHostTimeScale")).toLongLong();
    // Only the echo of our own ping can be measured; anything else is not an exchange of ours.
    if (s != kHostTimescale || rs <= 0 || rs > std::numeric_limits<std::int32_t>::max() || v <= 0
        || std::uint64_t(v) > nowHostTimeNs)
        return;
    const std::int64_t half = (std::int64_t(nowHostTimeNs) - v) / 2;
    RemotePingPong pp;
    pp.macTime = platform::MediaTime(v + half, kHostTimescale);
    pp.remoteTime = platform::MediaTime(rv, std::int32_t(rs));
    pp.latency = platform::MediaTime(half, kHostTimescale).seconds();
    m_pingPongs.append(pp);
    if (m_pingPongs.count() == m_pingPongs.capacity()) {
        if (m_sendingPingBurst)
            sendPingsAtNormalRate();
        recalculateTiming(nowHostTimeNs);
        m_pingPongs.empty();
    }
}

void RemoteCameraDevice::recalculateTiming(std::uint64_t nowHostTimeNs)
{
    const RemotePingPongArray usable = m_pingPongs.usablePingPongs();
    // Fewer than two exchanges make no line: the previous fit stays.
    if (usable.size() < 2) {
        MVLog(kMVLogLevelWarning, "RemoteCameraDevice: %zu usable exchanges of %zu, keeping the clock as it was",
              usable.size(), m_pingPongs.count());
        return;
    }
    const auto [offset, rate] = estimatedOffsetAndRate(usable);
    const double latency = averageLatency(usable);
    if (!std::isfinite(offset) || !std::isfinite(rate) || !(rate > 0) || !std::isfinite(latency)) {
        MVLog(kMVLogLevelWarning, "RemoteCameraDevice: the clock fit gave no finite answer, keeping the clock as it was");
        return;
    }
    m_latency = latency;
    const platform::MediaTime anchor = platform::MediaTime(std::int64_t(nowHostTimeNs), kHostTimescale)
        + platform::MediaTime::fromSeconds(offset, 1000);
    if (!m_timebase)
        m_timebase.emplace();
    m_timebase->setRateAndAnchor(rate, anchor, nowHostTimeNs);
    onMain([](RemoteCameraDevice& self, RemoteCameraDeviceDelegate& d) { d.remoteCameraDidSynchronize(self); });
}

platform::MediaTime RemoteCameraDevice::mediaTimeFromDictionary(const QVariant& value)
{
    const QVariantMap map = value.toMap();
    if (!map.contains(QStringLiteral("value")) || !map.contains(QStringLiteral("timescale")))
        return {};
    const qint64 timescale = map.value(QStringLiteral("timescale")).toLongLong();
    const qint64 flags = map.value(QStringLiteral("flags")).toLongLong();
    if (timescale <= 0 || timescale > std::numeric_limits<std::int32_t>::max() || !(flags & 1))
        return {};
    return platform::MediaTime(map.value(QStringLiteral("value")).toLongLong(), std::int32_t(timescale));
}

QVariantMap RemoteCameraDevice::dictionaryFromMediaTime(platform::MediaTime time)
{
    return {{QStringLiteral("value"), qint64(time.value())},
            {QStringLiteral("timescale"), qint64(time.timescale())},
            {QStringLiteral("flags"), qint64(time.flags())},
            {QStringLiteral("epoch"), qint64(0)}};
}
