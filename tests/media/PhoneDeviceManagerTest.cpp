// The phone-camera device manager with the real libusbmuxd against a fake hub: attaching connects, a newer attach
// replaces the connection, a detach is announced and the remaining phone is tried a second later, refusals are
// retried every second.

#include "PhoneFakeHub.h"

#include "PhoneTestSamples.h"

#include "app/media/phone/RemoteCameraDeviceManager.h"
#include "app/media/phone/XRRemoteCameraPreviewer.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace phonetest;

namespace {

class PhoneDeviceManager : public testing::Test
{
protected:
    void SetUp() override
    {
        sessiontest::application();
        ASSERT_TRUE(m_hub.isListening());
        m_manager = std::make_unique<RemoteCameraDeviceManager>();
        m_observer = platform::NotificationCenter::defaultCenter().addObserver(
            QString(), m_manager.get(), [this](const platform::Notification& n) { m_notifications.push_back(n.name()); });
        ASSERT_TRUE(m_manager->startListeningForDevices());
        ASSERT_TRUE(m_hub.waitForListener());
    }
    void TearDown() override
    {
        platform::NotificationCenter::defaultCenter().removeObserver(m_observer);
        m_manager.reset();
        sessiontest::spinFor(20);
    }
    int count(const QString& name) const { return int(std::count(m_notifications.begin(), m_notifications.end(), name)); }
    std::optional<std::uint32_t> connectedID() const
    {
        const auto device = m_manager->connectedDevice();
        return device ? device->usbDeviceID() : std::nullopt;
    }
    // Plugs phone `id` in and hands over its end of the manager's connection once the manager counts it as the
    // connected phone; null when either did not happen.
    std::unique_ptr<FakePhone> plugIn(std::uint32_t id, const QString& serial)
    {
        m_hub.attach(id, serial);
        std::unique_ptr<FakePhone> phone = m_hub.takeConnection(id);
        if (!phone || !sessiontest::spinUntil([&] { return connectedID() == id; }))
            return nullptr;
        return phone;
    }

    FakeHub m_hub;
    std::unique_ptr<RemoteCameraDeviceManager> m_manager;
    platform::ObserverToken m_observer;
    std::vector<QString> m_notifications;
};

TEST_F(PhoneDeviceManager, AnAttachedPhoneIsConnectedWithoutADiscoveredDevicesNotice)
{
    std::unique_ptr<FakePhone> phone = plugIn(1, QStringLiteral("phone-one"));
    ASSERT_TRUE(phone);
    const std::optional<Frame> info = phone->readType(1);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->message().value("protocolVersion").toLongLong(), 1);
    EXPECT_EQ(count(RemoteCameraDeviceManagerDidConnectToRemoteCameraNotificationName), 1);
    EXPECT_EQ(count(RemoteCameraDeviceManagerDidChangeDiscoveredDevicesNotificationName), 0);
    ASSERT_EQ(m_manager->discoveredDevices().size(), 1u);
    EXPECT_EQ(m_manager->discoveredDevices()[0]->usbDeviceProperties().value("SerialNumber").toString(),
              QStringLiteral("phone-one"));

    // The phone tells its name, which the capture-device lookup offers.
    phone->send(1, {{"deviceName", "Pocket"}, {"protocolVersion", 1}});
    ASSERT_TRUE(sessiontest::spinUntil([&] { return m_manager->connectedDevice()->name() == QStringLiteral("Pocket"); }));
}

TEST_F(PhoneDeviceManager, ASecondAttachReplacesTheConnectionAndKeepsTheFirstInTheTable)
{
    std::unique_ptr<FakePhone> first = plugIn(1, QStringLiteral("phone-one"));
    ASSERT_TRUE(first);
    std::unique_ptr<FakePhone> second = plugIn(2, QStringLiteral("phone-two"));
    ASSERT_TRUE(second);
    EXPECT_TRUE(first->waitForClose());
    EXPECT_EQ(m_manager->discoveredDevices().size(), 2u);
    sessiontest::spinFor(1300);  // a retry of the first, had one been made, would have come by now
    EXPECT_EQ(connectedID(), 2u);
    EXPECT_EQ(m_hub.connectAttempts(1), 1);
}

TEST_F(PhoneDeviceManager, ADetachIsAnnouncedAndTheRemainingPhoneTriedASecondLater)
{
    ASSERT_TRUE(plugIn(1, QStringLiteral("phone-one")));
    std::unique_ptr<FakePhone> second = plugIn(2, QStringLiteral("phone-two"));
    ASSERT_TRUE(second);
    const int disconnectsBefore = count(RemoteCameraDeviceManagerDidDisconnectFromRemoteCameraNotificationName);

    QElapsedTimer sinceDetach;
    sinceDetach.start();
    m_hub.detach(2);
    ASSERT_TRUE(sessiontest::spinUntil([&] {
        return count(RemoteCameraDeviceManagerDidChangeDiscoveredDevicesNotificationName) >= 1
            && count(RemoteCameraDeviceManagerDidDisconnectFromRemoteCameraNotificationName) > disconnectsBefore;
    }, 30000));
    EXPECT_EQ(count(RemoteCameraDeviceManagerDidChangeDiscoveredDevicesNotificationName), 1);
    EXPECT_EQ(count(RemoteCameraDeviceManagerDidDisconnectFromRemoteCameraNotificationName), disconnectsBefore + 1);
    EXPECT_FALSE(m_manager->connectedDevice());
    EXPECT_EQ(m_manager->discoveredDevices().size(), 1u);
    std::unique_ptr<FakePhone> again = m_hub.takeConnection(1);
    ASSERT_TRUE(again);
    EXPECT_GE(sinceDetach.elapsed(), 900);
    ASSERT_TRUE(sessiontest::spinUntil([&] { return connectedID() == 1u; }));
}

// The connection of the unplugged phone can end before the hub's unplug notice arrives: the retry asked for at
// that moment names the unplugged phone, and must still go to the one that stays plugged in.
TEST_F(PhoneDeviceManager, AConnectionEndingBeforeTheUnplugNoticeStillRetriesTheRemainingPhone)
{
    std::unique_ptr<FakePhone> first = plugIn(1, QStringLiteral("phone-one"));
    ASSERT_TRUE(first);
    std::unique_ptr<FakePhone> second = plugIn(2, QStringLiteral("phone-two"));
    ASSERT_TRUE(second);
    ASSERT_TRUE(first->waitForClose(30000));
    // The replaced phone's end may have asked for a retry of it; that one finds phone two connected and does
    // nothing, and must not be what later connects phone one.
    sessiontest::spinFor(1500);
    ASSERT_EQ(connectedID(), 2u);
    const int disconnectsBefore = count(RemoteCameraDeviceManagerDidDisconnectFromRemoteCameraNotificationName);

    m_hub.endConnections(2);
    ASSERT_TRUE(sessiontest::spinUntil([&] {
        return count(RemoteCameraDeviceManagerDidDisconnectFromRemoteCameraNotificationName) > disconnectsBefore;
    }, 30000));
    EXPECT_FALSE(m_manager->connectedDevice());
    EXPECT_EQ(m_manager->discoveredDevices().size(), 2u);

    // The unplug notice is taken on the hub's own thread; the main thread runs no events meanwhile, so the retry
    // (due a second after the disconnect) cannot fire before the table has lost the phone, however slow the machine.
    m_hub.detach(2);
    QElapsedTimer waited;
    waited.start();
    while (m_manager->discoveredDevices().size() != 1u && waited.elapsed() < 30000)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(m_manager->discoveredDevices().size(), 1u);

    std::unique_ptr<FakePhone> again = m_hub.takeConnection(1, 30000);
    ASSERT_TRUE(again);
    ASSERT_TRUE(sessiontest::spinUntil([&] { return connectedID() == 1u; }));
    EXPECT_EQ(m_hub.connectAttempts(2), 1);
}

TEST_F(PhoneDeviceManager, ARefusingPhoneIsAskedAgainEverySecond)
{
    m_hub.setRefusing(1, true);
    QElapsedTimer elapsed;
    elapsed.start();
    m_hub.attach(1, QStringLiteral("phone-one"));
    ASSERT_TRUE(sessiontest::spinUntil([&] { return m_hub.connectAttempts(1) >= 3; }, 10000));
    EXPECT_GE(elapsed.elapsed(), 1900);
    EXPECT_FALSE(m_manager->connectedDevice());
    m_hub.setRefusing(1, false);
    ASSERT_TRUE(m_hub.takeConnection(1));
    ASSERT_TRUE(sessiontest::spinUntil([&] { return connectedID() == 1u; }));
    EXPECT_EQ(count(RemoteCameraDeviceManagerDidChangeDiscoveredDevicesNotificationName), 0);
}

class PicturesSeen : public XRCameraPreviewerDelegate
{
public:
    void cameraDidEncounterError(const QString&) override {}
    void cameraDidSendSampleBuffer(const QImage& picture, std::uint64_t) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        size = picture.size();
        ++pictures;
    }
    void remoteCameraDidConnect() override { ++connects; }
    void remoteCameraDidDisconnect() override { ++disconnects; }
    int count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return pictures;
    }

    std::mutex mutex;
    int pictures = 0;
    QSize size;
    int connects = 0;
    int disconnects = 0;
};

TEST_F(PhoneDeviceManager, ThePreviewerAsksAReadyPhoneToPreviewAndShowsItsPictures)
{
    std::unique_ptr<FakePhone> phone = plugIn(1, QStringLiteral("phone-one"));
    ASSERT_TRUE(phone);
    phone->send(1, {{"deviceName", "Pocket"}, {"protocolVersion", 1}});
    phone->send(201, {{"captureState", 1}});
    ASSERT_TRUE(sessiontest::spinUntil([&] { return m_manager->connectedDevice()->captureState() == 1; }));
    feedPongs(*m_manager->connectedDevice(), std::int64_t(platform::DispatchTime::nowNs()) - 3 * kNs, 0.0);

    PicturesSeen seen;
    XRRemoteCameraPreviewer previewer(m_manager.get());
    previewer.setDelegate(&seen);
    previewer.startRunning();
    ASSERT_TRUE(phone->readType(110));
    const EncodedSamples h264 = encodeH264(3, 1);
    for (int n = 0; n < 3; ++n) {
        const platform::MediaTime now =
            m_manager->connectedDevice()->timebase()->timeAtHostTime(std::uint64_t(platform::DispatchTime::nowNs()));
        phone->send(202, {{"pts", RemoteCameraDevice::dictionaryFromMediaTime(now)},
                          {"dataBuffer", h264.samples[std::size_t(n)]},
                          {"formatDescription", formatDescription(0x61766331, 160, 120, {{"avcC", h264.avcC}})}});
    }
    ASSERT_TRUE(sessiontest::spinUntil([&] { return seen.count() >= 1; }));
    EXPECT_EQ(seen.size, QSize(160, 120));
    previewer.stopRunning();
    EXPECT_TRUE(phone->readType(111));
    EXPECT_FALSE(previewer.isPreviewing());
}

}  // namespace
